/*
 * Tests the settings hub and the feedback page against a real links file and preference store in a
 * temporary directory. loadAppLinks either reads the file into AppLinks or fails, and the two view
 * functions leave a row empty when its link is not configured. Each test gets a new fixture, so
 * neither links nor preferences carry over.
 */
#include "ui/settings/settings_hub.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/preference_store.h"
#include "support/temp_dir.h"

namespace velmora::ui::settings {
namespace {

class SettingsHub : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before links() reads it. Opening it also empties an earlier file, which lets one test write
  // several in turn.
  void writeLinks(const std::string& json) { std::ofstream(dir_.path() / "links.json") << json; }
  platform::Result<AppLinks> links() { return loadAppLinks(dir_.path() / "links.json"); }

  // Must stay above prefs_. Members are built in this order and destroyed in reverse, so the
  // directory exists before the database is opened and outlasts it.
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
};

TEST_F(SettingsHub, VoiceSettingsRowOnlyForTheHighQualityServicesLanguages) {
  const std::pair<std::string, bool> cases[] = {{"English", true},          {"Thai", false},
                                                {"TraditionChinese", false}, {"Vietnamese", false},
                                                {"ClassicArabic", false},    {"German", true}};
  for (const auto& [language, shown] : cases) {
    // The hub reads the language from the store, so each case is written there first. The links
    // are left empty because this row does not need them.
    ASSERT_TRUE(prefs_->setValue("language", language).ok());
    EXPECT_EQ(viewSettingsHub(*prefs_, {}).voiceSettingsRow, shown) << language;
  }
}

TEST_F(SettingsHub, NothingIsLinkedUntilConfiguredAndTheVersionComesFromTheBuild) {
  const auto none = links();
  ASSERT_TRUE(none.ok()) << "no file configures nothing";
  const SettingsHubView hub = viewSettingsHub(*prefs_, none.value());
  EXPECT_FALSE(hub.privacyPolicy);
  EXPECT_FALSE(hub.termsOfUse);
  // Checked separately because the comparison below would also pass if both versions were empty.
  EXPECT_FALSE(hub.version.empty());
  EXPECT_EQ(hub.version, applicationVersion());
  const FeedbackView feedback = viewFeedback(none.value());
  EXPECT_FALSE(feedback.shareAddress || feedback.reviewAddress || feedback.twitter || feedback.discord ||
               feedback.email || feedback.feedbackForm);
}

TEST_F(SettingsHub, ConfiguredLinksFillTheirRows) {
  writeLinks(R"({"privacyPolicy":"https://example.org/privacy","storePage":"https://example.org/app",
                 "twitter":"https://social.example/maker","supportEmail":"help@example.org"})");
  const auto configured = links();
  ASSERT_TRUE(configured.ok()) << configured.error().description;
  EXPECT_EQ(viewSettingsHub(*prefs_, configured.value()).privacyPolicy, "https://example.org/privacy");
  const FeedbackView feedback = viewFeedback(configured.value());
  EXPECT_EQ(feedback.shareAddress, "https://example.org/app");
  ASSERT_TRUE(feedback.twitter);
  EXPECT_EQ(feedback.twitter->detail, "social.example/maker");
  ASSERT_TRUE(feedback.email);
  EXPECT_EQ(feedback.email->address, "mailto:help@example.org");
  EXPECT_EQ(feedback.email->detail, "help@example.org");
  EXPECT_FALSE(feedback.discord);
  EXPECT_FALSE(feedback.feedbackForm);
}

TEST_F(SettingsHub, LinksThatAreNotAddressesAreRefused) {
  // A single bad entry makes the whole load fail. The rows cover an array instead of an object, a
  // scheme other than a web address, a number, a mail address with a query, one without "@", and a
  // space inside a host. The script row needs its own raw string delimiter because its text
  // contains a bracket followed by a quote, which would end a plain one.
  const std::string bad[] = {
      R"([])",
      R"j({"privacyPolicy":"javascript:alert(1)"})j",
      R"({"termsOfUse":42})",
      R"({"supportEmail":"help@example.org?subject=x"})",
      R"({"supportEmail":"no-at-sign.example"})",
      R"({"discord":"https://exa mple.org"})",
  };
  for (const std::string& json : bad) {
    writeLinks(json);
    EXPECT_FALSE(links().ok()) << json;
  }
}

}  // namespace
}  // namespace velmora::ui::settings
