// MessageStore: one view of the stored conversation with the current
// character. Several stores may exist at once (the conversation screen's,
// the engine's, another process's); they share only the stored document
// under "messagesWith" + the character's name, so a reader reloads before
// reading and a writer saves the whole list. A store keeps the list it last
// loaded or saved against the document's revision, so a reload of an
// unchanged document reads and decodes nothing, and a save over a document
// another writer changed since then merges instead of overwriting.
//
// Every text a store is handed is made valid UTF-8 first (repairTexts), so
// whatever the entry, what it keeps can always be saved.
//
// Thread-safety: every member may be called from any thread; the in-memory
// list is guarded by the store's own lock, and the preference store guards
// itself. The referenced platform objects must outlive the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "store/message.h"

namespace velmora::store {

class MessageStore {
 public:
  MessageStore(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock);

  // The conversation in memory (a copy); starts empty. Setting, appending
  // and updating do not save.
  std::vector<Message> messages() const;
  void setMessages(std::vector<Message> messages);
  void append(Message message);

  // Preferences "agentName" (default "Velmora") and "userName" (default
  // "USER_NAME"), read at each call.
  std::string agentName() const;
  std::string userName() const;
  // "messagesWith" + agentName(), evaluated at each call.
  std::string messagesKey() const;

  // Replaces the list by the stored document; messages without edits get an
  // empty edit list. Nothing stored: no change. An error, with no change,
  // when the store cannot be read, or the value is not data or does not
  // decode.
  platform::Status load();
  // load(), logging a failure as "Error loading messages: " + the problem.
  void loadMessages();
  // Stores the list under messagesKey(). When the document changed since
  // this store last loaded or saved it (another store or process saved),
  // the save merges: it re-reads the document and re-applies this store's
  // own changes since then — messages added, changed or removed — on top of
  // it (see mergeMessages), and the merged list becomes this store's list.
  // A stored value that is not data or does not decode is kept aside before
  // it is replaced (store/stored_document.h). On failure the error is
  // returned and logged as "Error saving messages: " + the problem, and the
  // stored document is as it was: the caller must not report the list as
  // stored.
  platform::Status saveMessages();
  // As saveMessages, without the failure line.
  platform::Status saveMessagesQuietly();

  // Replaces the first message with the same id, in place; no save. No
  // message with that id: no change.
  void updateMessage(const Message& message);

  // Reloads, then renders the last `count` messages in timestamp order as
  // chat lines, leaving out the newest one when `dropNewest` is set.
  std::string recentChatText(std::size_t count, bool dropNewest);

  ChatSpeakers speakers() const;

 private:
  // The stored document as this store last decoded or wrote it. The list is
  // shared and never changed, so a save can hold it without copying it.
  struct StoredList {
    std::string key;
    std::uint64_t revision = 0;  // 0: nothing known
    // Edit lists filled in, as loadMessages gives them; null when nothing is known.
    std::shared_ptr<const std::vector<Message>> messages;
  };
  // What a save writes and the revision it expects to replace: this store's
  // own list, unless another writer's changes had to be merged into it.
  struct SaveCandidate {
    std::optional<std::vector<Message>> merged;
    std::uint64_t expectedRevision = 0;
  };

  platform::Status save();
  // The list to write given the document stored now: `mine` as it is when
  // nobody else wrote since `base`, else merged with what is stored.
  platform::Result<SaveCandidate> saveCandidate(const std::string& key, const StoredList& base,
                                                const std::vector<Message>& mine, bool baseIsCurrent);
  // REQUIRES: mutex_ held. Whether stored_ is the document now under `key`
  // at `revision`.
  bool storedIsCurrent(const std::string& key, std::uint64_t revision) const;
  // REQUIRES: mutex_ held. Records a change of messages_ made here.
  void changed();
  // REQUIRES: mutex_ held. Makes messages_ the stored list.
  void adoptStored();
  // REQUIRES: mutex_ held. Records that stored_ now holds messages_ as it
  // is, but for the edit lists saving fills in.
  void adoptSavedInPlace();

  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  const platform::Clock& clock_;

  mutable std::mutex mutex_;
  std::vector<Message> messages_;  // guarded by mutex_
  StoredList stored_;              // guarded by mutex_
  // Counts changes of messages_ made here, so a save knows whether the list
  // it wrote is still the one in memory.
  std::uint64_t edits_ = 0;   // guarded by mutex_
  bool listIsStored_ = false;  // guarded by mutex_; messages_ equals stored_.messages
};

}  // namespace velmora::store
