// What a page sends over its WebSocket: intents as JSON text messages,
//   {"type":"intent","id":7,"name":"conversation.sendTypedMessage","args":{...}}
// read here, on the I/O thread, before anything is posted to the main
// queue. Every intent is named "<screen>.<intent>"; the screen that the
// prefix names reads the arguments (ScreenSync routes them). A message
// that is not such an object, has no numeric id, no name or arguments that
// are not an object is refused with the reason (and the id, when it had
// one); nothing reaches a screen then. A message nested deeper than
// platform::kMaxJsonDepth is refused before it is parsed.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::server {

struct PageIntent {
  std::int64_t id = 0;
  std::string name;
  std::string arguments;  // a JSON object, as text
};

struct IntentRefusal {
  std::optional<std::int64_t> id;
  std::string message;
};

std::variant<PageIntent, IntentRefusal> parsePageIntent(std::string_view json);

}  // namespace velmora::server
