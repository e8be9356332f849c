/*
 * Drives all the settings screens through one handle call that takes an intent name and JSON
 * arguments, then checks the outcome in the snapshot, the preference store, the log and the
 * recorded effects. The store is a real SQLite file in a temporary directory, so what is left on
 * disk can be examined too. Screen state carries over from one intent to the next within a test,
 * and order matters: a reset must be requested before it is confirmed, and a saved key must be
 * opened for editing before another is checked. Refused intents are expected to leave stored
 * values and effects as they were.
 */
#include "ui/settings/settings_screens.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/page_contract.h"
#include "support/temp_dir.h"
#include "ui/setup/onboarding_controller.h"

namespace velmora::ui::settings {
namespace {

using nlohmann::json;

// Turns each effect into a short string in call order, so one vector comparison checks which
// effects ran, with what arguments and in what sequence.
struct RecordingEffects final : SettingsEffects {
  void clearConversation() override { calls.push_back("clear"); }
  void reloadConversation() override { calls.push_back("reload"); }
  void switchAppIcon(bool alternate) override { calls.push_back(alternate ? "icon alternate" : "icon primary"); }
  void playVoiceSample(const std::string& voiceID, const std::string& gender) override {
    calls.push_back("sample " + voiceID + " " + gender);
  }
  std::vector<std::string> calls;
};

class SettingsScreensTest : public ::testing::Test {
 protected:
  platform::Status intent(std::string_view name, json args = json::object()) { return screens_.handle(name, args); }

  // The directory comes first so the store can open its file there, and the screens come last
  // because they are built from the members above and must be destroyed before them.
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  platform::ScriptedRandom random_{{0.0}};
  platform::CapturingLog log_;
  RecordingEffects effects_;
  // The links are left at their defaults, which is why the hub's privacyPolicy is expected to be
  // null.
  SettingsScreens screens_{*prefs_, random_, log_, effects_, AppLinks{}};
};

TEST_F(SettingsScreensTest, IntentsWriteTheirPreferencesAndTheStateShowsThem) {
  ASSERT_TRUE(intent("basic.setTemperature", {{"value", 0.25}}).ok());
  ASSERT_TRUE(intent("basic.setMemoryLength", {{"memoryLength", 3}}).ok());
  ASSERT_TRUE(intent("basic.setLanguage", {{"language", "Thai"}}).ok());
  EXPECT_DOUBLE_EQ(prefs_->doubleValue("modelTemperature", 0), 0.25);
  EXPECT_EQ(prefs_->intValue("selectedMemoryLength", 0), 3);

  const json state = screens_.snapshot();
  // 0.25 lies exactly halfway between two one-decimal values, and the text takes the even digit,
  // 0.2 and not 0.3. The rounding is for display alone: the store still holds 0.25.
  EXPECT_EQ(state["basic"]["temperatureText"], "0.2");
  EXPECT_EQ(state["basic"]["memoryLengthLabel"], "Long");
  EXPECT_EQ(state["basic"]["languages"].size(), 33u);
  EXPECT_EQ(state["hub"]["voiceSettingsRow"], false) << "Thai has no high-quality voice";
  EXPECT_TRUE(state["hub"]["privacyPolicy"].is_null());
}

// Both language pickers list what the server sends: the 33 stored values in
// the order the page listed them, under the names it showed for them.
TEST_F(SettingsScreensTest, BothLanguagePickersGetTheThirtyThreeLanguagesWithTheirNames) {
  // The order of this list is part of the check, because the JSON arrays are compared element by
  // element.
  const std::vector<std::string> values = {
      "English",    "Chinese",    "TraditionChinese", "Spanish", "French",   "Italian",   "German",
      "Japanese",   "Korean",     "Arabic",           "Portuguese", "Hindi", "Russian",   "Indonesian",
      "Turkish",    "Thai",       "Malay",            "Dutch",   "Swedish",  "Polish",    "Danish",
      "Finnish",    "Vietnamese", "Filipino",         "Ukrainian", "Greek",  "Czech",     "Romanian",
      "Bulgarian",  "Slovak",     "Croatian",         "ClassicArabic", "Tamil"};
  json expected = json::array();
  for (const std::string& value : values) {
    // Just two stored values differ from their labels. The stored spelling must stay as it is even
    // though the page shows another.
    const std::string label = value == "TraditionChinese" ? "Traditional Chinese"
                              : value == "ClassicArabic"  ? "Classical Arabic"
                                                          : value;
    expected.push_back({{"value", value}, {"label", label}});
  }
  EXPECT_EQ(screens_.snapshot()["basic"]["languages"], expected);
  // The onboarding screen is held to the same expected array, so a language added, renamed or
  // moved in one picker but not the other fails here.
  setup::OnboardingController onboarding(*prefs_, log_);
  EXPECT_EQ(onboarding.snapshot()["languages"], expected);
}

// Every settings intent the page may send (the contract's lists) is one the
// screens know; without its arguments it is at most refused for them.
TEST_F(SettingsScreensTest, EverySettingsIntentOfTheContractIsKnown) {
  for (const char* screen : {"HubIntent", "BasicIntent", "CharacterIntent", "VoiceIntent", "AdvancedIntent",
                             "FeedbackIntent"}) {
    const auto names = velmora::testing::PageContract::instance().intentNames(screen);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(names.empty()) << screen;
    for (const std::string& name : names) {
      // The intents run one after another on the same screens, so some may succeed and alter
      // state. That does not matter here, since a failure is judged by its text alone.
      const platform::Status handled = intent(name);
      if (!handled) {
        // This relies on the wording of the error: an unknown name is reported with a description
        // that starts with "Unknown intent", and a refusal for bad arguments must not start that
        // way.
        EXPECT_FALSE(handled.error().description.starts_with("Unknown intent")) << name;
      }
    }
  }
}

TEST_F(SettingsScreensTest, MalformedOrUnknownIntentsChangeNothing) {
  // The rows mix wrong types, missing or out-of-range values, choices that are not offered, an
  // overlong text and an unknown name with intents sent at the wrong moment, such as confirming a
  // reset nobody requested or editing a theme while not in editing.
  const std::pair<std::string, json> bad[] = {
      {"basic.setTemperature", {{"value", "hot"}}},
      {"basic.setTemperature", {{"value", 9}}},
      {"basic.setTemperature", json::object()},
      {"basic.setMemoryLength", {{"memoryLength", 4}}},
      {"basic.setMode", {{"mode", "translate"}}},
      {"basic.setLanguage", {{"language", "Klingon"}}},
      {"basic.setSoundType", {{"value", std::string(2000, 'x')}}},
      {"basic.explode", json::object()},
      {"character.beginEdit", {{"section", "name"}}},
      {"character.confirmReset", json::object()},
      {"voice.selectVoice", {{"voiceID", "nobody"}}},
      {"advanced.themeEdited", {{"text", "not editing"}}},
  };
  for (const auto& [name, args] : bad) {
    EXPECT_FALSE(screens_.handle(name, args).ok()) << name << " " << args.dump().substr(0, 60);
  }
  // The fixture stores nothing itself, so a single key here would mean that a refused intent had
  // written it.
  EXPECT_TRUE(prefs_->keys().value().empty());
  EXPECT_TRUE(effects_.calls.empty());
}

TEST_F(SettingsScreensTest, TheKeyIsStoredOnceBySaveAndReachesThePageOnlyMasked) {
  // The key is 51 characters long: the prefix of 3 and 48 more. The mask expected below keeps the
  // first 10 and puts a star for each of the other 41, so the length still matches.
  const std::string key = "sk-" + std::string(48, 'Q');
  EXPECT_TRUE(SettingsScreens::isSecretIntent("advanced.checkKey"));
  EXPECT_FALSE(intent("advanced.keyEdited", {{"text", key}}).ok()) << "keystrokes are not sent";

  // With no key stored, switching this on opens the key prompt and leaves useMyKey off until a key
  // has passed.
  ASSERT_TRUE(intent("advanced.setUseMyKey", {{"on", true}}).ok());
  EXPECT_EQ(screens_.snapshot()["advanced"]["askingForKey"], true);
  EXPECT_EQ(screens_.snapshot()["advanced"]["useMyKey"], false);
  // A key that fails the check is still a handled intent: the call succeeds and the failure is
  // reported through checkedKeyInvalid.
  ASSERT_TRUE(intent("advanced.checkKey", {{"text", "sk-typo"}}).ok());
  EXPECT_TRUE(prefs_->keys().value().empty()) << "nothing is stored before a key passes";
  EXPECT_EQ(screens_.snapshot()["advanced"]["checkedKeyInvalid"], true);

  ASSERT_TRUE(intent("advanced.checkKey", {{"text", key}}).ok());
  EXPECT_EQ(prefs_->textValue("myAPIKey", ""), key);
  EXPECT_TRUE(prefs_->boolValue("apikeyValid", false));
  EXPECT_TRUE(prefs_->boolValue("useMyKey", false)) << "the Save that was asked for switches the key on";
  const json advanced = screens_.snapshot()["advanced"];
  EXPECT_EQ(advanced["maskedKey"], "sk-QQQQQQQ" + std::string(41, '*'));
  EXPECT_EQ(advanced["showAPIKeyValidAlert"], true);
  EXPECT_EQ(advanced["askingForKey"], false);
  // Searches the whole serialized snapshot, so the key cannot slip out through some other field.
  // The mask itself shows a run of only seven Qs and does not match.
  EXPECT_EQ(screens_.snapshot().dump().find(std::string(48, 'Q')), std::string::npos);
  // Stricter than the snapshot check: four Qs in a row already fail, so even the masked form may
  // not be logged.
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("QQQQ"), std::string::npos) << line;
  EXPECT_FALSE(intent("advanced.checkKey", {{"text", "x"}}).ok()) << "saved keys are edited after Edit";

  // A saved key is locked against checking until editKey reopens it, as the refusal just above
  // shows.
  ASSERT_TRUE(intent("advanced.dismissKeyAlert").ok());
  ASSERT_TRUE(intent("advanced.editKey").ok());
  // Empty text is handled like a failed check: it marks the key invalid in the state without
  // raising the success alert or overwriting the stored key.
  ASSERT_TRUE(intent("advanced.checkKey", {{"text", ""}}).ok());
  EXPECT_EQ(screens_.snapshot()["advanced"]["showAPIKeyValidAlert"], false) << "an empty Save claims nothing";
  EXPECT_EQ(screens_.snapshot()["advanced"]["checkedKeyInvalid"], true);
  EXPECT_EQ(screens_.snapshot()["advanced"]["apikeyValid"], false);
  EXPECT_EQ(prefs_->textValue("myAPIKey", ""), key) << "the key stored before is left as it was";
}

TEST_F(SettingsScreensTest, ResetRemovesTheStoredConversationAndMemoriesOfTheCurrentName) {
  ASSERT_TRUE(prefs_->setValue("agentName", std::string("Mia")).ok());
  // The character's name is the end of both keys, so a reset has to build them from the current
  // agentName.
  ASSERT_TRUE(prefs_->setValue("messagesWithMia", platform::Bytes{"[]"}).ok());
  ASSERT_TRUE(prefs_->setValue("memoriesWithMia", platform::Bytes{"[]"}).ok());
  // The user's summary is not part of the conversation and must survive the reset.
  ASSERT_TRUE(prefs_->setValue("userSummary", std::string("Kind")).ok());
  ASSERT_TRUE(intent("character.opened").ok());
  ASSERT_TRUE(intent("character.requestReset").ok());
  EXPECT_EQ(screens_.snapshot()["character"]["showingResetAlert"], true);
  ASSERT_TRUE(intent("character.confirmReset").ok());
  EXPECT_FALSE(prefs_->value("messagesWithMia"));
  EXPECT_FALSE(prefs_->value("memoriesWithMia"));
  EXPECT_EQ(prefs_->textValue("userSummary", ""), "Kind");
  // Clearing has to come before reloading, and the vector comparison fixes that order.
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"clear", "reload"}));
}

// The old conversation is readable nowhere after a reset: not in the
// preference file or its log (with the store still open), not in a copy
// kept aside, not in the console. Another character's stays whole.
TEST_F(SettingsScreensTest, ResetLeavesNoReadableTraceOfTheConversation) {
  const std::string phrase = "Zephyrine kept the lighthouse on Quillon Rock";
  // Builds a JSON array of 500 messages. Each element is 62 bytes, so a value comes to about 31 KB
  // and spreads over many database pages. The last comma is overwritten with the closing bracket.
  const auto conversation = [&](int version) {
    std::string text = "[";
    for (int i = 0; i < 500; ++i) text += R"({"content":")" + phrase + " " + std::to_string(version) + R"("},)";
    text.back() = ']';
    return platform::Bytes{text};
  };
  ASSERT_TRUE(prefs_->setValue("agentName", std::string("Mia")).ok());
  // Each write replaces the one before, so older versions could linger in freed pages or in the
  // write-ahead log. The reset has to deal with those as well as the current value.
  for (int version = 0; version < 3; ++version) {
    ASSERT_TRUE(prefs_->setValue("messagesWithMia", conversation(version)).ok());
  }
  ASSERT_TRUE(prefs_->setValue("memoriesWithMia", platform::Bytes{"[\"" + phrase + "\"]"}).ok());
  // Copies set aside carry a suffix after the character's key, here once with an extra "-2", and
  // the reset must find them by more than an exact key match.
  ASSERT_TRUE(prefs_->setValue("messagesWithMia.corrupt.20240105T150405.123Z", conversation(9)).ok());
  ASSERT_TRUE(prefs_->setValue("memoriesWithMia.corrupt.20240105T150405.123Z-2", conversation(8)).ok());
  // "Miak" begins with "Mia", so a reset that deleted everything starting with the bare key would
  // take this character's conversation too.
  ASSERT_TRUE(prefs_->setValue("messagesWithMiak", platform::Bytes{"[\"Miak's own\"]"}).ok());
  ASSERT_TRUE(prefs_->setValue("messagesWithMiak.corrupt.20240105T150405.123Z", platform::Bytes{"kept"}).ok());
  log_.line("You: " + phrase);

  ASSERT_TRUE(intent("character.opened").ok());
  ASSERT_TRUE(intent("character.requestReset").ok());
  ASSERT_TRUE(intent("character.confirmReset").ok());

  // agentSummary and fullStory were not set by this test, so they were written in the course of
  // the three intents above. Everything belonging to Mia is gone, and both of Miak's entries
  // remain.
  EXPECT_EQ(prefs_->keys().value(),
            (std::vector<std::string>{"agentName", "agentSummary", "fullStory", "messagesWithMiak",
                                      "messagesWithMiak.corrupt.20240105T150405.123Z"}));
  // The raw bytes are searched because deleting a row in SQLite can leave its content in the file,
  // where a look at the keys would not show it. Closing the store would normally remove the -wal
  // file, so this has to happen while it is open.
  for (const char* name : {"prefs.sqlite", "prefs.sqlite-wal"}) {
    EXPECT_EQ(testing::bytesOf(dir_.path() / name).find(phrase), std::string::npos) << name;
  }
  // The line seeded above must be gone, with one notice in its place that does not repeat the
  // conversation.
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"Reset Memory: the earlier console lines were erased with the conversation"});
}

// The page shows why a blank name cannot be applied, and applying it is
// refused with that reason: nothing is written and nothing is reset.
TEST_F(SettingsScreensTest, ABlankCharacterNameIsShownAsRefusedAndChangesNothing) {
  const std::string reason = "The character's name cannot be empty or only white space.";
  ASSERT_TRUE(intent("character.opened").ok());
  EXPECT_EQ(screens_.snapshot()["character"]["nameRefusal"], nullptr);
  // An ideographic space and a no-break space: both lie outside ASCII, so a check for ordinary
  // blanks alone would let this name through.
  ASSERT_TRUE(intent("character.nameEdited", {{"text", "\u3000\u00A0"}}).ok());
  EXPECT_EQ(screens_.snapshot()["character"]["nameRefusal"], reason);
  // The text differs from the stored name, yet a refused name does not count as a change.
  EXPECT_EQ(screens_.snapshot()["character"]["nameChanged"], false);
  const platform::Status applied = intent("character.applyNameChange");
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().description, reason);
  // The fallback equals the expected name, so this holds when no name has been stored at all.
  EXPECT_EQ(prefs_->textValue("agentName", "Velmora"), "Velmora");
  EXPECT_EQ(effects_.calls, std::vector<std::string>{});

  // A leading space is fine as long as something visible follows, and a valid edit clears the
  // earlier refusal.
  ASSERT_TRUE(intent("character.nameEdited", {{"text", " Mia"}}).ok());
  EXPECT_EQ(screens_.snapshot()["character"]["nameRefusal"], nullptr);
  ASSERT_TRUE(intent("character.applyNameChange").ok());
  EXPECT_EQ(prefs_->textValue("agentName", ""), " Mia") << "kept as typed";
}

TEST_F(SettingsScreensTest, OpeningAScreenStartsItsOwnStateAfresh) {
  ASSERT_TRUE(intent("voice.toggleMoreVoices").ok());
  EXPECT_EQ(screens_.snapshot()["voice"]["showPasteVoiceIdTextField"], true);
  ASSERT_TRUE(intent("voice.opened").ok());
  EXPECT_EQ(screens_.snapshot()["voice"]["showPasteVoiceIdTextField"], false);

  ASSERT_TRUE(intent("character.setLocale", {{"locale", "de-DE"}, {"timeZone", "UTC"}}).ok());
  // This edit is never applied, so opening the screen again must discard it and show the stored
  // name.
  ASSERT_TRUE(intent("character.nameEdited", {{"text", "Zed"}}).ok());
  ASSERT_TRUE(intent("character.opened").ok());
  EXPECT_EQ(screens_.snapshot()["character"]["changedAgentName"], "Velmora") << "the field shows the stored name";
  EXPECT_EQ(screens_.snapshot()["character"]["nameChanged"], false);

  ASSERT_TRUE(intent("voice.selectVoice", {{"voiceID", "eVItLK1UvXctxuaRV2Oq"}}).ok());
  ASSERT_TRUE(intent("advanced.toggleAppIcon").ok());
  // Choosing a voice plays its sample with the character's gender. The first icon toggle goes to
  // the alternate icon and is remembered in hasChangedIcon.
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"sample eVItLK1UvXctxuaRV2Oq female", "icon alternate"}));
  EXPECT_TRUE(prefs_->boolValue("hasChangedIcon", false));
}

}  // namespace
}  // namespace velmora::ui::settings
