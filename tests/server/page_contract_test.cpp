// The page contract's check can fail: frames the server really sends pass
// it, and each kind of drift between the server and the page (a field gone,
// renamed, of another type or value, one the page does not know; an intent
// the page cannot send) is refused.
#include "support/page_contract.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/web_app_harness.h"

namespace velmora::server {
namespace {

using nlohmann::json;
using testing::PageContract;

TEST(PageContractTest, DriftedServerFramesAreRefused) {
  WebAppHarness app;
  auto page = app.openPage();
  const json state = nextOfType(*page, "state");
  ASSERT_TRUE(state.is_object());
  const PageContract& contract = PageContract::instance();
  EXPECT_EQ(contract.violation("ServerFrame", state.dump()), std::nullopt);

  const struct {
    const char* drift;
    json::json_pointer field;
    json value;  // null: the field is removed
  } cases[] = {
      {"a field gone", "/conversation/statusText"_json_pointer, nullptr},
      {"a number as text", "/rev"_json_pointer, "12"},
      {"a value no one expects", "/conversation/recordButton"_json_pointer, "blinking"},
      {"a field the page does not know", "/conversation/statusColour"_json_pointer, "white"},
      {"a nested field of another type", "/settings/basic/languages/0/label"_json_pointer, 7},
      {"an unknown root", "/root"_json_pointer, "settings"},
      {"an unknown frame", "/type"_json_pointer, "snapshot"},
  };
  for (const auto& c : cases) {
    json drifted = state;
    if (c.value.is_null()) {
      drifted[c.field.parent_pointer()].erase(c.field.back());
    } else {
      drifted[c.field] = c.value;
    }
    EXPECT_NE(contract.violation("ServerFrame", drifted.dump()), std::nullopt) << c.drift;
  }
}

TEST(PageContractTest, IntentsArePerScreenNamesWithTheirArguments) {
  const struct {
    std::string frame;
    bool valid;
  } cases[] = {
      {intent(1, "conversation.sendTypedMessage", {{"text", "hi"}}), true},
      {intent(1, "conversation.sendTypedMessage"), true},
      {R"({"type":"intent","id":2,"name":"conversation.appeared"})", true},
      {intent(3, "basic.setVolume", {{"value", 40}}), true},
      {intent(4, "character.edited", {{"section", "traits"}, {"text", "kind"}}), true},
      {intent(5, "conversation.sendTypedMessage", {{"text", 42}}), false},
      {intent(6, "basic.setVolume", {{"volume", 40}}), false},
      {intent(7, "character.edited", {{"section", "hobbies"}, {"text", "kind"}}), false},
      {intent(8, "basic.setLanguage", {{"language", "Klingon"}}), false},
      {intent(9, "launchRockets"), false},
      {intent(9, "sendTypedMessage"), false},  // the conversation's intents carry its name
      {R"({"type":"intent","name":"conversation.retryTurn"})", false},
      {R"({"type":"intent","id":10,"name":"conversation.retryTurn","extra":1})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageContract::instance().violation("IntentFrame", c.frame) == std::nullopt, c.valid) << c.frame;
  }
}

// Every intent the contract lists for a screen is one the server routes to a
// screen that knows it: sent without its arguments it is at most refused
// for them, never as an unknown intent.
TEST(PageContractTest, EveryIntentOfTheContractReachesAScreenThatKnowsIt) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  ASSERT_TRUE(nextOfType(*page, "state").is_object());
  int id = 0;
  for (const char* screen : {"AppIntent", "MessagesIntent", "ConversationIntent"}) {
    const auto names = PageContract::instance().intentNames(screen);
    EXPECT_FALSE(names.empty()) << screen;
    for (const std::string& name : names) {
      page->sendUnchecked(R"({"type":"intent","id":)" + std::to_string(++id) + R"(,"name":")" + name + R"("})");
      const json answer = parsed(page->receiveUntil([id](const velmora::testing::ReceivedMessage& message) {
        const json frame = json::parse(message.data, nullptr, false);
        return frame.is_object() && frame.value("id", json()) == id &&
               (frame["type"] == "ack" || frame["type"] == "error");
      }, std::chrono::seconds(30)));
      ASSERT_TRUE(answer.is_object()) << name << " was not answered";
      if (answer["type"] == "error") {
        EXPECT_EQ(answer["message"].get<std::string>().find("unknown intent"), std::string::npos) << answer;
      }
    }
  }
}

TEST(PageContractTest, RouteBodiesAreCheckedByRouteAndStatus) {
  const PageContract& contract = PageContract::instance();
  EXPECT_EQ(contract.answerViolation("POST /api/lock/unlock", 403, R"({"error":"wrong","retryAfter":0})"),
            std::nullopt);
  EXPECT_NE(contract.answerViolation("POST /api/lock/unlock", 200, R"({"error":"wrong","retryAfter":0})"),
            std::nullopt);
  EXPECT_EQ(contract.answerViolation("POST /api/lock/unlock", 409, R"({"error":"busy"})"), std::nullopt);
  EXPECT_NE(contract.answerViolation("POST /api/lock/unlock", 409, R"({"busy":true})"), std::nullopt);
  EXPECT_NE(contract.requestViolation("POST /api/lock/enable", R"({"code":"2468"})"), std::nullopt);
  EXPECT_NE(contract.answerViolation("GET /api/lock/state", 200, R"({"locked":false,"method":null})"),
            std::nullopt);
}

}  // namespace
}  // namespace velmora::server
