/*
 * Decides for each request whether the lock lets it through, and answers the lock's own endpoints
 * in JSON. `check` finds or opens the session named by the cookie, then sends paths under the lock
 * prefix to `lockApi` and refuses other requests of a locked session unless they are for page
 * files. The passcode and passkey handlers turn bodies into texts for AppLock and map its outcome
 * to an HTTP status. Sessions, challenges and retry counts live in the AppLock, so the gate itself
 * holds nothing between requests.
 */
#include "lock/lock_gate.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"

namespace velmora::lock {
namespace {

using nlohmann::json;
using Kind = UnlockAnswer::Kind;

constexpr std::string_view kLockApi = "/api/lock/";
constexpr std::size_t kTokenLength = 64;

platform::ServerResponse jsonAnswer(int status, const json& body) {
  return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, body.dump()};
}

platform::ServerResponse error(int status, std::string_view message) {
  return jsonAnswer(status, {{"error", message}});
}

// Without a '?' `find` gives npos and the whole target is kept; "/api/lock/state?x=1" becomes
// "/api/lock/state".
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Upper-case hex is refused too, so a token has just one accepted spelling.
bool isToken(std::string_view text) {
  return text.size() == kTokenLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The named texts of a JSON object body, base64url-decoded when asked;
// nullopt when one is missing, not text or not base64url.
std::optional<std::vector<std::string>> textsOf(const std::string& body, std::initializer_list<const char*> names,
                                                bool decode) {
  const auto read = platform::parseBoundedJson(body);
  if (!read || !read.value().is_object()) return std::nullopt;
  const json& parsed = read.value();
  std::vector<std::string> texts;
  // The texts come back in the order of `names`, and callers index them by that position.
  for (const char* name : names) {
    const auto found = parsed.find(name);
    if (found == parsed.end() || !found->is_string()) return std::nullopt;
    if (!decode) {
      texts.push_back(found->get<std::string>());
      continue;
    }
    auto bytes = platform::webauthn::fromBase64url(found->get<std::string>());
    if (!bytes) return std::nullopt;
    texts.push_back(std::move(bytes).value());
  }
  return texts;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); }

// Digits and dots, or hexadecimal digits and colons inside optional
// brackets: what the page took for an IP address.
bool looksLikeAddress(std::string_view lowered) {
  // An empty text counts as no match, because `std::all_of` alone would call "" or the inside of
  // "[]" an address.
  auto allOf = [](std::string_view text, auto allowed) {
    return !text.empty() && std::all_of(text.begin(), text.end(), allowed);
  };
  if (allOf(lowered, [](char c) { return isAsciiDigit(c) || c == '.'; })) return true;
  if (lowered.starts_with('[')) lowered.remove_prefix(1);
  if (lowered.ends_with(']')) lowered.remove_suffix(1);
  return allOf(lowered, [](char c) { return isHexDigit(c) || c == ':'; });
}

// The two limits come from AppLock's constants, but the sentence in `text` spells its numbers out,
// so a changed limit must be changed there as well.
json passcodeRule() {
  return {{"minCharacters", AppLock::kMinPasscodeCharacters},
          {"maxBytes", AppLock::kMaxPasscodeBytes},
          {"text", kPasscodeRuleText}};
}

}  // namespace

bool passkeysOffered(std::string_view hostName, bool tls) {
  if (hostName.empty()) return false;
  std::string lowered(hostName);
  // Host names ignore case, and the address test knows only lower-case hex digits: "[FE80::1]"
  // would slip past it unlowered.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // The leading dot matters: "app.localhost" qualifies, "notlocalhost" does not.
  const bool secureContext = tls || lowered == "localhost" || lowered.ends_with(".localhost");
  return secureContext && !looksLikeAddress(lowered);
}

LockGate::LockGate(AppLock& lock, bool secureCookies) : lock_(lock), secureCookies_(secureCookies) {}

std::optional<std::string> LockGate::sessionFromCookies(const platform::HttpHeaders& headers) {
  const std::string* cookies = platform::findHeader(headers, "Cookie");
  if (cookies == nullptr) return std::nullopt;
  std::string_view rest = *cookies;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    // `rest` moves on before any `continue`, so each turn consumes a pair and the loop ends. For
    // "a=1; velmora_session=…" the second pair starts with a space, which is stripped before the
    // name is compared.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.substr(0, equals) != kSessionCookie) continue;
    const std::string_view token = pair.substr(equals + 1);
    // A cookie of the right name but the wrong form is passed over, and a later one of the same
    // name can still be taken.
    if (isToken(token)) return std::string(token);
  }
  return std::nullopt;
}

std::string LockGate::cookieFor(const std::string& session) const {
  return std::string(kSessionCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict" +
         (secureCookies_ ? "; Secure" : "");
}

GateDecision LockGate::check(const platform::ServerRequest& request, bool isPageFile) {
  GateDecision decision;
  const auto presented = sessionFromCookies(request.headers);
  // A well-formed token the lock doesn't know, such as one from before a restart, is replaced by a
  // fresh one and never adopted, so a client cannot choose its own token.
  if (presented && lock_.knowsSession(*presented)) {
    decision.session = *presented;
  } else {
    decision.session = lock_.openSession();
    decision.setCookie = cookieFor(decision.session);
  }
  // Tested before the lock state, since a locked session must still reach the unlock endpoints. If
  // neither branch applies, `answer` stays empty and the caller routes the request.
  if (pathOf(request.target).starts_with(kLockApi)) {
    decision.answer = lockApi(request, decision.session);
  } else if (!isPageFile && lock_.isLocked(decision.session)) {
    decision.answer = error(401, "locked");
  }
  return decision;
}

platform::ServerResponse LockGate::lockApi(const platform::ServerRequest& request, const std::string& session) {
  // REQUIRES: the path starts with kLockApi, which `check` has tested; otherwise `substr` could
  // throw or cut the wrong part.
  const std::string_view action = pathOf(request.target).substr(kLockApi.size());
  if (action == "state" && request.method == "GET") {
    const std::string method = lock_.method();
    const auto site = siteOf(request);
    // A missing Host only turns `passkeys` false here; the state is still answered, whereas the
    // passkey endpoints refuse such a request.
    return jsonAnswer(200, {{"locked", lock_.isLocked(session)},
                            {"method", method.empty() ? json(nullptr) : json(method)},
                            {"reason", kLockReason},
                            {"passkeys", site && passkeysOffered(site->rpId, secureCookies_)},
                            {"passcode", passcodeRule()}});
  }
  if (request.method != "POST") return error(404, "not found");
  if (action == "unlock" || action == "enable") return passcodeApi(action, request.body, session);
  // 8 is the length of "passkey/", so "passkey/challenge" is handed on as "challenge".
  if (action.starts_with("passkey/")) return passkeyApi(action.substr(8), request, session);
  return error(404, "not found");
}

platform::ServerResponse LockGate::passcodeApi(std::string_view action, const std::string& body,
                                               const std::string& session) {
  const auto passcode = textsOf(body, {"passcode"}, /*decode=*/false);
  if (!passcode) return error(400, "the body must be {\"passcode\":\"…\"}");
  if (action == "enable") {
    if (auto enabled = lock_.enableWithPasscode(session, passcode->front()); !enabled) {
      // The error carries no status, so the lock is asked again: a session still locked gets 401,
      // and any other refusal, such as a passcode that is too short, gets 400.
      return error(lock_.isLocked(session) ? 401 : 400, enabled.error().description);
    }
    return jsonAnswer(200, {{"locked", false}});
  }
  // Whatever is not "enable" is treated as an unlock; `lockApi` passes on only those two actions.
  return unlockAnswer(lock_.unlockWithPasscode(session, passcode->front()));
}

platform::ServerResponse LockGate::passkeyApi(std::string_view action, const platform::ServerRequest& request,
                                              const std::string& session) {
  const auto site = siteOf(request);
  if (!site) return error(400, "no Host");
  if (action == "challenge") {
    auto challenge = lock_.passkeyChallenge(session);
    if (!challenge) return error(401, challenge.error().description);
    const std::string id = lock_.passkeyId();
    return jsonAnswer(200, {{"challenge", challenge.value()},
                            {"rpId", site->rpId},
                            {"credentialId", id.empty() ? json(nullptr) : json(id)}});
  }
  if (action == "enable") {
    const auto parts = textsOf(request.body, {"clientDataJSON", "attestationObject"}, /*decode=*/true);
    if (!parts) return error(400, "the body must hold clientDataJSON and attestationObject (base64url)");
    // `parts` holds decoded raw bytes in the order of the names above: client data first, then the
    // attestation.
    if (auto enabled = lock_.enableWithPasskey(session, (*parts)[0], (*parts)[1], *site); !enabled) {
      return error(lock_.isLocked(session) ? 401 : 400, enabled.error().description);
    }
    return jsonAnswer(200, {{"locked", false}});
  }
  if (action == "unlock") {
    const auto parts =
        textsOf(request.body, {"clientDataJSON", "authenticatorData", "signature"}, /*decode=*/true);
    if (!parts) return error(400, "the body must hold clientDataJSON, authenticatorData and signature (base64url)");
    // The braces fill PasskeyAssertion by position, so the names listed above must keep the order
    // of its fields.
    return unlockAnswer(lock_.unlockWithPasskey(session, {(*parts)[0], (*parts)[1], (*parts)[2]}, *site));
  }
  return error(404, "not found");
}

std::optional<PasskeySite> LockGate::siteOf(const platform::ServerRequest& request) const {
  const std::string* host = platform::findHeader(request.headers, "Host");
  if (host == nullptr || host->empty()) return std::nullopt;
  const std::size_t bracket = host->rfind(']');
  const std::size_t colon = host->rfind(':');
  // A colon marks a port only when it follows any closing bracket. "[::1]:8443" has ']' at 4 and
  // its last colon at 5, giving "[::1]"; in plain "[::1]" the last colon is at 2, so nothing is
  // cut.
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  // The origin keeps the port while the rpId drops it. The scheme follows `secureCookies_`, not
  // anything in the request.
  return PasskeySite{(secureCookies_ ? "https://" : "http://") + *host,
                                hasPort ? host->substr(0, colon) : *host};
}

platform::ServerResponse LockGate::unlockAnswer(const UnlockAnswer& answer) {
  switch (answer.kind) {
    case Kind::unlocked: return jsonAnswer(200, {{"unlocked", true}});
    // A `retryAfter` above zero tells the page that this wrong attempt has started a wait.
    case Kind::wrong: return jsonAnswer(403, {{"error", "wrong"}, {"retryAfter", answer.retryAfter.count()}});
    case Kind::wait: {
      platform::ServerResponse response =
          jsonAnswer(429, {{"error", "wait"}, {"retryAfter", answer.retryAfter.count()}});
      // The same seconds as in the body, repeated in the standard HTTP header.
      response.headers.emplace_back("Retry-After", std::to_string(answer.retryAfter.count()));
      return response;
    }
    case Kind::busy: return error(409, "busy");
    case Kind::noPasscode: return error(404, "no credential");
    case Kind::unknownSession: return error(401, "unknown session");
  }
  // Reached only if `kind` holds no listed value; without a `default` label, compilers can warn
  // when a new Kind is left unhandled.
  return error(500, "unlock");
}

}  // namespace velmora::lock
