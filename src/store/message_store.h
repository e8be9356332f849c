// MessageStore: one view of the stored conversation with the current
// character. Several stores may exist at once (the conversation screen's,
// the engine's); they share only the stored document under "messagesWith" +
// the character's name, so a reader reloads before reading and a writer
// saves the whole list. A store keeps the list it last loaded or saved
// against the document's revision, so a reload of an unchanged document
// reads and decodes nothing.
//
// Thread-safety: every member may be called from any thread; the in-memory
// list is guarded by the store's own lock, and the preference store guards
// itself. The referenced platform objects must outlive the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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

  // The conversation in memory (a copy); starts empty. Setting does not save.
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
  // empty edit list. Nothing stored: no change. A document that does not
  // decode: an error naming the problem, no change.
  platform::Status load();
  // load(), logging a failure as "Error loading messages: " + the problem.
  void loadMessages();
  // Stores the whole list under messagesKey(). A failure is logged as
  // "Error saving messages: " + the problem and the old document stays. A
  // stored document that no longer decodes is kept aside before it is
  // replaced (store/stored_document.h).
  void saveMessages();
  // As saveMessages, without the failure line.
  void saveMessagesQuietly();

  // Replaces the first message with the same id, in place; no save. No
  // message with that id: no change.
  void updateMessage(const Message& message);

  // Reloads, then renders the last `count` messages in timestamp order as
  // chat lines, leaving out the newest one when `dropNewest` is set.
  std::string recentChatText(std::size_t count, bool dropNewest);

  ChatSpeakers speakers() const;

 private:
  // The stored document as this store last decoded or wrote it.
  struct StoredList {
    std::string key;
    std::uint64_t revision = 0;  // 0: nothing known
    std::vector<Message> messages;  // edit lists filled in, as loadMessages gives them
  };

  platform::Status save();
  // REQUIRES: mutex_ held. Whether stored_ is the document now under `key`
  // at `revision`.
  bool storedIsCurrent(const std::string& key, std::uint64_t revision) const;
  // REQUIRES: mutex_ held. Records a change of messages_ made here.
  void changed();
  // REQUIRES: mutex_ held. Makes messages_ the stored list.
  void adoptStored();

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
