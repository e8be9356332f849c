// The web app under hostile input, with the lock on as on a phone: bodies
// too large for their route, JSON nested to exhaust a stack, more pages
// than it serves, floods of new sessions, guesses across a restart. Each is
// refused with an answer, and the app goes on serving the user.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/web_app.h"
#include "server/web_app_harness.h"
#include "support/raw_connection.h"

namespace velmora::server {
namespace {

using nlohmann::json;

constexpr const char* kPasscode = "2468";

// The harness with the lock switched on by a first session, which stays
// unlocked.
struct LockedApp {
  explicit LockedApp(WebAppOptions options = {}) : app({.options = std::move(options)}) {
    owner = sessionCookie(app.request("GET", "/"));
    const auto enabled =
        app.request("POST", "/api/lock/enable", ownerHeaders(), json{{"passcode", kPasscode}}.dump());
    if (enabled.status != 200) throw std::runtime_error("the lock did not switch on: " + enabled.body);
  }

  platform::HttpHeaders ownerHeaders() const { return {{"Cookie", owner}, {"Origin", app.origin()}}; }

  WebAppHarness app;
  std::string owner;
};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A POST whose head declares `declared` bytes, followed by `body` (which may
// be shorter: the rest is never sent).
std::string rawPost(const LockedApp& locked, const std::string& target, std::size_t declared,
                    const std::string& body = {}) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(locked.app.port()) +
         "\r\nOrigin: " + locked.app.origin() + "\r\nCookie: " + locked.owner +
         "\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n" + body;
}

// Every route but the photo upload refuses a body over the request limit
// from its head alone: no session is opened or touched, no passcode is
// checked, and a declared 10 MB is never read.
TEST(WebAppHostileTest, BodiesTooLargeForTheirRouteAre413BeforeAnythingReadsThem) {
  LockedApp locked({.pictureLimit = 64 << 10, .requestLimit = 1024});
  const std::string wrongPasscodePadded = R"({"passcode":"1357")" + std::string(2000, ' ') + "}";
  const struct {
    std::string target;
    std::size_t declared;
    std::string body;
    std::string error;
  } cases[] = {
      {"/api/lock/unlock", 10 << 20, "", "The request is larger than 1024 bytes."},
      {"/api/lock/unlock", wrongPasscodePadded.size(), wrongPasscodePadded, "The request is larger than 1024 bytes."},
      {"/api/lock/enable", 2048, std::string(2048, ' '), "The request is larger than 1024 bytes."},
      {"/api/lock/passkey/unlock", 10 << 20, "", "The request is larger than 1024 bytes."},
      {"/api/nothing-here", 10 << 20, "", "The request is larger than 1024 bytes."},
      {"/api/picture?name=Velmora", 10 << 20, "", "The upload is larger than 65536 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " with " + std::to_string(c.declared) + " bytes");
    testing::RawConnection connection(locked.app.port());
    connection.send(rawPost(locked, c.target, c.declared, c.body));
    const auto answer = connection.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    EXPECT_EQ(json::parse(answer->body, nullptr, false)["error"], c.error) << answer->body;
    EXPECT_EQ(answer->head.find("Set-Cookie"), std::string::npos) << "the lock never saw it";
    EXPECT_NE(answer->head.find("Content-Security-Policy"), std::string::npos);
    EXPECT_TRUE(connection.closedByPeer());
  }
  // No wrong passcode was counted: the right one passes a new session at
  // once, and a body within the limit still reaches the lock.
  const auto stranger = sessionCookie(locked.app.request("GET", "/"));
  const platform::HttpHeaders strangerHeaders{{"Cookie", stranger}, {"Origin", locked.app.origin()}};
  EXPECT_EQ(locked.app.request("POST", "/api/lock/unlock", strangerHeaders, R"({"passcode":"1357"})").status, 403);
  const auto wrong = json::parse(
      locked.app.request("POST", "/api/lock/unlock", strangerHeaders, R"({"passcode":"9999"})").body);
  EXPECT_EQ(wrong["retryAfter"], 0) << "two wrong ones so far, not three";
  EXPECT_EQ(locked.app.request("POST", "/api/lock/unlock", strangerHeaders,
                               json{{"passcode", kPasscode}}.dump()).status, 200);
}

// JSON nested far deeper than any message of the page is refused before it
// is parsed, on the WebSocket and in the lock's bodies; the connection and
// the app go on.
TEST(WebAppHostileTest, DeeplyNestedJsonIsRefusedWithAnAnswerAndTheAppGoesOn) {
  LockedApp locked;
  const std::string deepArgs = R"({"type":"intent","id":3,"name":"onboarding.nameEdited","args":{"a":)" +
                               nested(32000) + "}}";
  ASSERT_LE(deepArgs.size(), WebAppOptions{}.intentLimit);
  const std::string deepMessage = "{\"type\":\"intent\",\"id\":4,\"x\":" + nested(32000) + "}";
  auto page = locked.app.openPage({{"Cookie", locked.owner}});
  ASSERT_FALSE(nextOfType(*page, "state").is_null());
  for (const std::string& message : {deepArgs, deepMessage}) {
    page->sendUnchecked(message);
    const json error = nextOfType(*page, "error");
    EXPECT_EQ(error["message"], "nested deeper than 64 levels");
  }
  page->send(intent(5, "conversation.dismissReview"));
  EXPECT_EQ(nextOfType(*page, "ack")["id"], 5);

  for (const std::string target : {"/api/lock/unlock", "/api/lock/enable", "/api/lock/passkey/unlock"}) {
    const auto answer =
        locked.app.requestWithWrongBody("POST", target, locked.ownerHeaders(), "{\"passcode\":" + nested(500) + "}");
    EXPECT_EQ(answer.status, 400) << target << ": " << answer.body;
  }
  EXPECT_TRUE(locked.app.openPage({{"Cookie", locked.owner}})->isOpen());
}

// Pages at once are capped: one more is refused with an answer the page
// can show, and the open ones go on.
TEST(WebAppHostileTest, PagesPastTheCapAreRefusedAndTheOpenOnesGoOn) {
  LockedApp locked;
  std::vector<std::unique_ptr<testing::WebSocketClient>> pages;
  for (int i = 0; i < 32; ++i) {
    pages.push_back(locked.app.openPage({{"Cookie", locked.owner}}));
    ASSERT_TRUE(pages.back()->isOpen()) << "page " << i;
  }
  EXPECT_EQ(locked.app.openPage({{"Cookie", locked.owner}})->refusedStatus(), 503);
  pages.front()->send(intent(1, "conversation.dismissReview"));
  EXPECT_EQ(nextOfType(*pages.front(), "ack")["id"], 1);
}

// Requests without a session each open one; however many come, the
// session that passed the lock stays known and unlocked.
TEST(WebAppHostileTest, AFloodOfRequestsWithoutASessionKeepsTheUnlockedSession) {
  LockedApp locked;
  for (int i = 0; i < 1000; ++i) {
    const auto answer = locked.app.request("GET", "/");
    ASSERT_EQ(answer.status, 200);
    ASSERT_FALSE(sessionCookie(answer).empty());
  }
  auto page = locked.app.openPage({{"Cookie", locked.owner}});
  EXPECT_TRUE(page->isOpen());
  EXPECT_FALSE(nextOfType(*page, "state").is_null());
  EXPECT_EQ(locked.app.request("GET", "/pictures/velmora", locked.ownerHeaders()).status, 200);
}

// The wait earned by wrong passcodes is not undone by restarting the app.
TEST(WebAppHostileTest, TheWaitForTheNextUnlockSurvivesARestart) {
  LockedApp locked;
  const auto stranger = [&] {
    const std::string cookie = sessionCookie(locked.app.request("GET", "/"));
    return platform::HttpHeaders{{"Cookie", cookie}, {"Origin", locked.app.origin()}};
  };
  const platform::HttpHeaders guesser = stranger();
  for (const char* wrong : {"0000", "1111", "2222"}) {
    EXPECT_EQ(locked.app.request("POST", "/api/lock/unlock", guesser, json{{"passcode", wrong}}.dump()).status, 403);
  }
  locked.app.restart();
  const auto waiting =
      locked.app.request("POST", "/api/lock/unlock", stranger(), json{{"passcode", kPasscode}}.dump());
  EXPECT_EQ(waiting.status, 429) << waiting.body;
  const auto retryAfter = json::parse(waiting.body, nullptr, false)["retryAfter"];
  ASSERT_TRUE(retryAfter.is_number());
  EXPECT_GT(retryAfter.get<int>(), 0);
  EXPECT_LE(retryAfter.get<int>(), 30);
}

}  // namespace
}  // namespace velmora::server
