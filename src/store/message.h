// Message: one entry of the conversation with the current character, and the
// plain-text chat-line form every prompt uses for it.
//
// Plain values: copy freely between threads. Two messages are equal when
// their ids are equal.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"

namespace velmora::store {

// Who a message is from; stored as the raw value ("user", "assistant",
// "system"). `system` lines are drama narration and the user's actions.
enum class MessageRole { user, assistant, system };

std::string_view roleRawValue(MessageRole role);
std::optional<MessageRole> roleFromRawValue(std::string_view raw);

// One edited version of a message's text.
struct SimpleMessage {
  MessageRole role = MessageRole::user;
  std::string content;
  std::string timestamp;  // when the edit was made
};

struct Message {
  using Role = MessageRole;

  std::string id;  // canonical upper-case UUID text
  Role role = Role::user;
  std::string content;    // the text as first stored
  std::string timestamp;  // creation time, local, "yyyy-MM-dd HH:mm"
  bool isCopied = false;
  std::optional<std::string> audioFilename;
  // Later versions of the text, oldest first; absent in documents that never
  // had an edit.
  std::optional<std::vector<SimpleMessage>> editedContent;

  bool operator==(const Message& other) const { return id == other.id; }
};

// A new message as the conversation screen creates it: a fresh id, the
// current minute, not copied, no audio, no edits.
Message makeMessage(Message::Role role, std::string content, const platform::Clock& clock,
                    platform::RandomSource& random);

// Makes every text of `message` valid UTF-8 (platform::text::repairUtf8).
// The store applies it to every message it is handed, so whatever the
// entry (terminal, arguments, transcripts, model answers, web intents), what
// it keeps and saves can be encoded.
void repairTexts(Message& message);

// The last edit's content when there is one, otherwise `content`.
const std::string& currentText(const Message& message);

// The names a chat line gives each role: `system` is always "SYSTEM".
struct ChatSpeakers {
  std::string userName;
  std::string agentName;
};

// Sorts by timestamp text, ascending; messages of the same minute keep their
// order.
void sortByTimestamp(std::vector<Message>& messages);

// "speaker: current text" for each message, joined with "\n" (no trailing
// line break); empty text for no messages.
std::string chatText(std::span<const Message> messages, const ChatSpeakers& speakers);

// The last `count` elements (all of them when there are fewer).
std::span<const Message> lastMessages(std::span<const Message> messages, std::size_t count);

// How a message list changed since it was last asked.
struct MessageListChanges {
  bool replaced = false;         // the whole list was replaced (loaded)
  std::vector<Message> changed;  // added or changed after that, as they are now
};

}  // namespace velmora::store
