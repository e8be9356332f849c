// What a page sends over its WebSocket: intents as JSON text messages,
//   {"type":"intent","id":7,"name":"sendTypedMessage","args":{...}}
// parsed and checked here, on the I/O thread, before anything is posted to
// the main queue. The conversation's intents have plain names; a name with
// a screen's prefix ("onboarding.complete") is passed on for that screen
// to check. A message that is not such an object, names no intent, or
// carries arguments of the wrong kind is refused with the reason (and the
// id, when it had one); nothing reaches the screen then. A message nested
// deeper than platform::kMaxJsonDepth is refused before it is parsed.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "audio/audio_output.h"
#include "ui/chat/conversation.h"

namespace velmora::server {

// Intents about one message of the list, named by its id.
struct MessageIntent {
  enum class Kind { replay, saveEdit };
  Kind kind = Kind::replay;
  std::string messageId;
  std::string text;  // saveEdit
};

// The page's player reports on a message player.
struct AudioReport {
  audio::PlayerId player = 0;
  bool finished = true;  // finished playing (`ok` tells how), else a decode error
  bool ok = true;
  std::optional<std::string> error;
};

// The page scrolled near the start of the messages it holds: it asks for
// the ones just before index `before`.
struct EarlierMessages {
  std::uint64_t before = 0;
};

// An intent of a named screen ("onboarding.complete"), with its arguments
// as JSON text, for the screen to check.
struct NamedIntent {
  std::string name;
  std::string arguments;
};

// The page has shown its content: once per page load, not again when its
// connection comes back.
struct AppOpened {};

struct PageIntent {
  std::int64_t id = 0;
  std::string name;
  std::variant<ui::chat::Intent, MessageIntent, AudioReport, NamedIntent, EarlierMessages, AppOpened> action;
  // A capture of the microphone begins with it (hold-to-talk, record button).
  bool beginsCapture = false;
};

struct IntentRefusal {
  std::optional<std::int64_t> id;
  std::string message;
};

std::variant<PageIntent, IntentRefusal> parsePageIntent(std::string_view json);

}  // namespace velmora::server
