// AppLock: the lock that stands in for the phone's biometric check. When
// switching the lock on the user registers a passkey of the device's
// platform authenticator (WebAuthn, where the browser offers one) or sets a
// passcode, of which only the salted slow hash is stored
// ("lockPasscodeHash"); one replaces the other. Each browser session has a random
// token (its cookie); a session passes the lock by the right passcode, or by
// showing the conversation while the lock was off, and stays passed until
// the server stops (tokens are not stored), so a new browser session asks
// again.
//
// A passkey ceremony answers a challenge the lock handed to that session
// (random, used once, valid for two minutes).
//
// Repeated wrong passcodes (and failed passkey checks) are slowed down: after kFreeAttempts wrong ones
// in a row each further wrong one makes the lock refuse every attempt for a
// wait that doubles, from 30 seconds up to an hour; a right one resets the
// count. The count and the wait are stored ("lockRetries") and read back at
// start, so restarting the server does not clear them (a wait read back is
// never longer than an hour, whatever the clock did meanwhile). One check
// runs at a time; an attempt while another is checked is refused without
// hashing, so attempts cannot pile up memory.
//
// Sessions that have passed the lock and those that have not are kept
// apart, each bounded: requests without a session open new unpassed ones
// and can push out only those (the one seen longest ago past
// kMaxSessions); a passed session goes only when kMaxPassedSessions others
// have passed since it was last seen.
//
// Threads: any; the lock guards itself. Checking and setting a passcode
// hash on purpose (tens of milliseconds, 64 MiB): call them off the main
// queue. Nothing here logs a passcode.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/result.h"
#include "platform/webauthn.h"

namespace velmora::lock {

// The lock screen's texts. The switch's label is the English key
// "FaceID to Unlock Velmora", which the page's localisation table renders
// as what this lock really is.
inline constexpr std::string_view kLockReason = "We need to unlock your data.";
inline constexpr std::string_view kLockSwitchLabel = "FaceID to Unlock Velmora";
// The passcode rule (AppLock::kMinPasscodeCharacters to kMaxPasscodeBytes)
// as the page shows it, and the refusal of a passcode that breaks it.
inline constexpr std::string_view kPasscodeRuleText = "The passcode needs 4 to 128 characters.";

struct UnlockAnswer {
  enum class Kind {
    unlocked,      // the session has passed
    wrong,         // not the passcode
    wait,          // too many wrong ones: try again after `retryAfter`
    busy,          // another attempt is being checked
    noPasscode,    // the lock has no passcode (it cannot be passed)
    unknownSession,
  };
  Kind kind = Kind::wrong;
  std::chrono::seconds retryAfter{0};  // for `wait`, and for `wrong` when the next attempt must wait
};

// Where a passkey ceremony takes place: the page's origin and the host name
// the credential is bound to.
struct PasskeySite {
  std::string origin;  // "https://velmora.local:8443"
  std::string rpId;    // "velmora.local"
};

struct PasskeyAssertion {
  std::string clientDataJSON;  // raw bytes, as the browser returned them
  std::string authenticatorData;
  std::string signature;
};

class AppLock {
 public:
  static constexpr std::chrono::seconds kChallengeLifetime{120};
  static constexpr std::size_t kFreeAttempts = 3;
  static constexpr std::chrono::seconds kFirstWait{30};
  static constexpr std::chrono::seconds kLongestWait{3600};
  static constexpr std::size_t kMaxSessions = 256;
  static constexpr std::size_t kMaxPassedSessions = 64;
  static constexpr std::size_t kMinPasscodeCharacters = 4;
  static constexpr std::size_t kMaxPasscodeBytes = 128;

  AppLock(platform::PreferenceStore& prefs, const platform::Clock& clock, platform::Log& log);

  // A new browser session; its token is 64 hex characters. The unpassed
  // session seen longest ago is forgotten past kMaxSessions.
  std::string openSession();
  bool knowsSession(std::string_view token) const;
  // The lock is on and this session (known or not) has not passed it.
  bool isLocked(std::string_view token) const;
  // The conversation was shown in this session: it stays open when the lock
  // is switched on later.
  void passSession(std::string_view token);

  // Switches the lock on with a new passcode, from a session that is not
  // locked (which stays open). An error for a locked or unknown session, or
  // a passcode shorter than 4 characters or longer than 128 bytes.
  platform::Status enableWithPasscode(std::string_view token, std::string_view passcode);
  // Which credential passes the lock: "passcode", "passkey" or "" (none).
  std::string method() const;
  // The lock is switched on and has a passcode or passkey that passes it.
  bool isSet() const;

  // A fresh challenge for this session's next passkey ceremony (base64url),
  // or an error for an unknown session.
  platform::Result<std::string> passkeyChallenge(std::string_view token);
  // The registered passkey's credential id (base64url), or "" when none.
  std::string passkeyId() const;
  // Switches the lock on with a newly registered passkey, from a session that
  // is not locked, answering that session's challenge.
  platform::Status enableWithPasskey(std::string_view token, std::string_view clientDataJSON,
                                     std::string_view attestationObject, const PasskeySite& site);
  UnlockAnswer unlockWithPasskey(std::string_view token, const PasskeyAssertion& assertion, const PasskeySite& site);

  UnlockAnswer unlockWithPasscode(std::string_view token, std::string_view passcode);

  // Wrong passcodes since the last right one.
  std::size_t failedAttempts() const;

 private:
  struct Session {
    bool passed = false;
    std::uint64_t lastSeen = 0;  // a counter, not a time
    std::string challenge;       // of the pending passkey ceremony
    platform::TimePoint challengeIssued;
  };

  // The session's pending challenge, taken (each is used once), or "" when
  // there is none or it is too old. REQUIRES: mutex_ not held.
  std::string takeChallenge(std::string_view token);
  // Claims the one check that may run; the answer when it cannot start.
  std::optional<UnlockAnswer> beginCheck(std::string_view token);
  // Records a passed check for the session and ends the check.
  UnlockAnswer passed(std::string_view token);
  // Marks the session passed, forgetting the passed one seen longest ago
  // past kMaxPassedSessions. REQUIRES: mutex_ held.
  void markPassed(Session& session);
  // Forgets the session seen longest ago among those passed (or not).
  // REQUIRES: mutex_ held.
  void forgetOldest(bool passed);
  // Clears the wrong attempts, here and in the store.
  void clearFailures();
  // Stores the count of wrong attempts and the end of their wait, for a
  // restart to read back.
  void storeFailures(std::size_t failures, std::optional<platform::TimePoint> blockedUntil);
  // Reads back what storeFailures kept.
  void loadFailures();
  // Stores the credential and switches the lock on for this session.
  platform::Status switchOn(std::string_view token, std::string_view storedKey, platform::PrefValue credential,
                            std::string_view otherKey);

  bool lockOn() const;
  // REQUIRES: mutex_ held.
  Session* findSession(std::string_view token);
  const Session* findSession(std::string_view token) const;
  std::chrono::seconds waitAfter(std::size_t failures) const;
  UnlockAnswer recordWrong();

  platform::PreferenceStore& prefs_;
  const platform::Clock& clock_;
  platform::Log& log_;

  mutable std::mutex mutex_;
  std::map<std::string, Session, std::less<>> sessions_;  // guarded by mutex_
  std::size_t passedSessions_ = 0;                         // of sessions_; guarded by mutex_
  std::uint64_t sessionClock_ = 0;                         // guarded by mutex_
  std::size_t failures_ = 0;                               // guarded by mutex_
  std::optional<platform::TimePoint> blockedUntil_;        // guarded by mutex_
  bool checking_ = false;                                  // guarded by mutex_
};

}  // namespace velmora::lock
