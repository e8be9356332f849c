// The settings hub and the feedback screen: which rows exist and where they
// lead. The hub offers "Voice Settings" only while the stored "language" is
// one the high-quality voice service speaks, shows the application's
// version, and links to the privacy policy and terms of use when they are
// configured. The feedback screen offers sharing and reviewing (both lead to
// the store page) and the contact rows whose destinations are configured;
// the section of the maker's other applications is not offered.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/preference_store.h"
#include "ui/settings/app_links.h"

namespace velmora::ui::settings {

// The application's version, from the build.
std::string_view applicationVersion();

struct SettingsHubView {
  bool voiceSettingsRow = false;
  std::string version;
  std::optional<std::string> privacyPolicy;
  std::optional<std::string> termsOfUse;
};
SettingsHubView viewSettingsHub(const platform::PreferenceStore& prefs, const AppLinks& links);

struct ContactRow {
  std::string address;  // what the link opens (a mailto: link for the e-mail row)
  std::string detail;   // the gray text beside the name; empty for rows without one
};

struct FeedbackView {
  std::optional<std::string> shareAddress;  // "Share with Friends"
  std::optional<std::string> reviewAddress;  // "Review This App"
  std::optional<ContactRow> twitter;         // "Twitter"
  std::optional<ContactRow> discord;         // "Join Discord"
  std::optional<ContactRow> email;           // "Gmail"
  std::optional<ContactRow> feedbackForm;    // "Help Velmora Improve"
};
FeedbackView viewFeedback(const AppLinks& links);

}  // namespace velmora::ui::settings
