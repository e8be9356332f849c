/*
 * Walks the onboarding screen from choosing a character to completing the user's details, sending
 * named JSON intents and reading back the snapshot and the preferences. The controller moves
 * through stages, and an intent that belongs to a later stage is refused until that stage is
 * reached. Choices are written to a real SQLite store in a temporary directory, some of them
 * before the final step.
 */
#include "ui/setup/onboarding_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

#include "support/page_contract.h"
#include "support/temp_dir.h"

namespace velmora::ui::setup {
namespace {

using nlohmann::json;

class OnboardingControllerTest : public ::testing::Test {
 protected:
  platform::Status intent(std::string_view name, json args = json::object()) { return onboarding_.handle(name, args); }

  // Built in this order and destroyed in reverse, so the store's file has its directory for as
  // long as the store is open, and the controller goes before the store it uses.
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  platform::CapturingLog log_;
  OnboardingController onboarding_{*prefs_, log_};
};

// Every onboarding intent the page may send (the contract's list) is one the
// screen knows; without its arguments it is at most refused for them.
TEST_F(OnboardingControllerTest, EveryOnboardingIntentOfTheContractIsKnown) {
  const auto names = velmora::testing::PageContract::instance().intentNames("OnboardingIntent");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    // One controller receives all the names in turn, so a refusal may come from missing arguments
    // or from the current stage. Both are accepted; only the text for an unknown name is not.
    const platform::Status handled = intent(name);
    if (!handled) {
      EXPECT_FALSE(handled.error().description.starts_with("Unknown intent")) << name;
    }
  }
}

TEST_F(OnboardingControllerTest, AFreshUserChoosesACharacterAndCompletes) {
  // The tag carries a region, and the language is still found from it: "pt-BR" gives Portuguese.
  ASSERT_TRUE(intent("onboarding.setDeviceLanguage", {{"languageTag", "pt-BR"}}).ok());
  EXPECT_EQ(onboarding_.snapshot()["language"], "Portuguese");
  ASSERT_TRUE(intent("onboarding.indexSettled", {{"index", 2}}).ok());
  // The voice is stored as soon as the card settles, before the character is confirmed.
  EXPECT_EQ(prefs_->textValue("voiceID", ""), "eVItLK1UvXctxuaRV2Oq");
  ASSERT_TRUE(intent("onboarding.confirmCharacter").ok());
  EXPECT_EQ(onboarding_.snapshot()["stage"], "userInformation");
  // Completion stays disabled on arrival because no name has been entered yet.
  EXPECT_EQ(onboarding_.snapshot()["completeEnabled"], false);
  ASSERT_TRUE(intent("onboarding.nameEdited", {{"text", "Sam"}}).ok());
  ASSERT_TRUE(intent("onboarding.showAvatar").ok());
  // The label depends on the role text: it offers to skip while that is empty and to confirm once
  // something has been typed.
  EXPECT_EQ(onboarding_.snapshot()["completeLabel"], "Skip");
  ASSERT_TRUE(intent("onboarding.roleSettingEdited", {{"text", "Her neighbour"}}).ok());
  EXPECT_EQ(onboarding_.snapshot()["completeLabel"], "Confirm");
  ASSERT_TRUE(intent("onboarding.complete").ok());

  EXPECT_TRUE(prefs_->boolValue("showMessengerView", false));
  EXPECT_EQ(prefs_->textValue("agentName", ""), "Yuna");
  EXPECT_EQ(prefs_->textValue("userName", ""), "Sam");
  EXPECT_EQ(prefs_->textValue("userSetting", ""), "Her neighbour");
  EXPECT_EQ(prefs_->textValue("language", ""), "Portuguese");
  EXPECT_EQ(prefs_->textValue("mode", ""), "chathistory") << "the mode the conversation opens in";
}

TEST_F(OnboardingControllerTest, MalformedIntentsChangeNothing) {
  // Besides wrong types and an unknown name, the rows hold a fractional index, which must be
  // refused and not truncated, arguments that are an array instead of an object, and intents that
  // come too early because the cards are still showing.
  const std::pair<std::string, json> bad[] = {
      {"onboarding.indexSettled", {{"index", "two"}}},
      {"onboarding.indexSettled", {{"index", 1.5}}},
      {"onboarding.tapCard", {{"index", 12}}},
      {"onboarding.nameEdited", {{"text", "Sam"}}},  // still on the cards
      {"onboarding.complete", json::object()},
      {"onboarding.setLanguage", {{"language", "English"}}},
      {"onboarding.fly", json::object()},
      {"onboarding.roleSettingEdited", json::array()},
  };
  for (const auto& [name, args] : bad) EXPECT_FALSE(onboarding_.handle(name, args).ok()) << name;
  // Nothing is stored by the fixture, so an empty store shows that no refused intent wrote
  // anything, and the unchanged stage shows that none moved the screen on.
  EXPECT_TRUE(prefs_->keys().value().empty());
  EXPECT_EQ(onboarding_.snapshot()["stage"], "chooseCharacter");
}

}  // namespace
}  // namespace velmora::ui::setup
