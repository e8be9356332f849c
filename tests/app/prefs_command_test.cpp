#include <gtest/gtest.h>

#include "platform/preference_store.h"
#include "app/run_velmora.h"

namespace velmora::app {
namespace {

using platform::PrefValue;

class PrefsCommandTest : public ::testing::Test {
 protected:
  // What the store holds, read after the command has closed it.
  std::optional<PrefValue> stored(const std::string& key) {
    auto store = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite"));
    EXPECT_TRUE(store.ok());
    return store.ok() ? store.value()->value(key) : std::nullopt;
  }

  VelmoraRunner velmora;
};

TEST_F(PrefsCommandTest, SetStoresTheKeysTypeAndGetAndUnsetFollow) {
  struct Case {
    std::string key;
    std::string text;
    PrefValue storedAs;
    std::string printed;         // what get prints after set
    std::string printedDefault;  // what get prints after unset; "" when the key is then not set
  } cases[] = {
      {"allowNSFW", "false", false, "false\n", "true\n"},
      {"modelTemperature", "0.25", 0.25, "0.25\n", "1.0\n"},
      {"backgroundVolume", "75", 75.0, "75.0\n", "60.0\n"},
      {"totalChatCount", "12", std::int64_t{12}, "12\n", "0\n"},
      {"mode", "chat", std::string("chat"), "chat\n", "chathistory\n"},
      {"language", "TraditionChinese", std::string("TraditionChinese"), "TraditionChinese\n", "English\n"},
      {"selectedMemoryLength", "3", std::int64_t{3}, "3\n", "2\n"},
      {"selectedNSFWMode", "capybara", std::string("capybara"), "capybara\n", "mistral\n"},
      {"agentName", "Alex", std::string("Alex"), "Alex\n", "Velmora\n"},
      {"messagesWithAlex", R"([{"role":"user"}])", platform::Bytes{R"([{"role":"user"}])"}, R"([{"role":"user"}])", ""},
      {"someNewKey", "42", std::string("42"), "42\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    CommandRun set = velmora.run({"prefs", "set", c.key, c.text});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(stored(c.key), c.storedAs);
    CommandRun get = velmora.run({"prefs", "get", c.key});
    EXPECT_EQ(get.code, 0);
    EXPECT_EQ(get.out, c.printed);

    ASSERT_EQ(velmora.run({"prefs", "unset", c.key}).code, 0);
    EXPECT_EQ(stored(c.key), std::nullopt);
    CommandRun after = velmora.run({"prefs", "get", c.key});
    EXPECT_EQ(after.code, c.printedDefault.empty() ? 1 : 0);
    EXPECT_EQ(after.out, c.printedDefault);
  }
}

TEST_F(PrefsCommandTest, RefusesValuesThatDoNotFitAndWritesNothing) {
  struct Case {
    std::string key;
    std::string text;
  } cases[] = {
      {"allowNSFW", "maybe"},         {"allowNSFW", "1"},          {"modelTemperature", "warm"},
      {"modelTemperature", "nan"},    {"modelTemperature", "1.0x"}, {"totalChatCount", "1.5"},
      {"totalChatCount", ""},         {"selectedMemoryLength", "0"}, {"selectedMemoryLength", "4"},
      {"selectedMemoryLength", "Long"}, {"mode", "voice"},          {"language", "english"},
      {"selectedNSFWMode", "gpt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.text);
    CommandRun set = velmora.run({"prefs", "set", c.key, c.text});
    EXPECT_EQ(set.code, 1);
    EXPECT_NE(set.err.find("nothing was written"), std::string::npos) << set.err;
    EXPECT_EQ(stored(c.key), std::nullopt);
  }
}

TEST_F(PrefsCommandTest, GetShowsWhatAReaderSeesAndHidesTheOwnKey) {
  ASSERT_EQ(velmora.run({"prefs", "set", "myAPIKey", "sk-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP012345"}).code, 0);
  ASSERT_EQ(velmora.run({"prefs", "set", "userName", "Sam"}).code, 0);
  {
    // A value stored by another writer that names no case.
    auto store = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite"));
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.value()->setValue("mode", std::string("voice")).ok());
  }
  EXPECT_EQ(velmora.run({"prefs", "get", "mode"}).out, "chathistory\n");
  EXPECT_EQ(velmora.run({"prefs", "get", "myAPIKey"}).out, "sk-...2345\n");

  CommandRun list = velmora.run({"prefs", "list"});
  EXPECT_EQ(list.code, 0);
  for (const char* line : {"userName = Sam\n", "agentName = Velmora (default)\n", "myAPIKey = sk-...2345\n",
                           "mode = chathistory\n", "selectedBackgroundSound = breath (default)\n"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(list.out.find("abcdefghijklmnop"), std::string::npos);
}

TEST(DataDirectory, AFolderTheProgramCreatesIsTheUsersAlone) {
  VelmoraRunner velmora;
  velmora.dataPath = velmora.dataDir.file("fresh");
  ASSERT_EQ(velmora.run({"prefs", "set", "myAPIKey", "secret"}).code, 0);
  EXPECT_EQ(std::filesystem::status(velmora.dataPath).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace velmora::app
