// The conversation screen's logic as plain values: the screen state, the
// intents the view sends, the effects a turn asks for, and `update`, which
// maps a state and an intent to the next state and its effects. The turn it
// covers: typed input stored and answered, the speak-first request of the
// first appearance, the reply stored and shown.
//
// Pure; callable from any thread. ConversationController runs it on the
// main queue.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "store/message.h"

namespace velmora::ui::chat {

struct ConversationState {
  bool initOpenApp = true;  // the first appearance has not been handled yet
  std::string inputText;    // the text field
  // What the typewriter line shows: the newest reply (signed with the
  // character's name unless it is a narration); empty while a reply is
  // awaited.
  std::string latestResponse;
  bool showTypingIndicator = true;
  int todayTotalChatCount = 0;  // reply requests of this screen instance
  // The newest reply as stored, and how many replies have arrived: a view
  // that prints replies as they come watches the count.
  std::string lastReply;
  bool lastReplyIsNarration = false;
  int repliesReceived = 0;
};

// The settings an intent is handled with, read when it is dispatched.
struct ConversationSettings {
  bool speakFirst = true;  // "velmoraAlwaysSpeakFirst"
  std::string agentName;   // signs the character's replies
  std::string model;       // echoed to the console after each reply
};

namespace intent {
struct Appeared {};  // the screen's content is shown
struct InputEdited {
  std::string text;
};
struct SendTyped {};  // the send button
// One engine turn for `text` as typed; empty text asks the character to
// speak first.
struct RequestReply {
  std::string text;
};
struct ReplyRequested {};  // after the engine call: clear the line, show the indicator
struct ReplyReceived {
  std::string reply;
};
}  // namespace intent

using Intent = std::variant<intent::Appeared, intent::InputEdited, intent::SendTyped, intent::RequestReply,
                            intent::ReplyRequested, intent::ReplyReceived>;

namespace effect {
struct LoadMessages {};
// Append a new message and save the conversation.
struct AddMessage {
  std::string content;
  store::MessageRole role;
};
struct DismissKeyboard {};
struct HapticRequestSent {};
// Call the engine's respond; its completion dispatches ReplyReceived.
struct Respond {
  std::string input;
};
// Dispatch `intent` on the main queue after the work in hand.
struct Post {
  Intent intent;
};
struct Log {
  std::string line;
};
}  // namespace effect

using Effect = std::variant<effect::LoadMessages, effect::AddMessage, effect::DismissKeyboard,
                            effect::HapticRequestSent, effect::Respond, effect::Post, effect::Log>;

struct Transition {
  ConversationState state;
  std::vector<Effect> effects;  // to be run in order
};

Transition update(ConversationState state, const Intent& intent, const ConversationSettings& settings);

}  // namespace velmora::ui::chat
