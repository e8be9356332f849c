#include "store/message_store.h"

#include "store/message_json.h"
#include "store/stored_document.h"

namespace velmora::store {

MessageStore::MessageStore(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

std::vector<Message> MessageStore::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void MessageStore::setMessages(std::vector<Message> messages) {
  std::lock_guard lock(mutex_);
  messages_ = std::move(messages);
}

void MessageStore::append(Message message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
}

std::string MessageStore::agentName() const { return prefs_.textValue("agentName", "Velmora"); }

std::string MessageStore::userName() const { return prefs_.textValue("userName", "USER_NAME"); }

std::string MessageStore::messagesKey() const { return "messagesWith" + agentName(); }

ChatSpeakers MessageStore::speakers() const { return ChatSpeakers{userName(), agentName()}; }

void MessageStore::loadMessages() {
  auto stored = prefs_.dataValue(messagesKey());
  if (!stored) return;
  auto decoded = decodeMessages(*stored);
  if (!decoded) {
    log_.line("Error loading messages: " + decoded.error().description);
    return;
  }
  std::vector<Message> loaded = std::move(decoded).value();
  for (Message& message : loaded) {
    if (!message.editedContent) message.editedContent.emplace();
  }
  setMessages(std::move(loaded));
}

platform::Status MessageStore::save() {
  auto encoded = encodeMessages(messages());
  if (!encoded) return encoded.error();
  const std::string key = messagesKey();
  auto kept = keepUndecodableAside(prefs_, log_, clock_, key,
                                   [](std::string_view bytes) { return decodeMessages(bytes).ok(); });
  if (!kept) return kept;
  return prefs_.setValue(key, platform::Bytes{std::move(encoded).value()});
}

void MessageStore::saveMessages() {
  auto saved = save();
  if (!saved) log_.line("Error saving messages: " + saved.error().description);
}

void MessageStore::saveMessagesQuietly() { (void)save(); }

void MessageStore::updateMessage(const Message& message) {
  std::lock_guard lock(mutex_);
  for (Message& existing : messages_) {
    if (existing.id == message.id) {
      existing = message;
      return;
    }
  }
}

std::string MessageStore::recentChatText(std::size_t count, bool dropNewest) {
  loadMessages();
  std::vector<Message> sorted = messages();
  sortByTimestamp(sorted);
  std::span<const Message> recent = lastMessages(sorted, count);
  if (dropNewest && !recent.empty()) recent = recent.first(recent.size() - 1);
  return chatText(recent, speakers());
}

}  // namespace velmora::store
