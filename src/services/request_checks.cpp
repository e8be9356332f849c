/*
 * Decides by plain scanning whether an address or a header value may go into a request; both kinds
 * of check rest on isControl.
 */
#include "services/request_checks.h"

#include <algorithm>

namespace velmora::services {

namespace {

bool isControl(char c) {
  // Where char is signed, the non-ASCII bytes of UTF-8 text are negative and would count as below
  // 0x20 without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool isValidHttpAddress(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  if (std::ranges::any_of(url, [](char c) { return isControl(c) || c == ' '; })) return false;
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return !host.empty() && !host.starts_with(':');
}

bool isSafeHeaderValue(std::string_view value) { return std::ranges::none_of(value, isControl); }

bool areSafeHeaders(const platform::HttpHeaders& headers) {
  return std::ranges::all_of(headers, [](const auto& header) { return isSafeHeaderValue(header.second); });
}

}  // namespace velmora::services
