#include "store/message_store.h"

#include <algorithm>

#include "settings/preference_field.h"
#include "store/message_json.h"
#include "store/stored_document.h"

namespace velmora::store {

namespace {

// Messages that never had an edit get an empty edit list, as loaded lists have.
void fillEditLists(std::vector<Message>& messages) {
  for (Message& message : messages) {
    if (!message.editedContent) message.editedContent.emplace();
  }
}

}  // namespace

MessageStore::MessageStore(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

std::vector<Message> MessageStore::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void MessageStore::changed() {
  ++edits_;
  listIsStored_ = false;
}

void MessageStore::setMessages(std::vector<Message> messages) {
  std::lock_guard lock(mutex_);
  messages_ = std::move(messages);
  changed();
}

void MessageStore::append(Message message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
  changed();
}

std::string MessageStore::agentName() const {
  return settings::readPreference(prefs_, settings::keys::agentName);
}

std::string MessageStore::userName() const { return settings::readPreference(prefs_, settings::keys::userName); }

std::string MessageStore::messagesKey() const { return std::string(settings::keys::messagesPrefix) + agentName(); }

ChatSpeakers MessageStore::speakers() const { return ChatSpeakers{userName(), agentName()}; }

bool MessageStore::storedIsCurrent(const std::string& key, std::uint64_t revision) const {
  return revision != 0 && stored_.revision == revision && stored_.key == key;
}

void MessageStore::adoptStored() {
  messages_ = stored_.messages;
  ++edits_;
  listIsStored_ = true;
}

platform::Status MessageStore::load() {
  const std::string key = messagesKey();
  // The revision is read before the value: a write in between leaves the
  // copy under the older revision, so the next load decodes again.
  const std::uint64_t revision = prefs_.revision(key);
  {
    std::lock_guard lock(mutex_);
    if (storedIsCurrent(key, revision)) {
      if (!listIsStored_) adoptStored();
      return platform::okStatus();
    }
  }
  auto stored = prefs_.dataValue(key);
  if (!stored) return platform::okStatus();
  auto decoded = decodeMessages(*stored);
  if (!decoded) return decoded.error();
  std::vector<Message> loaded = std::move(decoded).value();
  fillEditLists(loaded);
  std::lock_guard lock(mutex_);
  stored_ = StoredList{key, revision, std::move(loaded)};
  adoptStored();
  return platform::okStatus();
}

void MessageStore::loadMessages() {
  auto loaded = load();
  if (!loaded) log_.line("Error loading messages: " + loaded.error().description);
}

platform::Status MessageStore::save() {
  std::vector<Message> list;
  std::uint64_t editsAtCopy = 0;
  bool storedKnownGood = false;
  const std::string key = messagesKey();
  const std::uint64_t revision = prefs_.revision(key);
  {
    std::lock_guard lock(mutex_);
    list = messages_;
    editsAtCopy = edits_;
    storedKnownGood = storedIsCurrent(key, revision);
  }
  auto encoded = encodeMessages(list);
  if (!encoded) return encoded.error();
  // A document this store decoded or wrote at the current revision is known
  // to decode; anything else is checked before it is replaced.
  if (!storedKnownGood) {
    auto kept = keepUndecodableAside(prefs_, log_, clock_, key,
                                     [](std::string_view bytes) { return decodeMessages(bytes).ok(); });
    if (!kept) return kept;
  }
  auto written = prefs_.writeValue(key, platform::Bytes{std::move(encoded).value()});
  if (!written) return written.error();

  fillEditLists(list);
  std::lock_guard lock(mutex_);
  listIsStored_ = edits_ == editsAtCopy && std::ranges::all_of(messages_, [](const Message& message) {
                    return message.editedContent.has_value();
                  });
  stored_ = StoredList{key, written.value(), std::move(list)};
  return platform::okStatus();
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
      changed();
      return;
    }
  }
}

std::string MessageStore::recentChatText(std::size_t count, bool dropNewest) {
  loadMessages();
  const ChatSpeakers names = speakers();
  std::lock_guard lock(mutex_);
  // Messages are appended in time order, so the list is nearly always sorted
  // already and only the tail needs rendering.
  std::vector<Message> sorted;
  std::span<const Message> all = messages_;
  if (!std::ranges::is_sorted(messages_, {}, &Message::timestamp)) {
    sorted = messages_;
    sortByTimestamp(sorted);
    all = sorted;
  }
  std::span<const Message> recent = lastMessages(all, count);
  if (dropNewest && !recent.empty()) recent = recent.first(recent.size() - 1);
  return chatText(recent, names);
}

}  // namespace velmora::store
