/*
 * Exercises the conversation store on a real SQLite preference file in a temporary directory.
 * Loading reads the row of the current agent name into an in-memory list, the change methods work
 * on that list alone, and saving merges it with what is stored by then and writes the result.
 * Several stores over one file play the parts of separate writers, and a wrapper injects failed
 * reads, failed writes and a competing write. Many results are read back from the file, not from
 * the store that wrote them.
 */
#include "store/message_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/text.h"
#include "store/message_json.h"
#include "support/faulty_preference_store.h"
#include "support/temp_dir.h"

namespace velmora::store {
namespace {

using platform::Bytes;

// Three stored messages: the system line was written
// in the same minute as the user's but stored after it, and the newest
// message is stored first.
constexpr const char* kStored = R"([
{"id":"00000000-0000-4000-8000-000000000003","role":"assistant","content":"old","editedContent":[{"role":"assistant","content":"(smiles) Hi","timestamp":"2024-01-05 15:09"}],"timestamp":"2024-01-05 15:07","isCopied":false},
{"id":"00000000-0000-4000-8000-000000000001","role":"user","content":"hello","timestamp":"2024-01-05 15:04","isCopied":false},
{"id":"00000000-0000-4000-8000-000000000002","role":"system","content":"wave","timestamp":"2024-01-05 15:04","isCopied":false}
])";

// Each test starts with a new file and the user name Tim. No agent name is set, so the
// conversation lives under messagesWithVelmora and the assistant speaks as Velmora unless a test
// sets agentName.
class MessageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    prefs = std::move(opened).value();
    ASSERT_TRUE(prefs->setValue("userName", std::string("Tim")).ok());
  }

  // Writes the bytes directly, past MessageStore, so that a test can also place documents that do
  // not decode.
  void storeDocument(const std::string& bytes, const std::string& key = "messagesWithVelmora") {
    ASSERT_TRUE(prefs->setValue(key, Bytes{bytes}).ok());
  }

  std::vector<std::string> idsOf(const std::vector<Message>& messages) {
    std::vector<std::string> ids;
    // A UUID has 36 characters, so position 35 leaves the last one: the id ending in 0003 becomes
    // "3".
    for (const auto& m : messages) ids.push_back(m.id.substr(35));
    return ids;
  }

  testing::TempDir dir;
  // Declared after dir and therefore destroyed first, before the directory that holds its file.
  std::unique_ptr<platform::PreferenceStore> prefs;
  platform::CapturingLog log;
  platform::ManualClock clock{platform::TimePoint(std::chrono::seconds(1704467045))};
};

// By time the order is 1, 2, 3, with the stored order kept for the two at 15:04. The count is
// taken from the newest end first and the newest is dropped after that: count 1 with dropNewest
// takes message 3 and drops it, which leaves nothing, not "SYSTEM: wave".
TEST_F(MessageStoreTest, RecentChatTextSlicesTheSortedConversation) {
  storeDocument(kStored);
  // No load comes first, because recentChatText reads the stored document itself.
  MessageStore store(*prefs, log, clock);
  const struct {
    std::size_t count;
    bool dropNewest;
    std::string expected;
  } cases[] = {
      {8, true, "Tim: hello\nSYSTEM: wave"},
      {8, false, "Tim: hello\nSYSTEM: wave\nVelmora: (smiles) Hi"},
      {2, false, "SYSTEM: wave\nVelmora: (smiles) Hi"},
      {1, true, ""},
      {0, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.recentChatText(c.count, c.dropNewest), c.expected) << c.count << " " << c.dropNewest;
  }
}

TEST_F(MessageStoreTest, LoadingGivesUneditedMessagesAnEmptyEditList) {
  storeDocument(kStored);
  MessageStore store(*prefs, log, clock);
  store.loadMessages();
  const auto messages = store.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(idsOf(messages), (std::vector<std::string>{"3", "1", "2"})) << "loading keeps stored order";
  for (const auto& m : messages) ASSERT_TRUE(m.editedContent.has_value());
  EXPECT_TRUE(messages[1].editedContent->empty());
  EXPECT_EQ(prefs->dataValue("messagesWithVelmora"), std::string(kStored)) << "loading rewrites nothing";
}

TEST_F(MessageStoreTest, LoadingKeepsTheListWhenNothingUsableIsStored) {
  MessageStore store(*prefs, log, clock);
  store.setMessages({makeMessage(MessageRole::user, "kept", clock, *platform::makeSeededRandom(1))});

  store.loadMessages();
  EXPECT_EQ(store.messages().size(), 1u);
  EXPECT_TRUE(log.lines().empty()) << "a missing document is not an error";

  // isCopied is missing, so the whole document fails to decode and the list in memory stays, where
  // a valid document would have replaced it.
  storeDocument(R"([{"id":"00000000-0000-4000-8000-000000000001","role":"user","content":"x","timestamp":"t"}])");
  store.loadMessages();
  EXPECT_EQ(store.messages().size(), 1u);
  EXPECT_EQ(store.messages()[0].content, "kept");
  EXPECT_TRUE(log.containsPrefix("Error loading messages: "));
}

TEST_F(MessageStoreTest, UpdateMessageReplacesInPlaceOrDoesNothing) {
  storeDocument(kStored);
  MessageStore store(*prefs, log, clock);
  store.loadMessages();

  Message edited = store.messages()[1];
  // The list can be dereferenced because loading gave this unedited message an empty one.
  edited.editedContent->push_back(SimpleMessage{MessageRole::user, "hello again", "2024-01-05 15:10"});
  store.updateMessage(edited);
  EXPECT_EQ(idsOf(store.messages()), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(currentText(store.messages()[1]), "hello again");

  Message stranger = edited;
  stranger.id = "00000000-0000-4000-8000-000000000009";
  stranger.content = "not here";
  // An id that is not in the list is ignored, not appended.
  store.updateMessage(stranger);
  EXPECT_EQ(idsOf(store.messages()), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(prefs->dataValue("messagesWithVelmora"), std::string(kStored)) << "updating does not save";
}

TEST_F(MessageStoreTest, SavedConversationIsSeenByAnotherStoreUnderTheCurrentName) {
  ASSERT_TRUE(prefs->setValue("agentName", std::string("Alex")).ok());
  MessageStore screen(*prefs, log, clock);
  auto random = platform::makeSeededRandom(7);
  screen.append(makeMessage(MessageRole::user, "hi Alex", clock, *random));
  screen.append(makeMessage(MessageRole::assistant, "(waves) hi Tim", clock, *random));
  ASSERT_TRUE(screen.saveMessages().ok());

  // The key is messagesWith plus the agent name, so this conversation is kept apart from the one
  // under the default name.
  EXPECT_TRUE(prefs->dataValue("messagesWithAlex").has_value());
  EXPECT_FALSE(prefs->dataValue("messagesWithVelmora").has_value());
  MessageStore engine(*prefs, log, clock);
  EXPECT_EQ(engine.recentChatText(8, false), "Tim: hi Alex\nAlex: (waves) hi Tim");
  // recentChatText has also filled the engine's list, as no load was called.
  EXPECT_EQ(engine.messages()[0].timestamp, platform::text::minuteStamp(clock.now()));
}

TEST_F(MessageStoreTest, SavingOverAnUndecodableDocumentKeepsItAside) {
  const std::string damaged = std::string(kStored).substr(0, 120);
  storeDocument(damaged);
  MessageStore store(*prefs, log, clock);
  store.setMessages({makeMessage(MessageRole::user, "new start", clock, *platform::makeSeededRandom(3))});
  // The damaged document cannot be merged with, yet the save succeeds: the old bytes go to a side
  // key and the row receives only the new list.
  ASSERT_TRUE(store.saveMessages().ok());

  std::vector<std::string> sideKeys;
  // The end of the side key is not known beforehand, so the keys are searched by prefix.
  for (const auto& key : prefs->keys().value()) {
    if (key.starts_with("messagesWithVelmora.corrupt.")) sideKeys.push_back(key);
  }
  ASSERT_EQ(sideKeys.size(), 1u);
  EXPECT_EQ(prefs->dataValue(sideKeys[0]), damaged);
  EXPECT_TRUE(log.contains("Kept undecodable data of messagesWithVelmora under " + sideKeys[0]));
  auto saved = decodeMessages(*prefs->dataValue("messagesWithVelmora"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value()[0].content, "new start");

  ASSERT_TRUE(store.saveMessages().ok());
  std::size_t sideKeyCount = 0;
  for (const auto& key : prefs->keys().value()) sideKeyCount += key.starts_with("messagesWithVelmora.corrupt.");
  EXPECT_EQ(sideKeyCount, 1u) << "a document that decodes is simply replaced";
}

// A store keeps the list it loaded or saved; these are the ways that copy
// could go stale or leak unsaved changes into a reload.
TEST_F(MessageStoreTest, ReloadsSeeEveryWriteAndDropUnsavedChanges) {
  storeDocument(kStored);
  MessageStore store(*prefs, log, clock);
  auto random = platform::makeSeededRandom(11);
  store.loadMessages();
  store.append(makeMessage(MessageRole::user, "never saved", clock, *random));
  store.loadMessages();
  EXPECT_EQ(idsOf(store.messages()), (std::vector<std::string>{"3", "1", "2"})) << "reload drops unsaved changes";

  MessageStore other(*prefs, log, clock);
  other.loadMessages();
  other.setMessages({makeMessage(MessageRole::user, "from the screen", clock, *random)});
  ASSERT_TRUE(other.saveMessages().ok());
  // recentChatText reads again although this store already holds a list, so a copy loaded earlier
  // does not hide the newer save.
  EXPECT_EQ(store.recentChatText(8, false), "Tim: from the screen") << "another store's save is seen";

  // A second connection to the same file does the writing, so prefs can learn of the change only
  // through the file.
  auto reopened = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
  ASSERT_TRUE(reopened.ok());
  ASSERT_TRUE(reopened.value()->setValue("messagesWithVelmora", Bytes{kStored}).ok());
  EXPECT_EQ(store.recentChatText(1, false), "Velmora: (smiles) Hi") << "another process's write is seen";

  store.append(makeMessage(MessageRole::assistant, "saved here", clock, *random));
  ASSERT_TRUE(store.saveMessages().ok());
  store.loadMessages();
  const auto reloaded = store.messages();
  // The last recentChatText call refreshed the list to the three stored messages, and the append
  // makes four.
  ASSERT_EQ(reloaded.size(), 4u);
  for (const Message& message : reloaded) {
    EXPECT_TRUE(message.editedContent.has_value()) << message.content << ": a reload fills in edit lists";
  }
  EXPECT_EQ(reloaded.back().content, "saved here");
}

std::vector<std::string> contentsOf(const std::vector<Message>& messages) {
  std::vector<std::string> contents;
  for (const auto& m : messages) contents.push_back(currentText(m));
  return contents;
}

// Reads the row without a MessageStore, so that no list held in memory can stand in for the stored
// one. A missing row gives an empty list.
std::vector<std::string> storedContents(platform::PreferenceStore& prefs) {
  auto bytes = prefs.dataValue("messagesWithVelmora");
  if (!bytes) return {};
  auto decoded = decodeMessages(*bytes);
  // EXPECT is used because a fatal ASSERT needs a function that returns void.
  EXPECT_TRUE(decoded.ok()) << decoded.error().description;
  return decoded.ok() ? contentsOf(decoded.value()) : std::vector<std::string>{};
}

// A line typed in a Latin-1 terminal once stayed in the list unencodable, and
// every later save of the conversation failed.
TEST_F(MessageStoreTest, TextsThatAreNotUtf8AreRepairedAndNeverBlockASave) {
  MessageStore store(*prefs, log, clock);
  auto random = platform::makeSeededRandom(5);
  // E9 is é in Latin-1 but an incomplete sequence in UTF-8. Saving after each line shows that the
  // lines after the bad one still get through.
  for (const char* line : {"first line ok", "caf\xe9 here", "third line"}) {
    store.append(makeMessage(MessageRole::user, line, clock, *random));
    ASSERT_TRUE(store.saveMessages().ok()) << line;
  }
  EXPECT_EQ(storedContents(*prefs), (std::vector<std::string>{"first line ok", "caf\uFFFD here", "third line"}));

  Message edited = store.messages()[0];
  // Bad text now comes in by two other routes, updateMessage and setMessages. The "cut" text ends
  // in three bytes of a four-byte character, which become one U+FFFD.
  edited.editedContent = std::vector<SimpleMessage>{{MessageRole::user, "bad \xff edit", "2024-01-05 15:10"}};
  store.updateMessage(edited);
  store.setMessages([&] {
    auto all = store.messages();
    all.push_back(makeMessage(MessageRole::assistant, "cut \xF0\x9F\x8C", clock, *random));
    return all;
  }());
  ASSERT_TRUE(store.saveMessages().ok());
  EXPECT_EQ(storedContents(*prefs),
            (std::vector<std::string>{"bad \uFFFD edit", "caf\uFFFD here", "third line", "cut \uFFFD"}));
  EXPECT_FALSE(log.containsPrefix("Error saving messages: "));
}

// Two store objects on one file stand for two processes (a `chat` open while
// `say` runs): each saves its whole list, and neither loses the other's
// messages, edits or removals.
TEST_F(MessageStoreTest, ASaveOverAnotherWritersSaveMergesBothSides) {
  storeDocument(kStored);
  auto otherFile = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
  ASSERT_TRUE(otherFile.ok());
  MessageStore chat(*prefs, log, clock);
  MessageStore say(*otherFile.value(), log, clock);
  auto random = platform::makeSeededRandom(13);
  chat.loadMessages();
  chat.append(makeMessage(MessageRole::user, "from chat 1", clock, *random));
  ASSERT_TRUE(chat.saveMessages().ok());

  say.loadMessages();
  say.append(makeMessage(MessageRole::user, "message from outside", clock, *random));
  ASSERT_TRUE(say.saveMessages().ok());
  say.append(makeMessage(MessageRole::assistant, "reply to outside", clock, *random));
  ASSERT_TRUE(say.saveMessages().ok());

  // chat still holds the four messages of its own last save and knows nothing of the two that say
  // added.
  Message edited = chat.messages()[1];
  edited.editedContent->push_back(SimpleMessage{MessageRole::user, "hello, edited", "2024-01-05 15:10"});
  chat.updateMessage(edited);
  chat.append(makeMessage(MessageRole::user, "from chat 2", clock, *random));
  // Base is chat's last save with four messages, while six are stored. The merge takes the six,
  // applies the edit of "hello" and adds "from chat 2", which makes seven.
  ASSERT_TRUE(chat.saveMessages().ok());
  const std::vector<std::string> merged = {"(smiles) Hi",          "hello, edited",    "wave",       "from chat 1",
                                           "message from outside", "reply to outside", "from chat 2"};
  EXPECT_EQ(storedContents(*prefs), merged);
  EXPECT_EQ(contentsOf(chat.messages()), merged) << "the merged list becomes the saver's list";

  // A removal on one side stays removed when the other saves a list that
  // still holds the message.
  std::vector<Message> withoutFirst = say.messages();
  // The list of say also lacks "from chat 2", but that message was not in its base, so only the
  // erased one counts as removed.
  withoutFirst.erase(withoutFirst.begin());
  say.setMessages(withoutFirst);
  ASSERT_TRUE(say.saveMessages().ok());
  chat.append(makeMessage(MessageRole::assistant, "from chat 3", clock, *random));
  // chat still lists the first message, unchanged since its base, so its absence from the file
  // counts as a removal by the other side.
  ASSERT_TRUE(chat.saveMessages().ok());
  EXPECT_EQ(storedContents(*prefs),
            (std::vector<std::string>{"hello, edited", "wave", "from chat 1", "message from outside",
                                      "reply to outside", "from chat 2", "from chat 3"}));
  EXPECT_FALSE(log.containsPrefix("Kept undecodable data")) << "nothing was undecodable";
}

// The other writer may come between the save's read and its write.
TEST_F(MessageStoreTest, ASaveThatLosesTheRaceMergesAgain) {
  storeDocument(kStored);
  testing::FaultyPreferenceStore racing(*prefs);
  MessageStore mine(racing, log, clock);
  // theirs uses prefs directly, so its save does not pass through the wrapper whose hook starts
  // it.
  MessageStore theirs(*prefs, log, clock);
  auto random = platform::makeSeededRandom(17);
  mine.loadMessages();
  theirs.loadMessages();
  mine.append(makeMessage(MessageRole::user, "mine", clock, *random));
  // The hook runs after mine has read the row but before it writes. The conditional write then
  // meets a changed row, and the save has to read and merge again, which puts "theirs" before
  // "mine".
  racing.beforeNextConditionalWrite("messagesWithVelmora", [&] {
    theirs.append(makeMessage(MessageRole::user, "theirs", clock, *random));
    ASSERT_TRUE(theirs.saveMessages().ok());
  });
  ASSERT_TRUE(mine.saveMessages().ok());
  EXPECT_EQ(storedContents(*prefs), (std::vector<std::string>{"(smiles) Hi", "hello", "wave", "theirs", "mine"}));
}

// A store that cannot be read is neither an empty conversation nor written
// over; a failed save reports its error, and the next save that succeeds
// stores what the failed one could not.
TEST_F(MessageStoreTest, ReadAndWriteFailuresAreErrorsAndNothingIsLost) {
  storeDocument(kStored);
  testing::FaultyPreferenceStore faulty(*prefs);
  MessageStore store(faulty, log, clock);
  auto random = platform::makeSeededRandom(19);

  faulty.failReadsOf("messagesWith");
  EXPECT_FALSE(store.load().ok());
  store.append(makeMessage(MessageRole::user, "while unreadable", clock, *random));
  // Without a readable row there is nothing to merge with, so the save fails rather than overwrite
  // the three stored messages.
  EXPECT_FALSE(store.saveMessages().ok());
  EXPECT_EQ(storedContents(*prefs), (std::vector<std::string>{"(smiles) Hi", "hello", "wave"}));

  faulty.failReadsOf("");
  faulty.failWritesOf("messagesWith");
  // No load has succeeded, so the list holds just the two appended messages.
  store.append(makeMessage(MessageRole::assistant, "while unwritable", clock, *random));
  // Clears the lines of the first failed save, which could otherwise satisfy the check below.
  log.clear();
  const auto saved = store.saveMessages();
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(log.contains("Error saving messages: " + saved.error().description));
  EXPECT_FALSE(store.saveMessagesQuietly().ok());
  EXPECT_EQ(storedContents(*prefs), (std::vector<std::string>{"(smiles) Hi", "hello", "wave"}));

  faulty.failWritesOf("");
  // Both held messages are unknown to the file and count as additions, so they go after the three
  // stored ones in the order they were appended.
  ASSERT_TRUE(store.saveMessages().ok());
  EXPECT_EQ(storedContents(*prefs), (std::vector<std::string>{"(smiles) Hi", "hello", "wave", "while unreadable",
                                                              "while unwritable"}));
}

// A conversation whose row holds text instead of data (edited by another
// tool) is not "no conversation": loading says so, and a save keeps it aside.
TEST_F(MessageStoreTest, AConversationHeldAsTextIsAnErrorAndIsKeptAsideBeforeASave) {
  storeDocument(kStored);
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("prefs.sqlite").c_str(), &raw), SQLITE_OK);
    // The cast changes only the type of the value, so the text is still a valid document; it is
    // the type that makes loading fail.
    EXPECT_EQ(sqlite3_exec(raw, "UPDATE preferences SET value = CAST(value AS TEXT) WHERE key = 'messagesWithVelmora'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  MessageStore store(*prefs, log, clock);
  const auto loaded = store.load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().description.find("not data"), std::string::npos) << loaded.error().description;

  store.append(makeMessage(MessageRole::user, "new turn", clock, *platform::makeSeededRandom(23)));
  ASSERT_TRUE(store.saveMessages().ok());
  // The old messages are not merged in, although their text would decode.
  EXPECT_EQ(storedContents(*prefs), (std::vector<std::string>{"new turn"}));
  std::vector<std::string> sideKeys;
  for (const auto& key : prefs->keys().value()) {
    if (key.starts_with("messagesWithVelmora.corrupt.")) sideKeys.push_back(key);
  }
  ASSERT_EQ(sideKeys.size(), 1u);
  // The side copy is read as text because it keeps the type of the row, not just its characters.
  EXPECT_EQ(prefs->textValue(sideKeys[0], ""), kStored) << "kept as it was held";
}

}  // namespace
}  // namespace velmora::store
