/*
 * Reads the configured link addresses from a JSON file and checks them before a screen gets them.
 * loadAppLinks returns either the filled AppLinks or the first error met, so one bad entry rejects
 * the whole file; absent keys leave their field empty and unknown keys are ignored. withoutScheme
 * only shortens an address for display.
 */
#include "ui/settings/app_links.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "services/request_checks.h"

namespace velmora::ui::settings {
namespace {

// One "@" between a non-empty local part and a domain with a dot, no
// spaces or control characters: enough to build a mailto: link from.
bool isEmailAddress(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = text.substr(at + 1);
  // The search for a dot comes first because front() and back() need a non-empty domain. "b.c"
  // passes; "b" and "b." do not.
  if (domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.') return false;
  for (const char c : text) {
    // Where char is signed, a byte above 0x7F would be negative and count as a control character;
    // the cast lets it through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '?' || c == '&' || c == '/' || c == ':') return false;
  }
  return true;
}

}  // namespace

platform::Result<AppLinks> loadAppLinks(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return AppLinks{};
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which is not an object, so broken
  // JSON and an empty file end in the error below.
  const auto json = nlohmann::json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return platform::Error::own("Links are not a JSON object: " + file.string());

  AppLinks links;
  // Pairs each key with the field it fills; the order decides which bad entry is reported first.
  const std::pair<const char*, std::optional<std::string>*> addresses[] = {
      {"privacyPolicy", &links.privacyPolicy}, {"termsOfUse", &links.termsOfUse},
      {"storePage", &links.storePage},         {"twitter", &links.twitter},
      {"discord", &links.discord},             {"feedbackForm", &links.feedbackForm},
      {"voiceGuide", &links.voiceGuide},
  };
  for (const auto& [name, target] : addresses) {
    const auto found = json.find(name);
    if (found == json.end()) continue;
    if (!found->is_string() || !services::isValidHttpAddress(found->get<std::string>())) {
      return platform::Error::own(std::string("Link \"") + name + "\" is not an http(s) address");
    }
    *target = found->get<std::string>();
  }
  if (const auto email = json.find("supportEmail"); email != json.end()) {
    if (!email->is_string() || !isEmailAddress(email->get<std::string>())) {
      return platform::Error::own("Link \"supportEmail\" is not an e-mail address");
    }
    links.supportEmail = email->get<std::string>();
  }
  return links;
}

std::string withoutScheme(std::string_view address) {
  // In an https address the match is at index 5, so the text from index 8 on remains.
  const std::size_t scheme = address.find("://");
  return std::string(scheme == std::string_view::npos ? address : address.substr(scheme + 3));
}

}  // namespace velmora::ui::settings
