#include "server/page_intents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/page_contract.h"

namespace velmora::server {
namespace {

namespace intent = ui::chat::intent;

// Every conversation intent the page may send (the contract's list) is one
// the server knows; without its arguments it is at most refused for them.
TEST(PageIntentsTest, EveryConversationIntentOfTheContractIsKnown) {
  const auto names = velmora::testing::PageContract::instance().intentNames("ConversationIntent");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const auto parsed = parsePageIntent(R"({"type":"intent","id":1,"name":")" + name + R"("})");
    if (const auto* refused = std::get_if<IntentRefusal>(&parsed)) {
      EXPECT_EQ(refused->message.find("unknown intent"), std::string::npos) << refused->message;
    }
  }
}

TEST(PageIntentsTest, KnownIntentsBecomeScreenActions) {
  auto parsed = parsePageIntent(R"({"type":"intent","id":7,"name":"inputEdited","args":{"text":"h\u00E9llo"}})");
  ASSERT_TRUE(std::holds_alternative<PageIntent>(parsed));
  const PageIntent& edited = std::get<PageIntent>(parsed);
  EXPECT_EQ(edited.id, 7);
  const auto* screen = std::get_if<ui::chat::Intent>(&edited.action);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(std::holds_alternative<intent::InputEdited>(*screen));
  EXPECT_EQ(std::get<intent::InputEdited>(*screen).text, "h\u00E9llo");

  const PageIntent hold = std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":8,"name":"beginVoiceCapture"})"));
  EXPECT_TRUE(hold.beginsCapture);
  const PageIntent mode =
      std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":9,"name":"setMode","args":{"mode":"chat"}})"));
  EXPECT_EQ(std::get<intent::SetMode>(std::get<ui::chat::Intent>(mode.action)).mode, settings::Mode::chat);
  const PageIntent edit = std::get<PageIntent>(
      parsePageIntent(R"({"type":"intent","id":10,"name":"saveEdit","args":{"id":"A1","text":"new"}})"));
  const auto& about = std::get<MessageIntent>(edit.action);
  EXPECT_EQ(about.kind, MessageIntent::Kind::saveEdit);
  EXPECT_EQ(about.messageId, "A1");
  EXPECT_EQ(about.text, "new");
  const PageIntent finished =
      std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":11,"name":"audioFinished","args":{"id":3,"ok":false}})"));
  const auto& report = std::get<AudioReport>(finished.action);
  EXPECT_EQ(report.player, 3u);
  EXPECT_TRUE(report.finished);
  EXPECT_FALSE(report.ok);
  const PageIntent earlier =
      std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":12,"name":"loadEarlier","args":{"before":9800}})"));
  EXPECT_EQ(std::get<EarlierMessages>(earlier.action).before, 9800u);

  // Send carries the page's own draft when it has one.
  const PageIntent sendDraft = std::get<PageIntent>(
      parsePageIntent(R"({"type":"intent","id":13,"name":"sendTypedMessage","args":{"text":"mine"}})"));
  EXPECT_EQ(std::get<intent::SendTyped>(std::get<ui::chat::Intent>(sendDraft.action)).text, "mine");
  const PageIntent sendField =
      std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":14,"name":"sendTypedMessage"})"));
  EXPECT_EQ(std::get<intent::SendTyped>(std::get<ui::chat::Intent>(sendField.action)).text, std::nullopt);
}

TEST(PageIntentsTest, IntentsOfNamedScreensArePassedOnWithTheirArguments) {
  const PageIntent named = std::get<PageIntent>(
      parsePageIntent(R"({"type":"intent","id":12,"name":"onboarding.nameEdited","args":{"text":"Sam"}})"));
  const auto& intent = std::get<NamedIntent>(named.action);
  EXPECT_EQ(intent.name, "onboarding.nameEdited");
  EXPECT_EQ(nlohmann::json::parse(intent.arguments), nlohmann::json({{"text", "Sam"}}));
  const PageIntent bare =
      std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":13,"name":"onboarding.complete"})"));
  EXPECT_EQ(std::get<NamedIntent>(bare.action).arguments, "{}");
}

TEST(PageIntentsTest, MalformedOrUnknownIntentsAreRefusedWithTheReason) {
  const struct {
    std::string json;
    std::optional<std::int64_t> id;
    std::string message;
  } cases[] = {
      {"not json", std::nullopt, "not a JSON object"},
      {"[1,2]", std::nullopt, "not a JSON object"},
      {R"({"type":"intent","id":1,"name":"onboarding.nameEdited","args":{"a":)" + std::string(32000, '[') +
           std::string(32000, ']') + "}}",
       std::nullopt, "nested deeper than 64 levels"},
      {R"({"type":"state","id":1})", 1, "not an intent"},
      {R"({"type":"intent","name":"sendTypedMessage"})", std::nullopt, "an intent needs a numeric \"id\""},
      {R"({"type":"intent","id":"7","name":"sendTypedMessage"})", std::nullopt, "an intent needs a numeric \"id\""},
      {R"({"type":"intent","id":2})", 2, "an intent needs a \"name\""},
      {R"({"type":"intent","id":3,"name":"launchRockets"})", 3, "unknown intent \"launchRockets\""},
      {R"({"type":"intent","id":4,"name":"inputEdited"})", 4, "inputEdited: missing argument \"text\""},
      {R"({"type":"intent","id":5,"name":"inputEdited","args":{"text":5}})", 5,
       "inputEdited: argument \"text\" must be a string"},
      {R"({"type":"intent","id":6,"name":"setMode","args":{"mode":"karaoke"}})", 6, "setMode: unknown mode \"karaoke\""},
      {R"({"type":"intent","id":7,"name":"microphoneAnswer","args":{"granted":"yes"}})", 7,
       "microphoneAnswer: argument \"granted\" must be true or false"},
      {R"({"type":"intent","id":8,"name":"audioFinished","args":{"id":-1,"ok":true}})", 8,
       "audioFinished: argument \"id\" must be a player number"},
      {R"({"type":"intent","id":9,"name":"sendTypedMessage","args":[]})", 9, "\"args\" must be an object"},
      {R"({"type":"intent","id":14,"name":"sendTypedMessage","args":{"text":null}})", 14,
       "sendTypedMessage: argument \"text\" must be a string"},
      {R"({"type":"intent","id":10,"name":"loadEarlier"})", 10, "loadEarlier: missing argument \"before\""},
      {R"({"type":"intent","id":11,"name":"loadEarlier","args":{"before":-200}})", 11,
       "loadEarlier: argument \"before\" must be a message index"},
      {R"({"type":"intent","id":12,"name":"loadEarlier","args":{"before":"200"}})", 12,
       "loadEarlier: argument \"before\" must be a message index"},
      {R"({"type":"intent","id":13,"name":"loadEarlier","args":{"before":200.5}})", 13,
       "loadEarlier: argument \"before\" must be a message index"},
  };
  for (const auto& c : cases) {
    const auto parsed = parsePageIntent(c.json);
    ASSERT_TRUE(std::holds_alternative<IntentRefusal>(parsed)) << c.json;
    EXPECT_EQ(std::get<IntentRefusal>(parsed).id, c.id) << c.json;
    EXPECT_EQ(std::get<IntentRefusal>(parsed).message, c.message) << c.json;
  }
}

}  // namespace
}  // namespace velmora::server
