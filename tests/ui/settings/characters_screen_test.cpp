// The Characters screen: which characters it lists, the confirmation before
// a switch, a switch away and back that finds every value again, and a new
// character made from a card under a name of its own.
#include "ui/settings/characters_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/character_switch.h"
#include "settings/preference_keys.h"
#include "support/character_values.h"
#include "support/temp_dir.h"
#include "ui/setup/character_template.h"

namespace velmora::ui::settings {
namespace {

using nlohmann::json;
using platform::PrefValue;

// Notes clearing and reloading in one shared list, so a test can check their order and that
// neither happened twice. The icon and voice effects are ignored because these tests do not look
// at them.
struct RecordingEffects final : SettingsEffects {
  void clearConversation() override { calls.push_back("clear"); }
  void reloadConversation() override { calls.push_back("reload"); }
  void switchAppIcon(bool) override {}
  void playVoiceSample(const std::string&, const std::string&) override {}
  std::vector<std::string> calls;
};

std::map<std::string, PrefValue> valuesOf(const std::string& who) { return velmora::testing::characterValuesOf(who); }

// Runs the screen over a real SQLite preference store in a temporary directory, so a refused
// intent can be checked against what is actually stored.
class CharactersScreenTest : public ::testing::Test {
 protected:
  // Each test starts with "Velmora" as the current character and "Tim" as the user; tests that
  // need more values add them.
  void SetUp() override {
    ASSERT_TRUE(prefs_->setValue("agentName", std::string("Velmora")).ok());
    ASSERT_TRUE(prefs_->setValue("userName", std::string("Tim")).ok());
  }
  platform::Status intent(std::string_view name, json args = json::object()) { return screen_.handle(name, args); }
  // A failed ASSERT leaves this helper but not the test that called it; the key in the message
  // tells which write failed.
  void setAll(const std::map<std::string, PrefValue>& values) {
    for (const auto& [key, value] : values) ASSERT_TRUE(prefs_->setValue(key, value).ok()) << key;
  }
  // Uses EXPECT so that one run lists all the keys that differ, not just the first.
  void expectAll(const std::map<std::string, PrefValue>& values) {
    for (const auto& [key, value] : values) EXPECT_EQ(prefs_->value(key), value) << key;
  }
  // A switch takes two intents: the first names the character and opens the question, the second
  // carries no name and acts on the question that is open.
  void switchTo(const std::string& name) {
    ASSERT_TRUE(intent("characters.requestSwitch", {{"name", name}}).ok()) << name;
    ASSERT_TRUE(intent("characters.switch").ok()) << name;
  }
  // Copies the complete store. Comparing two such copies catches a stray write or removal under
  // any key, including ones a test does not think of.
  std::map<std::string, std::optional<PrefValue>> everyValue() {
    std::map<std::string, std::optional<PrefValue>> all;
    for (const std::string& key : prefs_->keys().value()) all[key] = prefs_->value(key);
    return all;
  }

  // The order of these members matters: the store opens a file inside dir_, and the screen holds
  // on to the store and the effects. They are destroyed in reverse, so the screen goes first and
  // the directory last.
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  RecordingEffects effects_;
  // Stands in for the picture lookup. "Nobody" has no picture, which lets a test see a null in its
  // row.
  CharactersScreen screen_{*prefs_, effects_, [](std::string_view name) -> std::optional<std::string> {
                             if (name == "Nobody") return std::nullopt;
                             return "/pictures/" + std::string(name) + "?v=1";
                           }};
};

TEST_F(CharactersScreenTest, ListsThePresetsThenTheUsersOwnWithTheCurrentMarked) {
  // A character counts as saved because its key exists; an empty JSON object is enough to have it
  // listed.
  ASSERT_TRUE(prefs_->setValue(velmora::settings::savedCharacterKey("Zed"), std::string("{}")).ok());
  ASSERT_TRUE(prefs_->setValue(velmora::settings::savedCharacterKey("Emma"), std::string("{}")).ok());
  ASSERT_TRUE(prefs_->setValue("agentName", std::string("Nobody")).ok());

  const json rows = screen_.snapshot()["rows"];
  std::vector<std::string> names;
  for (const json& row : rows) names.push_back(row["name"]);
  // Nine presets, then the saved "Zed", then the current "Nobody" make eleven rows, so the last
  // one has index 10.
  EXPECT_EQ(names, (std::vector<std::string>{"Velmora", "Santiago", "Yuna", "William", "Emma", "Harry", "Arielle",
                                             "Alex", "Sage", "Zed", "Nobody"}))
      << "the cards' order; a saved preset is listed once, the current character although nothing is saved for it";
  for (const json& row : rows) {
    EXPECT_EQ(row["current"], row["name"] == "Nobody") << row;
    // A preset stays a preset when something is saved for it, as "Emma" shows here.
    EXPECT_EQ(row["preset"], row["name"] != "Nobody" && row["name"] != "Zed") << row;
  }
  EXPECT_EQ(rows[0]["picture"], "/pictures/Velmora?v=1");
  EXPECT_TRUE(rows[10]["picture"].is_null());
}

TEST_F(CharactersScreenTest, AskedSwitchNamesTheCharacterAndCancelChangesNothing) {
  const auto before = everyValue();
  ASSERT_TRUE(intent("characters.requestSwitch", {{"name", "Emma"}}).ok());
  const json confirm = screen_.snapshot()["confirmSwitch"];
  EXPECT_EQ(confirm["name"], "Emma");
  // The question must mention the name, but its wording is left open.
  EXPECT_NE(confirm["question"].get<std::string>().find("Emma"), std::string::npos);
  ASSERT_TRUE(intent("characters.cancelSwitch").ok());
  EXPECT_TRUE(screen_.snapshot()["confirmSwitch"].is_null());
  // Cancelling has closed the question, so the confirmation has nothing to act on.
  EXPECT_FALSE(intent("characters.switch").ok()) << "a switch needs its question first";
  EXPECT_EQ(everyValue(), before);
  EXPECT_TRUE(effects_.calls.empty());
}

TEST_F(CharactersScreenTest, RefusedSwitchesChangeNothing) {
  // Covers an unknown name, the current character, a name that is not a string, a missing name, a
  // switch nobody asked for and an unknown intent. The bare switch is refused only because no row
  // before it leaves a question open, which the loop checks after each one.
  const std::pair<std::string, json> refused[] = {
      {"characters.requestSwitch", {{"name", "Nobody Known"}}},
      {"characters.requestSwitch", {{"name", "Velmora"}}},  // the current one
      {"characters.requestSwitch", {{"name", 7}}},
      {"characters.requestSwitch", json::object()},
      {"characters.switch", json::object()},
      {"characters.unknown", json::object()},
  };
  const auto before = everyValue();
  for (const auto& [name, args] : refused) {
    EXPECT_FALSE(intent(name, args).ok()) << name << " " << args;
    EXPECT_TRUE(screen_.snapshot()["confirmSwitch"].is_null()) << name << " " << args;
  }
  EXPECT_EQ(everyValue(), before);
  EXPECT_TRUE(effects_.calls.empty());
}

TEST_F(CharactersScreenTest, SwitchAwayAndBackRestoresEveryValueAndReloadsTheConversation) {
  const auto velmora = valuesOf("Velmora");
  setAll(velmora);

  switchTo("Emma");
  EXPECT_EQ(prefs_->textValue("agentName", ""), "Emma");
  EXPECT_EQ(prefs_->textValue("userName", ""), "Tim") << "the user's name stays";
  EXPECT_EQ(prefs_->textValue("agentGender", ""), "female");
  // The fallback "none" comes back only when no text is stored, so this tells a missing summary
  // from an empty one.
  EXPECT_EQ(prefs_->textValue("agentSummary", "none"), "none") << "Emma has learned nothing yet";
  // The comparison is exact: one clear followed by one reload for the whole switch.
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"clear", "reload"}));
  const auto emma = valuesOf("Emma Rose");
  setAll(emma);

  // To one of the user's own and back: a name saved by an earlier switch.
  ASSERT_TRUE(prefs_->setValue(velmora::settings::savedCharacterKey("Mina"), std::string("{}")).ok());
  switchTo("Mina");
  EXPECT_EQ(prefs_->textValue("agentName", ""), "Mina");
  // Velmora's values have to survive two other characters being current in between, and Emma's
  // values written above must not leak into them.
  switchTo("Velmora");
  expectAll(velmora);
  // The same check for a character whose values changed after the first switch to it: what returns
  // is the later set.
  switchTo("Emma");
  expectAll(emma);
  EXPECT_EQ(prefs_->textValue("userName", ""), "Tim");
}

TEST_F(CharactersScreenTest, SwitchToACharacterGoneSinceTheQuestionIsRefused) {
  ASSERT_TRUE(prefs_->setValue(velmora::settings::savedCharacterKey("Mina"), std::string("{}")).ok());
  ASSERT_TRUE(intent("characters.requestSwitch", {{"name", "Mina"}}).ok());
  // The saved entry disappears while the question is open, so checking the name when it was asked
  // is not enough; the switch has to look again.
  ASSERT_TRUE(prefs_->remove(velmora::settings::savedCharacterKey("Mina")).ok());
  const auto before = everyValue();
  EXPECT_FALSE(intent("characters.switch").ok());
  EXPECT_EQ(everyValue(), before);
  // The refused switch also closes its question, so it cannot be confirmed a second time.
  EXPECT_TRUE(screen_.snapshot()["confirmSwitch"].is_null());
}

TEST_F(CharactersScreenTest, NewCharacterFromACardKeepsTheOneLeftAndStartsFromTheTemplate) {
  const auto velmora = valuesOf("Velmora");
  setAll(velmora);
  ASSERT_TRUE(intent("characters.newCharacter").ok());
  json step = screen_.snapshot()["newCharacter"];
  ASSERT_EQ(step["cards"].size(), 9u);
  EXPECT_EQ(step["currentIndex"], 0);
  EXPECT_EQ(step["name"], "Velmora") << "the front card's name, prefilled";

  // Emma's card, fourth in the carousel: the prefilled name follows it.
  ASSERT_TRUE(intent("characters.newIndexSettled", {{"index", 4}}).ok());
  step = screen_.snapshot()["newCharacter"];
  // Cards are counted from 0 in the same order as the list, so index 4 is Emma, after Velmora,
  // Santiago, Yuna and William.
  EXPECT_EQ(step["name"], "Emma");
  ASSERT_TRUE(intent("characters.newNameEdited", {{"text", "Emma Rose"}}).ok());
  // Moves to another card and later back, to show that a name the user typed is no longer replaced
  // by the card's name.
  ASSERT_TRUE(intent("characters.newIndexSettled", {{"index", 5}}).ok());
  EXPECT_EQ(screen_.snapshot()["newCharacter"]["name"], "Emma Rose") << "a typed name stays";
  // The template is taken from the card in front at the moment of creation, so Emma's card has to
  // be back before createNew.
  ASSERT_TRUE(intent("characters.newIndexSettled", {{"index", 4}}).ok());
  ASSERT_TRUE(intent("characters.createNew").ok());

  EXPECT_TRUE(screen_.snapshot()["newCharacter"].is_null());
  EXPECT_EQ(prefs_->textValue("agentName", ""), "Emma Rose");
  EXPECT_EQ(prefs_->textValue("userName", ""), "Tim") << "the user's name stays";
  const setup::TemplateProfile& emma = setup::templateProfile(setup::CharacterTemplate::emma);
  EXPECT_EQ(prefs_->textValue("traits", ""), emma.traits);
  EXPECT_EQ(prefs_->textValue("agentSetting", ""), emma.setting);
  EXPECT_EQ(prefs_->textValue("agentGender", ""), "female");
  EXPECT_EQ(prefs_->textValue("agentSummary", "none"), "none") << "the new one has learned nothing";
  // The key must be absent, not zero, for a reader to fall back to its default.
  EXPECT_FALSE(prefs_->value("currentImportanceSum")) << "read as its default again";
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"clear", "reload"}));

  const json rows = screen_.snapshot()["rows"];
  // Nine presets plus "Emma Rose". The card she was made from is still listed as Emma, a preset of
  // its own.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[9]["name"], "Emma Rose");
  EXPECT_EQ(rows[9]["current"], true);
  EXPECT_EQ(rows[9]["preset"], false);

  // Creating a character has to keep the one being left, exactly as a switch does; otherwise these
  // values would be lost.
  switchTo("Velmora");
  expectAll(velmora);
  switchTo("Emma Rose");
  EXPECT_EQ(prefs_->textValue("traits", ""), emma.traits) << "the new one is kept as well";
}

TEST_F(CharactersScreenTest, NewCharacterRefusesABlankOrUsedNameAndCancelChangesNothing) {
  setAll(valuesOf("Velmora"));
  ASSERT_TRUE(prefs_->setValue(velmora::settings::savedCharacterKey("Mina"), std::string("{}")).ok());
  const auto before = everyValue();
  // Each name is paired with its exact refusal. For "eMMA" the message names "Emma", the character
  // it collides with, not the text that was typed.
  const std::pair<std::string, std::string> refused[] = {
      {"Velmora", usedNameRefusal("Velmora")},  // the current one, and a preset
      {"Yuna", usedNameRefusal("Yuna")},        // a preset never met
      {"Mina", usedNameRefusal("Mina")},        // one of the user's own
      {"eMMA", usedNameRefusal("Emma")},        // the same picture file as Emma's
      {" \t", "The character's name cannot be empty or only white space."},
      {"", "The character's name cannot be empty or only white space."},
  };
  // Opened once for the whole loop: a refusal keeps the step open, so the next name can be typed
  // straight away.
  ASSERT_TRUE(intent("characters.newCharacter").ok());
  for (const auto& [name, why] : refused) {
    ASSERT_TRUE(intent("characters.newNameEdited", {{"text", name}}).ok());
    const platform::Status created = intent("characters.createNew");
    ASSERT_FALSE(created.ok()) << name;
    EXPECT_EQ(created.error().description, why) << name;
    EXPECT_EQ(screen_.snapshot()["newCharacter"]["name"], name) << "the step stays open";
    EXPECT_EQ(everyValue(), before) << name;
  }
  // A name that would have been accepted, so it is the cancel that prevents the character and not
  // a refusal.
  ASSERT_TRUE(intent("characters.newNameEdited", {{"text", "Someone New"}}).ok());
  ASSERT_TRUE(intent("characters.cancelNew").ok());
  EXPECT_TRUE(screen_.snapshot()["newCharacter"].is_null());
  EXPECT_FALSE(intent("characters.createNew").ok()) << "nothing is being made after Cancel";
  EXPECT_FALSE(intent("characters.newIndexSettled", {{"index", 1}}).ok());
  EXPECT_EQ(everyValue(), before);
  EXPECT_TRUE(effects_.calls.empty());
}

}  // namespace
}  // namespace velmora::ui::settings
