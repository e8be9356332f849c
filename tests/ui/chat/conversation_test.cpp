#include "ui/chat/conversation.h"

#include <gtest/gtest.h>

namespace velmora::ui::chat {
namespace {

using store::MessageRole;

// The effects that reach outside the screen, as readable lines.
std::vector<std::string> describe(const std::vector<Effect>& effects) {
  struct Describer {
    std::string operator()(const effect::LoadMessages&) const { return "load"; }
    std::string operator()(const effect::AddMessage& a) const {
      return std::string("add ") + std::string(store::roleRawValue(a.role)) + " [" + a.content + "]";
    }
    std::string operator()(const effect::DismissKeyboard&) const { return "dismiss keyboard"; }
    std::string operator()(const effect::HapticRequestSent&) const { return "haptic"; }
    std::string operator()(const effect::Respond& r) const { return "respond [" + r.input + "]"; }
    std::string operator()(const effect::Post& p) const {
      return std::holds_alternative<intent::ReplyRequested>(p.intent) ? "post reply requested" : "post other";
    }
    std::string operator()(const effect::Log& l) const { return "log [" + l.line + "]"; }
  };
  std::vector<std::string> lines;
  for (const Effect& e : effects) lines.push_back(std::visit(Describer{}, e));
  return lines;
}

const ConversationSettings kMia{true, "Mia", "gpt-4"};

Transition sendTyped(const std::string& text) {
  ConversationState state;
  state.inputText = text;
  state.showTypingIndicator = false;
  return update(state, intent::SendTyped{}, kMia);
}

TEST(ConversationTest, TypedInputIsStoredAndSentAsTyped) {
  struct Case {
    std::string typed;
    std::vector<std::string> effects;
  };
  const Case cases[] = {
      {"hello", {"add user [hello]", "haptic", "post reply requested", "respond [hello]", "dismiss keyboard"}},
      {"/dance", {"add system [dance]", "haptic", "post reply requested", "respond [/dance]", "dismiss keyboard"}},
      {" /dance", {"add user [ /dance]", "haptic", "post reply requested", "respond [ /dance]", "dismiss keyboard"}},
      {"  hi \n", {"add user [  hi \n]", "haptic", "post reply requested", "respond [  hi \n]", "dismiss keyboard"}},
      {" \n\t ", {"dismiss keyboard"}},
      {"", {"dismiss keyboard"}},
  };
  for (const Case& c : cases) {
    const Transition t = sendTyped(c.typed);
    EXPECT_EQ(describe(t.effects), c.effects) << c.typed;
    EXPECT_EQ(t.state.inputText, "") << c.typed;
    const bool sent = c.effects.size() > 1;
    EXPECT_EQ(t.state.showTypingIndicator, sent) << c.typed;
    EXPECT_EQ(t.state.todayTotalChatCount, sent ? 1 : 0) << c.typed;
  }
}

TEST(ConversationTest, ReplyIsStoredAndShownByKind) {
  struct Case {
    std::string reply;
    std::string stored;
    std::string latestResponse;
    bool narration;
  };
  const Case cases[] = {
      {"Hi", "add assistant [Hi]", "Hi\n \u2014\u2014 Mia", false},
      {"SYSTEM:The storm passed.", "add system [The storm passed.]", "The storm passed.", true},
      {"", "add assistant []", "\n \u2014\u2014 Mia", false},
      {"Hi SYSTEM:", "add assistant [Hi SYSTEM:]", "Hi SYSTEM:\n \u2014\u2014 Mia", false},
  };
  for (const Case& c : cases) {
    ConversationState waiting;
    waiting.showTypingIndicator = true;
    const Transition t = update(waiting, intent::ReplyReceived{c.reply}, kMia);
    ASSERT_FALSE(t.effects.empty());
    EXPECT_EQ(describe(t.effects).front(), c.stored) << c.reply;
    EXPECT_EQ(t.state.latestResponse, c.latestResponse) << c.reply;
    EXPECT_EQ(t.state.lastReplyIsNarration, c.narration) << c.reply;
    EXPECT_FALSE(t.state.showTypingIndicator) << c.reply;
    EXPECT_EQ(t.state.repliesReceived, 1) << c.reply;
  }
  const Transition t = update({}, intent::ReplyReceived{"Hi"}, kMia);
  EXPECT_EQ(describe(t.effects), (std::vector<std::string>{"add assistant [Hi]", "log [Model: gpt-4]",
                                                           "log [Latest Response: Hi\n \u2014\u2014 Mia]"}));
}

TEST(ConversationTest, FirstAppearanceSpeaksFirstOnceWithoutStoringAnything) {
  const Transition first = update({}, intent::Appeared{}, kMia);
  EXPECT_EQ(describe(first.effects),
            (std::vector<std::string>{"load", "haptic", "post reply requested", "respond []"}));
  EXPECT_FALSE(first.state.initOpenApp);
  EXPECT_TRUE(describe(update(first.state, intent::Appeared{}, kMia).effects).empty());

  ConversationSettings quiet = kMia;
  quiet.speakFirst = false;
  EXPECT_EQ(describe(update({}, intent::Appeared{}, quiet).effects), std::vector<std::string>{"load"});
}

TEST(ConversationTest, RequestedReplyClearsTheLineAfterTheEngineCall) {
  ConversationState shown;
  shown.latestResponse = "old reply";
  shown.showTypingIndicator = false;
  const Transition t = update(shown, intent::ReplyRequested{}, kMia);
  EXPECT_EQ(t.state.latestResponse, "");
  EXPECT_TRUE(t.state.showTypingIndicator);
  EXPECT_TRUE(t.effects.empty());
}

}  // namespace
}  // namespace velmora::ui::chat
