#include "store/message_store.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/text.h"
#include "store/message_json.h"
#include "support/temp_dir.h"

namespace velmora::store {
namespace {

using platform::Bytes;

// Three messages as the phone app stores them: the system line was written
// in the same minute as the user's but stored after it, and the newest
// message is stored first.
constexpr const char* kStored = R"([
{"id":"00000000-0000-4000-8000-000000000003","role":"assistant","content":"old","editedContent":[{"role":"assistant","content":"(smiles) Hi","timestamp":"2024-01-05 15:09"}],"timestamp":"2024-01-05 15:07","isCopied":false},
{"id":"00000000-0000-4000-8000-000000000001","role":"user","content":"hello","timestamp":"2024-01-05 15:04","isCopied":false},
{"id":"00000000-0000-4000-8000-000000000002","role":"system","content":"wave","timestamp":"2024-01-05 15:04","isCopied":false}
])";

class MessageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    prefs = std::move(opened).value();
    ASSERT_TRUE(prefs->setValue("userName", std::string("Tim")).ok());
  }

  void storeDocument(const std::string& bytes, const std::string& key = "messagesWithVelmora") {
    ASSERT_TRUE(prefs->setValue(key, Bytes{bytes}).ok());
  }

  std::vector<std::string> idsOf(const std::vector<Message>& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages) ids.push_back(m.id.substr(35));
    return ids;
  }

  testing::TempDir dir;
  std::unique_ptr<platform::PreferenceStore> prefs;
  platform::CapturingLog log;
  platform::ManualClock clock{platform::TimePoint(std::chrono::seconds(1704467045))};
};

TEST_F(MessageStoreTest, RecentChatTextSlicesTheSortedConversation) {
  storeDocument(kStored);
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
  edited.editedContent->push_back(SimpleMessage{MessageRole::user, "hello again", "2024-01-05 15:10"});
  store.updateMessage(edited);
  EXPECT_EQ(idsOf(store.messages()), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(currentText(store.messages()[1]), "hello again");

  Message stranger = edited;
  stranger.id = "00000000-0000-4000-8000-000000000009";
  stranger.content = "not here";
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
  screen.saveMessages();

  EXPECT_TRUE(prefs->dataValue("messagesWithAlex").has_value());
  EXPECT_FALSE(prefs->dataValue("messagesWithVelmora").has_value());
  MessageStore engine(*prefs, log, clock);
  EXPECT_EQ(engine.recentChatText(8, false), "Tim: hi Alex\nAlex: (waves) hi Tim");
  EXPECT_EQ(engine.messages()[0].timestamp, platform::text::minuteStamp(clock.now()));
}

TEST_F(MessageStoreTest, SavingOverAnUndecodableDocumentKeepsItAside) {
  const std::string damaged = std::string(kStored).substr(0, 120);
  storeDocument(damaged);
  MessageStore store(*prefs, log, clock);
  store.setMessages({makeMessage(MessageRole::user, "new start", clock, *platform::makeSeededRandom(3))});
  store.saveMessages();

  std::vector<std::string> sideKeys;
  for (const auto& key : prefs->keys()) {
    if (key.starts_with("messagesWithVelmora.corrupt.")) sideKeys.push_back(key);
  }
  ASSERT_EQ(sideKeys.size(), 1u);
  EXPECT_EQ(prefs->dataValue(sideKeys[0]), damaged);
  EXPECT_TRUE(log.contains("Kept undecodable data of messagesWithVelmora under " + sideKeys[0]));
  auto saved = decodeMessages(*prefs->dataValue("messagesWithVelmora"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value()[0].content, "new start");

  store.saveMessages();
  std::size_t sideKeyCount = 0;
  for (const auto& key : prefs->keys()) sideKeyCount += key.starts_with("messagesWithVelmora.corrupt.");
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
  other.setMessages({makeMessage(MessageRole::user, "from the screen", clock, *random)});
  other.saveMessages();
  EXPECT_EQ(store.recentChatText(8, false), "Tim: from the screen") << "another store's save is seen";

  auto reopened = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
  ASSERT_TRUE(reopened.ok());
  ASSERT_TRUE(reopened.value()->setValue("messagesWithVelmora", Bytes{kStored}).ok());
  EXPECT_EQ(store.recentChatText(1, false), "Velmora: (smiles) Hi") << "another process's write is seen";

  store.append(makeMessage(MessageRole::assistant, "saved here", clock, *random));
  store.saveMessages();
  store.loadMessages();
  const auto reloaded = store.messages();
  ASSERT_EQ(reloaded.size(), 4u);
  for (const Message& message : reloaded) {
    EXPECT_TRUE(message.editedContent.has_value()) << message.content << ": a reload fills in edit lists";
  }
  EXPECT_EQ(reloaded.back().content, "saved here");
}

TEST_F(MessageStoreTest, AFailedEncodingLeavesTheOldDocument) {
  storeDocument(kStored);
  MessageStore store(*prefs, log, clock);
  Message broken = makeMessage(MessageRole::user, "bad \xc3 text", clock, *platform::makeSeededRandom(5));
  store.setMessages({broken});

  store.saveMessagesQuietly();
  EXPECT_TRUE(log.lines().empty());
  store.saveMessages();
  EXPECT_TRUE(log.containsPrefix("Error saving messages: "));
  EXPECT_EQ(prefs->dataValue("messagesWithVelmora"), std::string(kStored));
}

}  // namespace
}  // namespace velmora::store
