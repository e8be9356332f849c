// PageContract: the page-server contract as web/protocol.schema.json writes
// it down, for tests to hold every frame and HTTP body to. A server frame,
// an intent or a route's body that the schema refuses is a drift between
// the server and the page, and fails the test that saw it.
//
// Threads: any; the schema is read once and then only read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

class PageContract {
 public:
  // The schema of the source tree; throws when it cannot be read.
  static const PageContract& instance();

  // Why `json` is not one of the named definition's messages ("ServerFrame",
  // "IntentFrame", "LockState", ...); nullopt when it is.
  std::optional<std::string> violation(std::string_view definition, std::string_view json) const;
  // Why `body` is not what the route ("POST /api/lock/unlock", without the
  // query) takes, or answers with `status`; nullopt when it is, or when the
  // route carries no JSON.
  std::optional<std::string> requestViolation(std::string_view route, std::string_view body) const;
  std::optional<std::string> answerViolation(std::string_view route, long status, std::string_view body) const;

  // The intent names a screen's list ("ConversationIntent", "BasicIntent")
  // holds, in its order: for a screen's tests to show it knows each one.
  std::vector<std::string> intentNames(std::string_view definition) const;

  // Adds a test failure for each frame the contract refuses: a WebSocket
  // client's `textFrames` check (what the page sends are intents, what it
  // receives server frames).
  static void checkFrame(std::string_view text, bool outgoing);

 private:
  PageContract();
  struct Schemas;
  Schemas* schemas_;  // lives as long as the process
};

}  // namespace velmora::testing
