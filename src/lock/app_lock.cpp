/*
 * Tracks which sessions have passed the app's lock, checks passcodes and passkeys, and makes
 * repeated wrong tries wait. Sessions live in memory, while the credential, the on switch and the
 * failure count are kept through prefs_. An unlock goes through beginCheck, holds checking_ by way
 * of a CheckingScope, compares the credential and, on a match or mismatch, ends in passed or
 * recordWrong; both ways of setting up a lock end in switchOn. mutex_ guards the sessions, the
 * failures and checking_, and is not held while preferences are read or written. findSession,
 * markPassed and forgetOldest expect their caller to hold it.
 */
#include "lock/app_lock.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/secrets.h"
#include "platform/text.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"

namespace velmora::lock {
namespace {

namespace keys = settings::keys;
using platform::webauthn::base64url;
using platform::webauthn::fromBase64url;

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kChallengeBytes = 32;

// Clears the "a check is running" flag when the check ends, however it ends.
class CheckingScope {
 public:
  // Does not set the flag itself: beginCheck has done so under the mutex. The destructor takes the
  // mutex, so a scope must not end while its thread holds it.
  CheckingScope(std::mutex& mutex, bool& checking) : mutex_(mutex), checking_(checking) {}
  ~CheckingScope() {
    std::lock_guard lock(mutex_);
    checking_ = false;
  }
  CheckingScope(const CheckingScope&) = delete;
  CheckingScope& operator=(const CheckingScope&) = delete;

 private:
  std::mutex& mutex_;
  bool& checking_;
};

// The key and id are raw bytes, so they are stored as base64url to fit in JSON. readPasskey is the
// counterpart, and the field names must stay the same in both.
std::string storedPasskey(const platform::webauthn::Credential& credential) {
  return nlohmann::json{{"id", base64url(credential.id)},
                        {"publicKey", base64url(credential.publicKey)},
                        {"signCount", credential.signCount}}
      .dump();
}

// With exceptions off, broken JSON parses to a value that is not an object, so damaged text gives
// nullopt just as missing fields do.
std::optional<platform::webauthn::Credential> readPasskey(const std::string& stored) {
  const auto json = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object() || !json.contains("id") || !json.contains("publicKey") || !json.contains("signCount") ||
      !json["id"].is_string() || !json["publicKey"].is_string() || !json["signCount"].is_number_unsigned()) {
    return std::nullopt;
  }
  auto id = fromBase64url(json["id"].get<std::string>());
  auto key = fromBase64url(json["publicKey"].get<std::string>());
  if (!id || !key) return std::nullopt;
  return platform::webauthn::Credential{id.value(), key.value(), json["signCount"].get<std::uint32_t>()};
}

}  // namespace

// Loads the stored failures at once, so restarting the app does not cancel a running wait.
AppLock::AppLock(platform::PreferenceStore& prefs, const platform::Clock& clock, platform::Log& log)
    : prefs_(prefs), clock_(clock), log_(log) {
  loadFailures();
}

bool AppLock::lockOn() const { return settings::readPreference(prefs_, keys::shouldLockApp); }

std::string AppLock::openSession() {
  std::string token = platform::randomToken(kTokenBytes);
  std::lock_guard lock(mutex_);
  // The limit counts only sessions that have not passed, so a flood of new ones pushes out others
  // like them and never an unlocked one. The subtraction relies on passedSessions_ matching the
  // sessions marked as passed.
  if (sessions_.size() - passedSessions_ >= kMaxSessions) forgetOldest(/*passed=*/false);
  sessions_.emplace(token, Session{false, ++sessionClock_, {}, {}});
  return token;
}

// Drops the session of the given kind with the lowest lastSeen and keeps passedSessions_ in step.
// Does nothing when there is no session of that kind.
void AppLock::forgetOldest(bool passed) {
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->second.passed != passed) continue;
    if (oldest == sessions_.end() || it->second.lastSeen < oldest->second.lastSeen) oldest = it;
  }
  if (oldest == sessions_.end()) return;
  if (passed) --passedSessions_;
  sessions_.erase(oldest);
}

// The way a session becomes passed, which keeps the counter right; a repeated call changes
// nothing. Room is made before the flag is set, so the session being marked cannot be the one
// dropped.
void AppLock::markPassed(Session& session) {
  if (session.passed) return;
  if (passedSessions_ >= kMaxPassedSessions) forgetOldest(/*passed=*/true);
  session.passed = true;
  ++passedSessions_;
}

// Looking a session up here also renews it. lastSeen is a running number, not a time, so the order
// of use does not depend on the clock.
AppLock::Session* AppLock::findSession(std::string_view token) {
  auto found = sessions_.find(token);
  if (found == sessions_.end()) return nullptr;
  found->second.lastSeen = ++sessionClock_;
  return &found->second;
}

// Leaves lastSeen alone, so questions such as isLocked do not keep a session from being dropped.
const AppLock::Session* AppLock::findSession(std::string_view token) const {
  auto found = sessions_.find(token);
  return found == sessions_.end() ? nullptr : &found->second;
}

bool AppLock::knowsSession(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return findSession(token) != nullptr;
}

// With the lock off no token is locked, not even an unknown one. With it on, an unknown token
// counts as locked.
bool AppLock::isLocked(std::string_view token) const {
  if (!lockOn()) return false;
  std::lock_guard lock(mutex_);
  const Session* session = findSession(token);
  return session == nullptr || !session->passed;
}

void AppLock::passSession(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (Session* session = findSession(token)) markPassed(*session);
}

// The switch alone is not enough: without a stored credential there is nothing to unlock with.
bool AppLock::isSet() const { return lockOn() && !method().empty(); }

// The passkey wins if both credentials are stored, which can happen when switchOn fails to remove
// the other one.
std::string AppLock::method() const {
  if (!settings::readPreference(prefs_, keys::lockPasskey).empty()) return "passkey";
  if (!settings::readPreference(prefs_, keys::lockPasscodeHash).empty()) return "passcode";
  return "";
}

// The order matters. The credential is stored before the switch is turned on, so a failed write
// cannot turn on a lock without a key, and the calling session is marked as passed first, so it
// does not lock itself out.
platform::Status AppLock::switchOn(std::string_view token, std::string_view storedKey,
                                   platform::PrefValue credential, std::string_view otherKey) {
  if (auto stored = prefs_.setValue(storedKey, std::move(credential)); !stored) return stored;
  if (auto removed = prefs_.remove(otherKey); !removed) return removed;
  {
    std::lock_guard lock(mutex_);
    if (Session* session = findSession(token)) markPassed(*session);
  }
  clearFailures();
  return prefs_.setValue(keys::shouldLockApp.name, true);
}

platform::Status AppLock::enableWithPasscode(std::string_view token, std::string_view passcode) {
  // Both checks are needed, because isLocked is false for unknown tokens while the lock is off.
  if (!knowsSession(token) || isLocked(token)) return platform::Error::own("This session is locked");
  // The minimum counts characters, so a short passcode is not let through for its multi-byte
  // letters; the maximum counts bytes, which bounds what gets hashed.
  if (platform::text::characterCount(passcode) < kMinPasscodeCharacters || passcode.size() > kMaxPasscodeBytes) {
    return platform::Error::own(std::string(kPasscodeRuleText));
  }
  auto hash = platform::hashPasscode(passcode);
  if (!hash) return hash.error();
  return switchOn(token, keys::lockPasscodeHash.name, hash.value(), keys::lockPasskey.name);
}

platform::Result<std::string> AppLock::passkeyChallenge(std::string_view token) {
  std::string challenge = base64url(platform::randomBytes(kChallengeBytes));
  std::lock_guard lock(mutex_);
  Session* session = findSession(token);
  if (session == nullptr) return platform::Error::own("Unknown session");
  // Each session has one pending challenge; asking again replaces the earlier one and restarts its
  // lifetime.
  session->challenge = challenge;
  session->challengeIssued = clock_.now();
  return challenge;
}

// Clears the challenge before looking at its age, so it can be used once at most, and an expired
// one is gone too. Empty means there is none to check against.
std::string AppLock::takeChallenge(std::string_view token) {
  std::lock_guard lock(mutex_);
  Session* session = findSession(token);
  if (session == nullptr) return "";
  std::string challenge = std::exchange(session->challenge, std::string());
  if (clock_.now() - session->challengeIssued > kChallengeLifetime) return "";
  return challenge;
}

std::string AppLock::passkeyId() const {
  const auto credential = readPasskey(settings::readPreference(prefs_, keys::lockPasskey));
  return credential ? base64url(credential->id) : std::string();
}

platform::Status AppLock::enableWithPasskey(std::string_view token, std::string_view clientDataJSON,
                                            std::string_view attestationObject, const PasskeySite& site) {
  if (!knowsSession(token) || isLocked(token)) return platform::Error::own("This session is locked");
  // The challenge is spent even if the registration then fails, so another try needs a new one.
  const std::string challenge = takeChallenge(token);
  if (challenge.empty()) return platform::Error::own("Ask for a challenge first");
  auto credential = platform::webauthn::verifyRegistration(clientDataJSON, attestationObject,
                                                           {challenge, site.origin, site.rpId});
  if (!credential) return credential.error();
  return switchOn(token, keys::lockPasskey.name, storedPasskey(credential.value()), keys::lockPasscodeHash.name);
}

// At kFreeAttempts failures the wait is kFirstWait, and each further failure doubles it: one more
// gives 2 times, three more 8 times, up to kLongestWait. The loop stops once the cap is reached,
// so a huge stored count neither overflows nor runs long.
std::chrono::seconds AppLock::waitAfter(std::size_t failures) const {
  if (failures < kFreeAttempts) return std::chrono::seconds(0);
  std::chrono::seconds wait = kFirstWait;
  for (std::size_t i = kFreeAttempts; i < failures && wait < kLongestWait; ++i) wait *= 2;
  return std::min(wait, kLongestWait);
}

UnlockAnswer AppLock::recordWrong() {
  std::size_t failures = 0;
  std::optional<platform::TimePoint> blockedUntil;
  std::chrono::seconds wait{0};
  {
    std::lock_guard lock(mutex_);
    failures = ++failures_;
    wait = waitAfter(failures_);
    if (wait.count() > 0) blockedUntil_ = clock_.now() + wait;
    // Copied under the mutex so that storeFailures can write a matching pair after it is released.
    blockedUntil = blockedUntil_;
  }
  storeFailures(failures, blockedUntil);
  return {UnlockAnswer::Kind::wrong, wait};
}

void AppLock::clearFailures() {
  {
    std::lock_guard lock(mutex_);
    // Spares a preference write on each ordinary unlock that had no failures before it.
    if (failures_ == 0 && !blockedUntil_) return;
    failures_ = 0;
    blockedUntil_.reset();
  }
  if (auto removed = prefs_.remove(keys::lockRetries.name); !removed) {
    log_.line("Error: " + removed.error().description);
  }
}

void AppLock::storeFailures(std::size_t failures, std::optional<platform::TimePoint> blockedUntil) {
  // Stored as whole seconds since the clock's epoch, with 0 for no block; loadFailures reads 0 as
  // none.
  const std::int64_t until =
      blockedUntil ? std::chrono::duration_cast<std::chrono::seconds>(blockedUntil->time_since_epoch()).count() : 0;
  const std::string stored = nlohmann::json{{"failures", failures}, {"blockedUntil", until}}.dump();
  if (auto written = prefs_.setValue(keys::lockRetries.name, stored); !written) {
    log_.line("Error: " + written.error().description);
  }
}

void AppLock::loadFailures() {
  const auto json = nlohmann::json::parse(settings::readPreference(prefs_, keys::lockRetries), nullptr,
                                          /*allow_exceptions=*/false);
  if (!json.is_object() || !json.contains("failures") || !json["failures"].is_number_unsigned()) return;
  std::lock_guard lock(mutex_);
  // Kept even when the block is missing or already over, so the next wrong try continues from the
  // old count instead of starting with free attempts again.
  failures_ = json["failures"].get<std::size_t>();
  const auto found = json.find("blockedUntil");
  if (found == json.end() || !found->is_number_integer() || found->get<std::int64_t>() <= 0) return;
  // Counted in seconds, so no stored value overflows the clock's unit; a
  // clock set back since must not stretch the wait past its longest.
  const platform::TimePoint now = clock_.now();
  const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::int64_t until = found->get<std::int64_t>();
  // With 10 seconds left on the stored block, the new one ends 10 seconds from now; a time already
  // past sets none.
  if (until > nowSeconds) blockedUntil_ = now + std::min(std::chrono::seconds(until - nowSeconds), kLongestWait);
}

// nullopt means the check may go ahead and checking_ is now set, so the caller must create its
// CheckingScope straight away. An unknown session is refused first, and a running wait is reported
// before busy.
std::optional<UnlockAnswer> AppLock::beginCheck(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (findSession(token) == nullptr) return UnlockAnswer{UnlockAnswer::Kind::unknownSession, {}};
  if (blockedUntil_ && clock_.now() < *blockedUntil_) {
    return UnlockAnswer{UnlockAnswer::Kind::wait,
                        std::chrono::ceil<std::chrono::seconds>(*blockedUntil_ - clock_.now())};
  }
  if (checking_) return UnlockAnswer{UnlockAnswer::Kind::busy, {}};
  checking_ = true;
  return std::nullopt;
}

// Shared by both ways to unlock. The session may have been dropped while the check ran, hence the
// second lookup.
UnlockAnswer AppLock::passed(std::string_view token) {
  {
    std::lock_guard lock(mutex_);
    if (Session* session = findSession(token)) markPassed(*session);
  }
  clearFailures();
  return {UnlockAnswer::Kind::unlocked, {}};
}

UnlockAnswer AppLock::unlockWithPasscode(std::string_view token, std::string_view passcode) {
  if (auto refused = beginCheck(token)) return *refused;
  CheckingScope scope(mutex_, checking_);
  const std::string hash = settings::readPreference(prefs_, keys::lockPasscodeHash);
  if (hash.empty()) return {UnlockAnswer::Kind::noPasscode, {}};
  // An overlong passcode is not hashed but still counts as a wrong try. The comparison runs
  // without mutex_, while checking_ keeps a second check from starting.
  if (passcode.size() > kMaxPasscodeBytes || !platform::passcodeMatches(hash, passcode)) {
    log_.line("Unlock refused: wrong passcode");
    return recordWrong();
  }
  return passed(token);
}

UnlockAnswer AppLock::unlockWithPasskey(std::string_view token, const PasskeyAssertion& assertion,
                                        const PasskeySite& site) {
  // Taken before beginCheck, so the challenge is spent even when the answer is to wait or that a
  // check is running.
  const std::string challenge = takeChallenge(token);
  if (auto refused = beginCheck(token)) return *refused;
  CheckingScope scope(mutex_, checking_);
  auto credential = readPasskey(settings::readPreference(prefs_, keys::lockPasskey));
  if (!credential) return {UnlockAnswer::Kind::noPasscode, {}};
  // A missing or expired challenge is answered as wrong but does not add to the failures.
  if (challenge.empty()) return {UnlockAnswer::Kind::wrong, {}};
  auto counter = platform::webauthn::verifyAssertion(assertion.clientDataJSON, assertion.authenticatorData,
                                                     assertion.signature, *credential,
                                                     {challenge, site.origin, site.rpId});
  if (!counter) {
    log_.line("Unlock refused: " + counter.error().description);
    return recordWrong();
  }
  // Saves the new counter with the credential, because the next check loads it from there. A
  // failed save is only logged, and the unlock still goes through.
  credential->signCount = counter.value();
  if (auto stored = prefs_.setValue(keys::lockPasskey.name, storedPasskey(*credential)); !stored) {
    log_.line("Error: " + stored.error().description);
  }
  return passed(token);
}

std::size_t AppLock::failedAttempts() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

}  // namespace velmora::lock
