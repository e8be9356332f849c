// Reading an intent's arguments (a JSON object from the page) into typed
// values, refusing what is missing, of the wrong type, too long or no case
// of its enumeration. Texts arrive as valid UTF-8 (the JSON reader refuses
// anything else).
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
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

platform::Result<std::string> text(const nlohmann::json& args, std::string_view name,
                                   std::size_t maxBytes = kMaxFieldBytes);
platform::Result<bool> flag(const nlohmann::json& args, std::string_view name);
// A finite number.
platform::Result<double> number(const nlohmann::json& args, std::string_view name);
platform::Result<std::int64_t> integer(const nlohmann::json& args, std::string_view name);

platform::Result<velmora::settings::Language> language(const nlohmann::json& args, std::string_view name);
platform::Result<velmora::settings::Mode> mode(const nlohmann::json& args, std::string_view name);
platform::Result<velmora::settings::MemoryLength> memoryLength(const nlohmann::json& args, std::string_view name);

}  // namespace velmora::ui::input::args
