// What the server sends a page over its WebSocket, as JSON text:
//   {"type":"state","rev":N,"root":"conversation","conversation":{...},...}
//   {"type":"messages","rev":N,"reset":true,"from":M,"total":N,"items":[...]}
//   {"type":"messages","rev":N,"from":M,"items":[...]}   (a page of earlier ones)
//   {"type":"messages","rev":N,"upsert":[...]}
//   {"type":"command","name":...,...}   {"type":"haptic","style":...}
//   {"type":"error","id":N,"message":...}   {"type":"ack","id":N}
// web/protocol.schema.json describes every field. Text that is not valid UTF-8
// (an old stored message, say) is sent with U+FFFD in place of the bad bytes.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/message.h"
#include "ui/setup/app_shell.h"

namespace velmora::server {

// `screens`: an object whose fields (the named screens' snapshots) join
// the message's.
std::string stateMessage(std::uint64_t rev, ui::setup::RootScreen root, const nlohmann::json& screens);

// One message of the list at `index`, as the JSON of its item.
std::string messageItem(std::size_t index, const store::Message& message);

// The list messages, from items made by messageItem(). A reset holds the
// items [from, total) of a list of `total`; a page holds the items from
// `from` on, just before those the page holds.
std::string messagesReset(std::uint64_t rev, std::size_t from, std::size_t total,
                          std::span<const std::string_view> items);
std::string messagesPage(std::uint64_t rev, std::size_t from, std::span<const std::string_view> items);
std::string messagesUpsert(std::uint64_t rev, std::span<const std::string_view> items);

// A command with its fields (texts, numbers and flags as JSON values).
struct CommandField {
  std::string name;
  std::variant<std::string, double, std::int64_t, bool> value;
};
std::string commandMessage(std::string_view name, std::span<const CommandField> fields = {});
std::string hapticMessage(std::string_view style);
std::string errorMessage(std::optional<std::int64_t> id, std::string_view message);
std::string ackMessage(std::int64_t id);

}  // namespace velmora::server
