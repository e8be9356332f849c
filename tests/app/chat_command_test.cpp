#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/run_velmora.h"
#include "platform/preference_store.h"

namespace velmora::app {
namespace {

using nlohmann::json;

class ChatCommandTest : public ::testing::Test {
 protected:
  // The stored conversation as "role: text" lines.
  std::vector<std::string> conversation() {
    auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
    std::vector<std::string> lines;
    if (auto data = prefs->dataValue("messagesWithVelmora")) {
      for (const json& message : json::parse(*data)) {
        lines.push_back(message["role"].get<std::string>() + ": " + message["content"].get<std::string>());
      }
    }
    return lines;
  }

  VelmoraRunner velmora;
};

TEST_F(ChatCommandTest, SayStoresBothSidesAndPrintsTheReply) {
  CommandRun run = velmora.run({"say", "Hello", "there"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with("Velmora: (")) << run.out;
  std::vector<std::string> stored = conversation();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], "user: Hello there");
  EXPECT_TRUE(stored[1].starts_with("assistant: (")) << stored[1];

  ASSERT_EQ(velmora.run({"say", "/waves hello"}).code, 0);
  stored = conversation();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[2], "system: waves hello");

  EXPECT_EQ(velmora.run({"say", " "}).code, 2);
  EXPECT_EQ(conversation().size(), 4u);
}

TEST_F(ChatCommandTest, SayReturnsOnlyOnceTheSummaryHasBecomeAMemory) {
  ASSERT_EQ(velmora.run({"prefs", "set", "currentConverstaionCount", "10"}).code, 0);
  ASSERT_EQ(velmora.run({"say", "I got the new job!"}).code, 0);
  auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
  EXPECT_EQ(prefs->intValue("currentConverstaionCount", -1), 3);
  const auto memories = prefs->dataValue("memoriesWithVelmora");
  ASSERT_TRUE(memories.has_value());
  EXPECT_EQ(json::parse(*memories).size(), 1u);
  EXPECT_GT(prefs->doubleValue("currentImportanceSum", 0), 0.0);
}

TEST_F(ChatCommandTest, GreetAndTheDefaultConversationOpenWithoutStoringUserWords) {
  CommandRun greet = velmora.run({"greet"});
  ASSERT_EQ(greet.code, 0) << greet.err;
  EXPECT_TRUE(greet.out.starts_with("Velmora: ")) << greet.out;
  ASSERT_EQ(conversation().size(), 1u);
  EXPECT_TRUE(conversation()[0].starts_with("assistant: "));

  // No command: the terminal conversation, which speaks first and leaves at
  // the end of its input.
  CommandRun chat = velmora.run({});
  ASSERT_EQ(chat.code, 0) << chat.err;
  EXPECT_NE(chat.out.find("Velmora \u00B7 Cheerful, adorable, full of vitality."), std::string::npos) << chat.out;
  EXPECT_NE(chat.out.find("offline demo model"), std::string::npos);
  EXPECT_EQ(conversation().size(), 2u);
}

}  // namespace
}  // namespace velmora::app
