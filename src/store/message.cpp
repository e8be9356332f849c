/*
 * Builds messages, maps roles to and from their stored text, and renders a conversation as prompt
 * lines. Rendering takes each text from currentText, so the latest edit stands in for the
 * original. Nothing here keeps state between calls; the clock and the random source are passed in.
 */
#include "store/message.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/uuid.h"

namespace velmora::store {

std::string_view roleRawValue(MessageRole role) {
  switch (role) {
    case MessageRole::user:
      return "user";
    case MessageRole::assistant:
      return "assistant";
    case MessageRole::system:
      return "system";
  }
  return "user";
}

std::optional<MessageRole> roleFromRawValue(std::string_view raw) {
  // Searching through roleRawValue keeps one spelling for both directions. The match is exact, so
  // "User" gives nullopt.
  for (MessageRole role : {MessageRole::user, MessageRole::assistant, MessageRole::system}) {
    if (roleRawValue(role) == raw) return role;
  }
  return std::nullopt;
}

Message makeMessage(Message::Role role, std::string content, const platform::Clock& clock,
                    platform::RandomSource& random) {
  Message message;
  message.id = platform::makeUuid(random);
  message.role = role;
  message.content = std::move(content);
  message.timestamp = platform::text::minuteStamp(clock.now());
  return message;
}

void repairTexts(Message& message) {
  using platform::text::repairUtf8InPlace;
  repairUtf8InPlace(message.id);
  repairUtf8InPlace(message.content);
  repairUtf8InPlace(message.timestamp);
  if (message.audioFilename) repairUtf8InPlace(*message.audioFilename);
  if (message.editedContent) {
    for (SimpleMessage& edit : *message.editedContent) {
      repairUtf8InPlace(edit.content);
      repairUtf8InPlace(edit.timestamp);
    }
  }
}

const std::string& currentText(const Message& message) {
  // A list that is present but empty counts as unedited, since back() needs an element. The
  // returned reference points into the message and lasts no longer than that text does.
  if (message.editedContent && !message.editedContent->empty()) return message.editedContent->back().content;
  return message.content;
}

void sortByTimestamp(std::vector<Message>& messages) {
  // Text order is time order because the stamp has fixed width and puts the largest unit first:
  // "2024-01-09 23:59" sorts before "2024-01-10 00:00".
  std::stable_sort(messages.begin(), messages.end(),
                   [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; });
}

namespace {

std::string_view speakerOf(const Message& message, const ChatSpeakers& speakers) {
  switch (message.role) {
    case MessageRole::user:
      return speakers.userName;
    case MessageRole::assistant:
      return speakers.agentName;
    case MessageRole::system:
      return "SYSTEM";
  }
  return "SYSTEM";
}

}  // namespace

std::string chatText(std::span<const Message> messages, const ChatSpeakers& speakers) {
  std::string text;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) text += '\n';
    text += speakerOf(messages[i], speakers);
    text += ": ";
    text += currentText(messages[i]);
  }
  return text;
}

std::span<const Message> lastMessages(std::span<const Message> messages, std::size_t count) {
  // span::last must not be asked for more than the span holds, hence the clamp: 10 of 3 messages
  // gives 3.
  return messages.last(std::min(count, messages.size()));
}

}  // namespace velmora::store
