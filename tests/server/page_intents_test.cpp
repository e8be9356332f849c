/*
 * Checks how parsePageIntent sorts raw page messages into a PageIntent or an IntentRefusal. The
 * accepting test takes the intent out with std::get, which throws and so fails the test if the
 * message was refused. The refusing test runs a table of messages and compares both the id and the
 * reason of each refusal. Only the envelope is judged here: a numeric id, a name, and arguments
 * that form an object.
 */
#include "server/page_intents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::server {
namespace {

TEST(PageIntentsTest, AnIntentCarriesItsNameAndItsArgumentsForTheScreenToRead) {
  const PageIntent edited = std::get<PageIntent>(
      parsePageIntent(R"({"type":"intent","id":7,"name":"conversation.inputEdited","args":{"text":"h\u00E9llo"}})"));
  EXPECT_EQ(edited.id, 7);
  EXPECT_EQ(edited.name, "conversation.inputEdited");
  // The arguments are kept as JSON text, so they are parsed before comparing and neither spacing
  // nor the form of an escape matters. The raw literal leaves its escape to the JSON parser, the
  // expected one to the compiler.
  EXPECT_EQ(nlohmann::json::parse(edited.arguments), nlohmann::json({{"text", "h\u00E9llo"}}));
  const PageIntent named = std::get<PageIntent>(
      parsePageIntent(R"({"type":"intent","id":12,"name":"onboarding.nameEdited","args":{"text":"Sam"}})"));
  EXPECT_EQ(named.name, "onboarding.nameEdited");
  EXPECT_EQ(nlohmann::json::parse(named.arguments), nlohmann::json({{"text", "Sam"}}));
  // Arguments are the screen's to check: an unknown name or wrong ones pass here.
  const PageIntent unchecked = std::get<PageIntent>(
      parsePageIntent(R"({"type":"intent","id":14,"name":"launchRockets","args":{"count":"many"}})"));
  EXPECT_EQ(unchecked.name, "launchRockets");
  const PageIntent bare =
      std::get<PageIntent>(parsePageIntent(R"({"type":"intent","id":13,"name":"onboarding.complete"})"));
  // Absent arguments become an empty object, so a screen can parse them without a special case.
  EXPECT_EQ(bare.arguments, "{}");
}

TEST(PageIntentsTest, MalformedIntentsAreRefusedWithTheReason) {
  const struct {
    std::string json;
    // The id is handed back when it could be read. The nested message carries id 1 but expects
    // none, because it is refused for its depth before its id is taken.
    std::optional<std::int64_t> id;
    std::string message;
  } cases[] = {
      {"not json", std::nullopt, "not a JSON object"},
      {"[1,2]", std::nullopt, "not a JSON object"},
      {R"({"type":"intent","id":1,"name":"onboarding.nameEdited","args":{"a":)" + std::string(32000, '[') +
           std::string(32000, ']') + "}}",
       std::nullopt, "nested deeper than 64 levels"},
      {R"({"type":"state","id":1})", 1, "not an intent"},
      {R"({"type":"intent","name":"conversation.sendTypedMessage"})", std::nullopt, "an intent needs a numeric \"id\""},
      {R"({"type":"intent","id":"7","name":"conversation.sendTypedMessage"})", std::nullopt,
       "an intent needs a numeric \"id\""},
      {R"({"type":"intent","id":2})", 2, "an intent needs a \"name\""},
      {R"({"type":"intent","id":9,"name":"conversation.sendTypedMessage","args":[]})", 9, "\"args\" must be an object"},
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
