/*
 * Settles which lock session an HTTP request belongs to and whether the gate answers it itself.
 * check() takes the session from the cookies or opens a new one, then hands lock API paths to
 * lockApi() and refuses other requests of a locked session unless they ask for a page file.
 * Sessions, passcode and lock state live in the AppLock; the gate holds just a reference to it and
 * the cookie setting.
 */
#include "server/lock_gate.h"

#include <nlohmann/json.hpp>

namespace velmora::server {
namespace {

using nlohmann::json;
using Kind = ui::setup::UnlockAnswer::Kind;

constexpr std::string_view kLockApi = "/api/lock/";
constexpr std::size_t kTokenLength = 64;

platform::ServerResponse jsonAnswer(int status, const json& body) {
  return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, body.dump()};
}

platform::ServerResponse error(int status, std::string_view message) {
  return jsonAnswer(status, {{"error", message}});
}

// "/api/lock/state?x=1" gives "/api/lock/state". Without a '?', find() returns npos and substr()
// keeps the whole target.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Uppercase hex digits fail too, so a token has a single spelling.
bool isToken(std::string_view text) {
  return text.size() == kTokenLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The "passcode" text of a JSON body, or nullopt.
std::optional<std::string> passcodeOf(const std::string& body) {
  // With exceptions off, malformed text gives a discarded value. That is not an object, so it ends
  // as nullopt like a wrong shape does.
  const json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto found = parsed.find("passcode");
  if (found == parsed.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

LockGate::LockGate(ui::setup::AppLock& lock, bool secureCookies) : lock_(lock), secureCookies_(secureCookies) {}

// Returns the first session cookie whose value has a token's form; one with a malformed value is
// passed over and the search goes on. Form is all that is checked here: check() asks the lock
// whether it knows the session.
std::optional<std::string> LockGate::sessionFromCookies(const platform::HttpHeaders& headers) {
  const std::string* cookies = platform::findHeader(headers, "Cookie");
  if (cookies == nullptr) return std::nullopt;
  std::string_view rest = *cookies;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    // The last pair has no ';', so end is npos and end + 1 would wrap to 0: substr(0) would return
    // the same text and the loop would never end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.substr(0, equals) != kSessionCookie) continue;
    const std::string_view token = pair.substr(equals + 1);
    if (isToken(token)) return std::string(token);
  }
  return std::nullopt;
}

// With neither Max-Age nor Expires, the browser keeps the cookie for its own session. HttpOnly
// hides it from the page's scripts.
std::string LockGate::cookieFor(const std::string& session) const {
  return std::string(kSessionCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict" +
         (secureCookies_ ? "; Secure" : "");
}

// The session is settled first because both later branches need it. setCookie is filled just when
// a session was opened here, and an answer left unset means the gate does not stop the request.
GateDecision LockGate::check(const platform::ServerRequest& request, bool isPageFile) {
  GateDecision decision;
  const auto presented = sessionFromCookies(request.headers);
  if (presented && lock_.knowsSession(*presented)) {
    decision.session = *presented;
  } else {
    decision.session = lock_.openSession();
    decision.setCookie = cookieFor(decision.session);
  }
  // Tested before the lock state: otherwise a locked session would get 401 for the very request
  // that unlocks it.
  if (pathOf(request.target).starts_with(kLockApi)) {
    decision.answer = lockApi(request, decision.session);
  } else if (!isPageFile && lock_.isLocked(decision.session)) {
    decision.answer = error(401, "locked");
  }
  return decision;
}

platform::ServerResponse LockGate::lockApi(const platform::ServerRequest& request, const std::string& session) {
  // The target's path must start with kLockApi, as check() has ensured; substr() throws on a
  // shorter one.
  const std::string_view action = pathOf(request.target).substr(kLockApi.size());
  if (action == "state" && request.method == "GET") {
    return jsonAnswer(200, {{"locked", lock_.isLocked(session)},
                            {"method", lock_.hasPasscode() ? json("passcode") : json(nullptr)},
                            {"reason", ui::setup::kLockReason}});
  }
  // A known action with the wrong method ends here as well, such as a GET of "unlock" or a POST to
  // "state".
  if (request.method != "POST" || (action != "unlock" && action != "enable")) return error(404, "not found");
  const auto passcode = passcodeOf(request.body);
  if (!passcode) return error(400, "the body must be {\"passcode\":\"…\"}");

  if (action == "enable") {
    if (auto enabled = lock_.enableWithPasscode(session, *passcode); !enabled) {
      // The status follows the session's lock state after the refusal: 401 while it is locked, 400
      // when it is open and the request itself was refused.
      return error(lock_.isLocked(session) ? 401 : 400, enabled.error().description);
    }
    return jsonAnswer(200, {{"locked", false}});
  }
  const ui::setup::UnlockAnswer answer = lock_.unlockWithPasscode(session, *passcode);
  switch (answer.kind) {
    case Kind::unlocked: return jsonAnswer(200, {{"unlocked", true}});
    case Kind::wrong: return jsonAnswer(403, {{"error", "wrong"}, {"retryAfter", answer.retryAfter.count()}});
    case Kind::wait: {
      platform::ServerResponse response =
          jsonAnswer(429, {{"error", "wait"}, {"retryAfter", answer.retryAfter.count()}});
      response.headers.emplace_back("Retry-After", std::to_string(answer.retryAfter.count()));
      return response;
    }
    case Kind::busy: return error(409, "busy");
    case Kind::noPasscode: return error(404, "no passcode");
    case Kind::unknownSession: return error(401, "unknown session");
  }
  // Every case above returns, so this is reached just for a kind outside those listed.
  return error(500, "unlock");
}

}  // namespace velmora::server
