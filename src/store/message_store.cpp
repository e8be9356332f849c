/*
 * Keeps a conversation in memory and writes it back to one preference document, using the
 * document's revision to notice other writers. stored_ is the snapshot last decoded or written and
 * serves as the merge base, messages_ is the working list, and edits_ and listIsStored_ say how
 * the two relate. load and save make their preference calls and decode without holding mutex_;
 * they take it only to copy state out or put a result in, so the list may change while a save is
 * under way.
 */
#include "store/message_store.h"

#include <algorithm>

#include "settings/preference_field.h"
#include "store/message_json.h"
#include "store/message_merge.h"
#include "store/stored_document.h"

namespace velmora::store {

namespace {

// Other writers save rarely; a save that loses the race this often is
// reported rather than retried for ever.
constexpr int kSaveAttempts = 8;

// Messages that never had an edit get an empty edit list, as loaded lists have.
void fillEditLists(std::vector<Message>& messages) {
  for (Message& message : messages) {
    if (!message.editedContent) message.editedContent.emplace();
  }
}

// The stored conversation read as data and decoded, or the problem.
platform::Result<std::vector<Message>> decodeStored(const platform::StoredValue& stored) {
  // get_if gives null for a value of another kind instead of throwing, so such a value ends as an
  // error just like bytes that do not decode, and saveCandidate treats both alike.
  const auto* data = std::get_if<platform::Bytes>(&stored.value);
  if (!stored.asDeclared || !data) return platform::Error::own("the stored conversation is not data");
  auto decoded = decodeMessages(data->bytes);
  if (!decoded) return decoded.error();
  fillEditLists(decoded.value());
  return decoded;
}

}  // namespace

MessageStore::MessageStore(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

std::vector<Message> MessageStore::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

// A higher edits_ tells a save that copied the list earlier to leave messages_ alone when it
// finishes. Clearing listIsStored_ makes the next load put the stored list back even when the
// document's revision has not moved.
void MessageStore::changed() {
  ++edits_;
  listIsStored_ = false;
}

void MessageStore::setMessages(std::vector<Message> messages) {
  // Only the argument is touched here, so the lock is not needed yet.
  for (Message& message : messages) repairTexts(message);
  std::lock_guard lock(mutex_);
  messages_ = std::move(messages);
  changed();
}

void MessageStore::append(Message message) {
  repairTexts(message);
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

// Revision 0 means nothing is known, so it never counts as current, not even against a fresh
// stored_ that also holds 0. The key is compared too, because messagesKey() follows the agent
// name, which can change between calls.
bool MessageStore::storedIsCurrent(const std::string& key, std::uint64_t revision) const {
  return revision != 0 && stored_.revision == revision && stored_.key == key;
}

void MessageStore::adoptStored() {
  // The snapshot is shared and const, so the working list has to be a copy of it. edits_ goes up
  // here as well: a save that began before this reload must not replace the reloaded list.
  messages_ = stored_.messages ? *stored_.messages : std::vector<Message>();
  ++edits_;
  listIsStored_ = true;
}

// Used after a save without a merge, when messages_ already holds what was written; filling the
// edit lists makes it equal to the snapshot without copying the whole list.
void MessageStore::adoptSavedInPlace() {
  fillEditLists(messages_);
  ++edits_;
  listIsStored_ = true;
}

platform::Status MessageStore::load() {
  const std::string key = messagesKey();
  {
    const std::uint64_t revision = prefs_.revision(key);
    std::lock_guard lock(mutex_);
    if (storedIsCurrent(key, revision)) {
      // Changes not yet saved are dropped here, since a load means going back to the stored list.
      // When the list already is the stored one, nothing is copied and edits_ stays as it was.
      if (!listIsStored_) adoptStored();
      return platform::okStatus();
    }
  }
  auto stored = prefs_.read(key);
  if (!stored) return stored.error();
  if (!stored.value()) return platform::okStatus();
  auto decoded = decodeStored(*stored.value());
  if (!decoded) return decoded.error();
  std::lock_guard lock(mutex_);
  // The revision comes from the same read as the bytes, not from the earlier revision() call, so
  // list and revision belong together even if another writer saved in between.
  stored_ = StoredList{key, stored.value()->revision,
                       std::make_shared<const std::vector<Message>>(std::move(decoded).value())};
  adoptStored();
  return platform::okStatus();
}

void MessageStore::loadMessages() {
  auto loaded = load();
  if (!loaded) log_.line("Error loading messages: " + loaded.error().description);
}

// An empty `merged` tells save to write `mine`. For example, with a base at revision 5 and a
// document now at 7, the result is their list with this store's changes applied, expecting 7.
platform::Result<MessageStore::SaveCandidate> MessageStore::saveCandidate(const std::string& key,
                                                                          const StoredList& base,
                                                                          const std::vector<Message>& mine,
                                                                          bool baseIsCurrent) {
  // No read is needed: the write names the revision it expects, so a writer that comes in after
  // this point is still noticed there.
  if (baseIsCurrent) return SaveCandidate{std::nullopt, base.revision};
  static const std::vector<Message> kNothingKnown;
  // A snapshot taken under another key is no base for this document. With an empty base every
  // message of `mine` counts as added, and none of theirs is taken for one this store removed.
  const std::vector<Message>& known = base.key == key && base.messages ? *base.messages : kNothingKnown;
  auto stored = prefs_.read(key);
  if (!stored) return stored.error();
  // Removed since (a reset): what this store knew stays removed.
  if (!stored.value()) return SaveCandidate{mergeMessages(known, mine, {}), 0};
  const platform::StoredValue& current = *stored.value();
  if (base.key == key && current.revision == base.revision) return SaveCandidate{std::nullopt, current.revision};
  auto theirs = decodeStored(current);
  if (!theirs) {
    // Nothing of it can be merged; it is kept for the user instead.
    auto kept = keepAside(prefs_, log_, clock_, key, current.value);
    // Leaving here keeps the undecodable value in place when its copy could not be stored, as
    // nothing has been written under `key` yet.
    if (!kept) return kept.error();
    return SaveCandidate{std::nullopt, current.revision};
  }
  return SaveCandidate{mergeMessages(known, mine, std::move(theirs).value()), current.revision};
}

platform::Status MessageStore::save() {
  const std::string key = messagesKey();
  std::vector<Message> mine;
  StoredList base;
  std::uint64_t editsAtCopy = 0;
  bool baseIsCurrent = false;
  {
    const std::uint64_t revision = prefs_.revision(key);
    std::lock_guard lock(mutex_);
    mine = messages_;
    base = stored_;
    editsAtCopy = edits_;
    baseIsCurrent = storedIsCurrent(key, revision);
  }
  // Clearing baseIsCurrent in the loop step makes each retry read the document again. `base` and
  // `mine` stay the same, so a retry merges afresh and never on top of an earlier merge.
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt, baseIsCurrent = false) {
    auto candidate = saveCandidate(key, base, mine, baseIsCurrent);
    if (!candidate) return candidate.error();
    std::optional<std::vector<Message>>& merged = candidate.value().merged;
    auto written = prefs_.writeValueIfRevision(key, platform::Bytes{encodeMessages(merged ? *merged : mine)},
                                               candidate.value().expectedRevision);
    // Two separate outcomes: an error is a failed write and ends the save, while a result without
    // a revision means the expected revision was no longer the stored one.
    if (!written) return written.error();
    if (!written.value()) continue;  // another writer came first: merge again

    std::vector<Message> saved = merged ? std::move(*merged) : std::move(mine);
    fillEditLists(saved);
    std::lock_guard lock(mutex_);
    stored_ = StoredList{key, *written.value(), std::make_shared<const std::vector<Message>>(std::move(saved))};
    // The saved list is this store's list, unless it changed meanwhile.
    if (edits_ == editsAtCopy) {
      // `merged` still tests true after its list was moved out, because moving from the contained
      // value does not empty the optional.
      if (merged) {
        adoptStored();
      } else {
        adoptSavedInPlace();
      }
    }
    return platform::okStatus();
  }
  return platform::Error::own("the stored conversation kept changing while it was saved");
}

platform::Status MessageStore::saveMessages() {
  auto saved = save();
  if (!saved) log_.line("Error saving messages: " + saved.error().description);
  return saved;
}

platform::Status MessageStore::saveMessagesQuietly() { return save(); }

// changed() runs only on a match, so an unknown id leaves listIsStored_ and edits_ as they were.
void MessageStore::updateMessage(const Message& message) {
  Message repaired = message;
  repairTexts(repaired);
  std::lock_guard lock(mutex_);
  for (Message& existing : messages_) {
    if (existing.id == repaired.id) {
      existing = std::move(repaired);
      changed();
      return;
    }
  }
}

// The reload and the name lookup come before the lock, since loadMessages takes the same
// non-recursive mutex. If the reload fails, the text is rendered from the list in memory.
std::string MessageStore::recentChatText(std::size_t count, bool dropNewest) {
  loadMessages();
  const ChatSpeakers names = speakers();
  std::lock_guard lock(mutex_);
  // Messages are appended in time order, so the list is nearly always sorted
  // already and only the tail needs rendering.
  std::vector<Message> sorted;
  // The span only points into messages_ or `sorted`, so the lock has to stay held until chatText
  // returns.
  std::span<const Message> all = messages_;
  if (!std::ranges::is_sorted(messages_, {}, &Message::timestamp)) {
    sorted = messages_;
    sortByTimestamp(sorted);
    all = sorted;
  }
  std::span<const Message> recent = lastMessages(all, count);
  // The newest message is taken out of the `count` already chosen, so a count of 5 gives at most 4
  // messages.
  if (dropNewest && !recent.empty()) recent = recent.first(recent.size() - 1);
  return chatText(recent, names);
}

}  // namespace velmora::store
