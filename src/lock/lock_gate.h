// LockGate: the app lock at the server's door. Every request passes through
// `check` before it is routed:
//   - a request without a known session cookie gets a new session (the
//     answer then sets the cookie `velmora_session`: HttpOnly,
//     SameSite=Strict, Path=/, Secure on TLS, no expiry);
//   - `/api/lock/...` is answered here (state; passcode unlock and enable;
//     passkey challenge, enable and unlock);
//   - while the session is locked, only the page's own files pass; every
//     other request, the WebSocket upgrade included, gets 401 and nothing
//     of the conversation;
//   - otherwise the request passes on with its session token.
//
// Passcodes travel only in POST bodies and are never logged or echoed.
// Checking a passcode hashes on purpose (tens of milliseconds); only one
// check runs at a time (AppLock), so it is done on the calling I/O thread.
//
// Threads: any; the AppLock guards itself. The lock must outlive the gate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lock/app_lock.h"
#include "platform/http_server.h"

namespace velmora::lock {

inline constexpr std::string_view kSessionCookie = "velmora_session";

// Whether the page at `hostName` (the Host header's name without its port,
// an IPv6 address in its brackets) is offered passkeys: only in a secure
// context (TLS, or a "localhost" name over plain HTTP) and never at an IP
// address, which browsers refuse as the relying party. A name of nothing
// but digits and dots, or of hexadecimal digits and colons, counts as an
// address ("cafe" too). No name is offered nothing.
bool passkeysOffered(std::string_view hostName, bool tls);

struct GateDecision {
  // Set when the gate answered the request itself; otherwise route it.
  std::optional<platform::ServerResponse> answer;
  std::string session;  // the request's session token
  // "Set-Cookie" value to add to whatever answers the request.
  std::optional<std::string> setCookie;
};

class LockGate {
 public:
  LockGate(AppLock& lock, bool secureCookies);

  // `isPageFile`: the target is one of the page's own files (the document,
  // its scripts, styles, fonts, icons, manifest and service worker), which
  // carry no conversation data and are served to a locked session so it can
  // show the lock screen.
  GateDecision check(const platform::ServerRequest& request, bool isPageFile);

  // The session token in a Cookie header, when it has the token's form.
  static std::optional<std::string> sessionFromCookies(const platform::HttpHeaders& headers);

 private:
  platform::ServerResponse lockApi(const platform::ServerRequest& request, const std::string& session);
  platform::ServerResponse passcodeApi(std::string_view action, const std::string& body, const std::string& session);
  platform::ServerResponse passkeyApi(std::string_view action, const platform::ServerRequest& request,
                                      const std::string& session);
  // The page's origin and host name, from the Host header the server's guard
  // has already checked.
  std::optional<PasskeySite> siteOf(const platform::ServerRequest& request) const;
  static platform::ServerResponse unlockAnswer(const UnlockAnswer& answer);
  std::string cookieFor(const std::string& session) const;

  AppLock& lock_;
  const bool secureCookies_;
};

}  // namespace velmora::lock
