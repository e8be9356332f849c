// AppLinks: the addresses the settings screens link to — the privacy policy,
// the terms of use, the store page (shared and reviewed), the maker's
// social profile, community and feedback form, the support e-mail and the
// guide to voice identifiers. They come from a configuration file; nothing is
// built in, and a screen hides every row whose destination is not set.
//
// The file is a JSON object with any of the keys "privacyPolicy",
// "termsOfUse", "storePage", "twitter", "discord", "feedbackForm",
// "voiceGuide" (http or https addresses) and "supportEmail" (an address).
// A missing file configures nothing.
//
// Plain values; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace velmora::ui::settings {

struct AppLinks {
  std::optional<std::string> privacyPolicy;
  std::optional<std::string> termsOfUse;
  std::optional<std::string> storePage;
  std::optional<std::string> twitter;
  std::optional<std::string> discord;
  std::optional<std::string> feedbackForm;
  std::optional<std::string> voiceGuide;
  std::optional<std::string> supportEmail;
};

// An error naming the first entry that is not text, not an http(s) address
// or not an e-mail address, or a file that is not a JSON object.
platform::Result<AppLinks> loadAppLinks(const std::filesystem::path& file);

// The address without its scheme, as a profile row shows it.
std::string withoutScheme(std::string_view address);

}  // namespace velmora::ui::settings
