/*
 * Computes which rows the hub and feedback screens show, from the stored language and the
 * configured links, and keeps nothing between calls. A link that is not configured stays empty in
 * the result, which is how its row disappears.
 */
#include "ui/settings/settings_hub.h"

#include "services/speech_voices.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION comes from the build"
#endif

namespace velmora::ui::settings {
namespace {

// No address means no row, while a row whose address is not to be shown still exists, with an
// empty detail.
std::optional<ContactRow> linkRow(const std::optional<std::string>& address, bool showAddress) {
  if (!address) return std::nullopt;
  return ContactRow{*address, showAddress ? withoutScheme(*address) : std::string()};
}

}  // namespace

std::string_view applicationVersion() { return VELMORA_VERSION; }

SettingsHubView viewSettingsHub(const platform::PreferenceStore& prefs, const AppLinks& links) {
  const auto language = velmora::settings::readPreference(prefs, velmora::settings::keys::language);
  return {
      .voiceSettingsRow = services::isElevenLabsLanguage(velmora::settings::rawValue(language)),
      .version = std::string(applicationVersion()),
      .privacyPolicy = links.privacyPolicy,
      .termsOfUse = links.termsOfUse,
  };
}

FeedbackView viewFeedback(const AppLinks& links) {
  FeedbackView view{
      .shareAddress = links.storePage,
      .reviewAddress = links.storePage,
      .twitter = linkRow(links.twitter, true),
      .discord = linkRow(links.discord, false),
      .email = std::nullopt,
      .feedbackForm = linkRow(links.feedbackForm, false),
  };
  // Built without linkRow because the link needs a mailto: prefix that the visible text leaves
  // out.
  if (links.supportEmail) view.email = ContactRow{"mailto:" + *links.supportEmail, *links.supportEmail};
  return view;
}

}  // namespace velmora::ui::settings
