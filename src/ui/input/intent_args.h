// Reading an intent's arguments (a JSON object from the page) into typed
// values, refusing what is missing, of the wrong type, too long or no case
// of its enumeration. Texts arrive as valid UTF-8 (the JSON reader refuses
// anything else). A refusal names the argument ("missing argument \"text\"",
// "argument \"id\" must be a player number"); refusedIntent() puts the
// intent's name in front of it, as every screen answers the page.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"
#include "settings/setting_types.h"

namespace velmora::ui::input::args {

// Free texts an editor cuts by its own rule may be long; names, keys and
// identifiers are short.
inline constexpr std::size_t kMaxEditorBytes = 60000;
inline constexpr std::size_t kMaxFieldBytes = 1024;
// Texts bounded only by the page's largest intent message.
inline constexpr std::size_t kAnyLength = SIZE_MAX;

platform::Result<std::string> text(const nlohmann::json& args, std::string_view name,
                                   std::size_t maxBytes = kMaxFieldBytes);
// Absent: nullopt; present, it must be a text like any other.
platform::Result<std::optional<std::string>> optionalText(const nlohmann::json& args, std::string_view name,
                                                          std::size_t maxBytes = kMaxFieldBytes);
platform::Result<bool> flag(const nlohmann::json& args, std::string_view name);
// A finite number.
platform::Result<double> number(const nlohmann::json& args, std::string_view name);
platform::Result<std::int64_t> integer(const nlohmann::json& args, std::string_view name);
// A whole number not below zero; `kind` says what it counts ("a message
// index") when it is refused.
platform::Result<std::uint64_t> count(const nlohmann::json& args, std::string_view name, std::string_view kind);

platform::Result<velmora::settings::Language> language(const nlohmann::json& args, std::string_view name);
platform::Result<velmora::settings::Mode> mode(const nlohmann::json& args, std::string_view name);
platform::Result<velmora::settings::MemoryLength> memoryLength(const nlohmann::json& args, std::string_view name);

// "<intent>: <why its arguments were refused>".
platform::Error refusedIntent(std::string_view intentName, const platform::Error& why);

}  // namespace velmora::ui::input::args
