/*
 * Drives the prefs subcommands in-process on a temporary data folder and checks both sides of
 * each: the exit code and text a user gets, and what the SQLite store holds afterwards. Commands
 * within a test share one folder, so what a set or import leaves behind is what the next get,
 * unset or list works on. The expected exit codes are 0 for success, 2 for a refused key or value,
 * and 1 when a key has nothing to print or a file cannot be read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/preference_store.h"
#include "app/run_velmora.h"

namespace velmora::app {
namespace {

using platform::PrefValue;

// GoogleTest builds a new fixture for each test, so tests do not see each other's preferences,
// while the rows of one test's table do share a store.
class PrefsCommandTest : public ::testing::Test {
 protected:
  // What the store holds, read after the command has closed it.
  std::optional<PrefValue> stored(const std::string& key) {
    // Opened anew on each call and closed on return, so no connection of the test's stays open
    // while the next command runs.
    auto store = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite"));
    // An ASSERT cannot be used here because it returns without a value. This check also matters
    // because a store that fails to open yields nullopt, which callers otherwise read as "not
    // set".
    EXPECT_TRUE(store.ok());
    return store.ok() ? store.value()->value(key) : std::nullopt;
  }

  VelmoraRunner velmora;
};

TEST_F(PrefsCommandTest, SetStoresTheKeysTypeAndGetAndUnsetFollow) {
  struct Case {
    std::string key;
    std::string text;
    // The type is part of the expectation: "75" for backgroundVolume is kept as the double 75.0,
    // "12" for totalChatCount as a 64-bit integer, and messagesWithAlex as Bytes rather than a
    // string.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    CommandRun set = velmora.run({"prefs", "set", c.key, c.text});
    // The later steps need the stored value, so a failed set ends the whole test here and not just
    // this row.
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(stored(c.key), c.storedAs);
    CommandRun get = velmora.run({"prefs", "get", c.key});
    EXPECT_EQ(get.code, 0);
    EXPECT_EQ(get.out, c.printed);

    ASSERT_EQ(velmora.run({"prefs", "unset", c.key}).code, 0);
    // Unset removes the entry and does not write the default in its place: agentName is absent
    // from the store, yet the get below prints Velmora.
    EXPECT_EQ(stored(c.key), std::nullopt);
    CommandRun after = velmora.run({"prefs", "get", c.key});
    // A key with no default has nothing to print, so get exits with 1 and empty output. Of these
    // rows only messagesWithAlex is such a key.
    EXPECT_EQ(after.code, c.printedDefault.empty() ? 1 : 0);
    EXPECT_EQ(after.out, c.printedDefault);
  }
}

// The rows separate failures to parse from failures of range: for totalChatCount "1.5" is not a
// whole number, whereas "-1" is one and is refused for being below 0. Blank names include Unicode
// spaces such as U+3000, and the text limits are tried at one byte over.
TEST_F(PrefsCommandTest, RefusesValuesTheSettingsWouldNotAllowAndWritesNothing) {
  struct Case {
    std::string key;
    std::string text;
    // Only a part is matched, so a long list of choices can be covered by one entry; "33 Tamil"
    // also fixes that language's number.
    std::string says;  // part of the message
  } cases[] = {
      {"allowNSFW", "maybe", "is not true or false"},
      {"allowNSFW", "1", "is not true or false"},
      {"modelTemperature", "warm", "is not a number"},
      {"modelTemperature", "nan", "is not a number"},
      {"modelTemperature", "1.0x", "is not a number"},
      {"modelTemperature", "-5", "takes numbers from 0.0 to 2.0"},
      {"modelTemperature", "99", "takes numbers from 0.0 to 2.0"},
      {"VelmoraStoryProb", "5", "takes numbers from 0.0 to 0.5"},
      {"backgroundVolume", "500", "takes numbers from 0.0 to 100.0"},
      {"voiceStability", "1.5", "takes numbers from 0.0 to 1.0"},
      {"voiceSimilarityBoost", "-0.1", "takes numbers from 0.0 to 1.0"},
      {"totalChatCount", "-1", "takes numbers at least 0.0"},
      {"currentConverstaionCount", "-3", "takes numbers at least 0.0"},
      {"totalChatCount", "1.5", "is not a whole number"},
      {"totalChatCount", "", "is not a whole number"},
      {"selectedMemoryLength", "short2", "choose one of: 1 Short, 2 Medium, 3 Long"},
      {"selectedMemoryLength", "0", "choose one of: 1 Short, 2 Medium, 3 Long"},
      {"selectedMemoryLength", "4", "choose one of: 1 Short, 2 Medium, 3 Long"},
      {"mode", "loud", "choose one of: 1 chat (Voice), 2 chathistory (Text), 3 transcribe, 4 translate"},
      {"language", "Klingon", "33 Tamil"},
      {"selectedNSFWMode", "gpt", "choose one of: 1 mistral, 2 capybara"},
      {"agentGender", "other", "choose one of: 1 female, 2 male"},
      {"selectedBackgroundSound", "rain.mp3", "6 breath (Breath)"},
      {"userName", "", "\"userName\" cannot be empty"},
      {"userName", "   ", "\"userName\" cannot be empty"},
      {"agentName", "", "\"agentName\" cannot be empty"},
      {"agentName", "\u3000", "\"agentName\" cannot be empty or only white space"},
      {"agentName", " \u00A0\u2028\t", "\"agentName\" cannot be empty or only white space"},
      {"userName", "\u2003\u202F", "\"userName\" cannot be empty or only white space"},
      {"traits", std::string(151, 'a'), "holds at most 150 bytes of text; this has 151"},
      {"VelmoraStoryTheme", std::string(301, 'a'), "holds at most 300 bytes"},
      {"userSetting", std::string(1001, 'a'), "holds at most 1000 bytes"},
      {"lockPasscodeHash", "1234", "is set by switching the lock on in the app's settings"},
      {"lockPasskey", "{}", "`velmora prefs unset lockPasskey` removes a forgotten one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.text);
    CommandRun set = velmora.run({"prefs", "set", c.key, c.text});
    EXPECT_EQ(set.code, 2);
    EXPECT_NE(set.err.find(c.says), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("nothing was written"), std::string::npos) << set.err;
    // No row of this table succeeds, so any value found here was written by a refused set, even
    // where several rows use the same key.
    EXPECT_EQ(stored(c.key), std::nullopt);
  }
}

// A choice may be given as its raw value, its label in any case shown here, or its number in the
// list: for mode, "Voice" is stored as chat and "4" as translate. The last rows show that upper
// limits are included: 2 for modelTemperature, 0.5 for VelmoraStoryProb and 150 bytes for traits.
TEST_F(PrefsCommandTest, ChoicesAreTakenByNameOrNumberAndStoredAsTheirRawValue) {
  struct Case {
    std::string key;
    std::string text;
    PrefValue storedAs;
  } cases[] = {
      {"selectedMemoryLength", "short", std::int64_t{1}},  {"selectedMemoryLength", "Long", std::int64_t{3}},
      {"selectedMemoryLength", "2", std::int64_t{2}},      {"mode", "Voice", std::string("chat")},
      {"mode", "text", std::string("chathistory")},        {"mode", "4", std::string("translate")},
      {"language", "english", std::string("English")},     {"language", "3", std::string("TraditionChinese")},
      {"agentGender", "Male", std::string("male")},        {"selectedBackgroundSound", "Ocean", std::string("ocean-sounds.mp3")},
      {"selectedBackgroundSound", "coffee-bar.mp3", std::string("coffee-bar.mp3")},
      {"modelTemperature", "2", 2.0},                      {"VelmoraStoryProb", "0.5", 0.5},
      {"traits", std::string(150, 'a'), std::string(150, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.text);
    CommandRun set = velmora.run({"prefs", "set", c.key, c.text});
    ASSERT_EQ(set.code, 0) << set.err;
    // Rows that repeat a key also check replacement: selectedMemoryLength goes from 1 to 3 to 2 in
    // the same store.
    EXPECT_EQ(stored(c.key), c.storedAs);
  }
}

TEST_F(PrefsCommandTest, UnknownKeysAreRefusedWithTheNearestKnownOne) {
  struct Case {
    std::string key;
    std::string suggestion;  // "" when none is close
  } cases[] = {
      {"username", "userName"}, {"agentname", "agentName"}, {"voiceId", "voiceID"},
      {"modelTemprature", "modelTemperature"}, {"someNewKey", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // All three commands must refuse the key in the same way, including unset, because these keys
    // are neither known nor present in the store.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"prefs", "set", c.key, "Bob"},
                                                     std::vector<std::string>{"prefs", "get", c.key},
                                                     std::vector<std::string>{"prefs", "unset", c.key}}) {
      CommandRun run = velmora.run(command);
      // The trace names only the key, so the subcommand is added to tell which of the three runs
      // failed.
      EXPECT_EQ(run.code, 2) << command[1];
      EXPECT_NE(run.err.find("\"" + c.key + "\" is not a known key"), std::string::npos) << run.err;
      const std::string didYouMean = "did you mean \"" + c.suggestion + "\"?";
      // Comparing two bools covers both outcomes in one line: username must bring the hint
      // "userName", while for someNewKey the sought text has empty quotes and must be absent.
      EXPECT_EQ(run.err.find(didYouMean) != std::string::npos, !c.suggestion.empty()) << run.err;
    }
    EXPECT_EQ(stored(c.key), std::nullopt);
  }
}

TEST_F(PrefsCommandTest, GetShowsWhatAReaderSeesAndHidesTheOwnKey) {
  ASSERT_EQ(velmora.run({"prefs", "set", "myAPIKey", "sk-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP012345"}).code, 0);
  ASSERT_EQ(velmora.run({"prefs", "set", "userName", "Sam"}).code, 0);
  {
    // A value stored by another writer that names no case.
    auto store = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite"));
    // The surrounding braces close this store before the next command opens the same file.
    ASSERT_TRUE(store.ok());
    // Written directly because prefs set would take "voice" as the label of a choice and store
    // chat instead.
    ASSERT_TRUE(store.value()->setValue("mode", std::string("voice")).ok());
  }
  // A stored text that matches no case reads as the default, so get prints chathistory and not the
  // raw "voice".
  EXPECT_EQ(velmora.run({"prefs", "get", "mode"}).out, "chathistory\n");
  EXPECT_EQ(velmora.run({"prefs", "get", "myAPIKey"}).out, "sk-...2345\n");

  CommandRun list = velmora.run({"prefs", "list"});
  EXPECT_EQ(list.code, 0);
  // The "(default)" mark goes by whether a value is stored. Mode prints its fallback without the
  // mark because an entry exists, whereas agentName has none.
  for (const char* line : {"userName = Sam\n", "agentName = Velmora (default)\n", "myAPIKey = sk-...2345\n",
                           "mode = chathistory\n", "selectedBackgroundSound = breath (default)\n"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line;
  }
  // Looks for the middle of the key anywhere in the listing, not just on its own line.
  EXPECT_EQ(list.out.find("abcdefghijklmnop"), std::string::npos);
}

TEST_F(PrefsCommandTest, AKeyAnEarlierVersionStoredCanStillBeRemoved) {
  {
    auto store = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite"));
    ASSERT_TRUE(store.ok());
    // The store accepts a key that prefs set would refuse as unknown, which is how the test gets
    // one in.
    ASSERT_TRUE(store.value()->setValue("oldKey", std::string("x")).ok());
  }
  EXPECT_NE(velmora.run({"prefs", "list"}).out.find("oldKey = x\n"), std::string::npos);
  // An unknown key can be unset once it is stored; when it is not stored, the same command exits
  // with 2.
  EXPECT_EQ(velmora.run({"prefs", "unset", "oldKey"}).code, 0);
  EXPECT_EQ(stored("oldKey"), std::nullopt);
}

// A document past what one command-line argument may carry (128 KiB on
// Linux) goes in whole, byte for byte; a file that does not read, or a value
// set would refuse, writes nothing.
TEST_F(PrefsCommandTest, ImportWritesAFilesBytesAsSetWouldWriteThem) {
  // Each of the 4000 entries ends in a comma, and the last comma is then overwritten with the
  // closing bracket. The result is about 195,000 bytes, with multi-byte letters and a final
  // newline that must both survive.
  std::string document = "[";
  for (int i = 0; i < 4000; ++i) document += R"({"role":"user","content":"Grüße, line )" + std::to_string(i) + "\\n\"},";
  document.back() = ']';
  document += '\n';
  // Guards the premise of the test: a document that shrank below 131,072 bytes would no longer
  // show that import goes past the argument limit.
  ASSERT_GT(document.size(), std::size_t{128} << 10);
  const auto file = velmora.dataDir.file("saved.json");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(file, std::ios::binary) << document;

  CommandRun imported = velmora.run({"prefs", "import", "messagesWithVelmora", file.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(stored("messagesWithVelmora"), PrefValue(platform::Bytes{document}));
  // Bytes are printed as they are, with no newline added; the one at the end is the document's
  // own.
  EXPECT_EQ(velmora.run({"prefs", "get", "messagesWithVelmora"}).out, document);

  std::ofstream(velmora.dataDir.file("maybe.txt")) << "maybe";
  // Codes tell the causes apart: 1 when the path cannot be read, which includes a folder, and 2
  // when the key or the content is refused.
  const struct {
    std::string key;
    std::string file;
    int code;
    std::string says;
  } refused[] = {
      {"allowNSFW", velmora.dataDir.file("maybe.txt").string(), 2, "is not true or false"},
      {"userName", velmora.dataDir.file("missing.txt").string(), 1, "cannot read"},
      {"userName", velmora.dataDir.path().string(), 1, "cannot read"},
      {"userNmae", velmora.dataDir.file("maybe.txt").string(), 2, "userName"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.key + " " + c.file);
    CommandRun run = velmora.run({"prefs", "import", c.key, c.file});
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(stored(c.key), std::nullopt);
  }
}

// The per-character JSON documents go in as text, the form their readers
// decode: an imported reflection history can be undone from.
TEST_F(PrefsCommandTest, ImportWritesTheJsonDocumentsAsText) {
  const std::string history =
      R"([{"id":1,"at":5,"kind":"reflection","agentBefore":"shy","agentAfter":"warm","userBefore":"",)"
      R"("userAfter":"","milestone":""}])";
  const auto file = velmora.dataDir.file("history.json");
  std::ofstream(file, std::ios::binary) << history;
  // The same document serves all three keys, since what is compared is the stored form: a string
  // and not Bytes.
  for (const std::string key : {"reflectionsWithVelmora", "recallsWithVelmora", "characterWithEmma"}) {
    SCOPED_TRACE(key);
    CommandRun imported = velmora.run({"prefs", "import", key, file.string()});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(stored(key), PrefValue(history));
  }
  // Puts the store in the state the imported entry describes as its result, so that undoing id 1
  // has "warm" to turn back into "shy".
  ASSERT_EQ(velmora.run({"prefs", "set", "agentSummary", "warm"}).code, 0);
  CommandRun undone = velmora.run({"reflections", "undo", "1"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(stored("agentSummary"), PrefValue(std::string("shy")));
}

TEST(DataDirectory, AFolderTheProgramCreatesIsTheUsersAlone) {
  VelmoraRunner velmora;
  // The folder does not exist yet, so the command has to create it, and the permissions below are
  // its own choice.
  velmora.dataPath = velmora.dataDir.file("fresh");
  ASSERT_EQ(velmora.run({"prefs", "set", "myAPIKey", "secret"}).code, 0);
  // The mask keeps only the read, write and execute bits (0777), and of these exactly the owner's
  // (0700) may be set.
  EXPECT_EQ(std::filesystem::status(velmora.dataPath).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace velmora::app
