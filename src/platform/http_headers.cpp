/*
 * Validates the text parts of an HTTP message before use and looks headers up by name, ignoring
 * ASCII case. checkRequest tests method, then timeout, then passes the headers to checkHeaders,
 * which toWire also applies to responses; the first failure is returned and ends the check. No
 * state is kept between calls.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace velmora::platform {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An HTTP token character: visible ASCII except the separators.
bool isTokenChar(char c) {
  static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7f && separators.find(c) == std::string_view::npos;
}

// A method goes on the request line as it is, so it must be a plain token.
bool isValidMethod(std::string_view method) {
  // Narrower than isTokenChar: "M-SEARCH" passes, "GET /" fails at the space.
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The first match wins when a name repeats. The pointer refers into `headers`, so it lasts only as
// long as that entry; null means absent.
const std::string* findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return &value;
  }
  return nullptr;
}

Status checkHeaders(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
      return Error::own("Invalid header name: it must be a non-empty token without separators");
    }
    // The explicit length 3 keeps the NUL in the set; without it the view would end before it. A
    // CR or LF let through could start another header line.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return Error::own("Invalid value of header \"" + name + "\": it holds a line break or NUL");
    }
  }
  return okStatus();
}

Status checkRequest(const HttpRequest& request) {
  if (!isValidMethod(request.method)) return Error::own("Invalid HTTP method");
  if (request.timeout.count() <= 0) return Error::own("Invalid HTTP timeout: it must be positive");
  return checkHeaders(request.headers);
}

}  // namespace velmora::platform
