#include "ui/setup/app_lock.h"

#include <algorithm>

#include "platform/secrets.h"
#include "platform/text.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"

namespace velmora::ui::setup {
namespace {

namespace keys = settings::keys;
constexpr std::size_t kTokenBytes = 32;

// Clears the "a check is running" flag when the check ends, however it ends.
class CheckingScope {
 public:
  // Does not set the flag: build it only after beginCheck has claimed the check, or it would
  // release another thread's claim.
  CheckingScope(std::mutex& mutex, bool& checking) : mutex_(mutex), checking_(checking) {}
  // Takes the mutex itself, so it must not be held here. The callers' return values from passed
  // and recordWrong are complete by then, with their locks released.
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

}  // namespace

AppLock::AppLock(platform::PreferenceStore& prefs, const platform::Clock& clock, platform::Log& log)
    : prefs_(prefs), clock_(clock), log_(log) {}

// Read from the store on each call, so a change of the preference takes effect at once.
bool AppLock::lockOn() const { return settings::readPreference(prefs_, keys::shouldLockApp); }

std::string AppLock::openSession() {
  std::string token = platform::randomToken(kTokenBytes);
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.lastSeen < b.second.lastSeen;
    });
    sessions_.erase(oldest);
  }
  sessions_.emplace(token, Session{false, ++sessionClock_});
  return token;
}

// Counts as a sighting and postpones eviction. The pointer is good only while mutex_ is held,
// since openSession may erase the entry.
AppLock::Session* AppLock::findSession(std::string_view token) {
  auto found = sessions_.find(token);
  if (found == sessions_.end()) return nullptr;
  found->second.lastSeen = ++sessionClock_;
  return &found->second;
}

// Chosen in const methods; knowsSession and isLocked therefore do not refresh lastSeen.
const AppLock::Session* AppLock::findSession(std::string_view token) const {
  auto found = sessions_.find(token);
  return found == sessions_.end() ? nullptr : &found->second;
}

bool AppLock::knowsSession(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return findSession(token) != nullptr;
}

bool AppLock::isLocked(std::string_view token) const {
  // With the lock off even an unknown token counts as not locked; with it on, an unknown token
  // counts as locked.
  if (!lockOn()) return false;
  std::lock_guard lock(mutex_);
  const Session* session = findSession(token);
  return session == nullptr || !session->passed;
}

void AppLock::passSession(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (Session* session = findSession(token)) session->passed = true;
}

platform::Status AppLock::enableWithPasscode(std::string_view token, std::string_view passcode) {
  if (!knowsSession(token) || isLocked(token)) return platform::Error::own("This session is locked");
  if (platform::text::characterCount(passcode) < kMinPasscodeCharacters || passcode.size() > kMaxPasscodeBytes) {
    return platform::Error::own("The passcode needs 4 to 128 characters");
  }
  auto hash = platform::hashPasscode(passcode);
  if (!hash) return hash.error();
  if (auto stored = prefs_.setValue(keys::lockPasscodeHash.name, hash.value()); !stored) return stored;
  {
    std::lock_guard lock(mutex_);
    if (Session* session = findSession(token)) session->passed = true;
    failures_ = 0;
    blockedUntil_.reset();
  }
  return prefs_.setValue(keys::shouldLockApp.name, true);
}

// Two failures give no wait, the third gives 30 seconds, the fourth 60, the ninth 1920, and the
// tenth would give 3840 but is capped at 3600. The loop stops at the cap, so a large count cannot
// overflow the wait.
std::chrono::seconds AppLock::waitAfter(std::size_t failures) const {
  if (failures < kFreeAttempts) return std::chrono::seconds(0);
  std::chrono::seconds wait = kFirstWait;
  for (std::size_t i = kFreeAttempts; i < failures && wait < kLongestWait; ++i) wait *= 2;
  return std::min(wait, kLongestWait);
}

UnlockAnswer AppLock::recordWrong() {
  std::lock_guard lock(mutex_);
  ++failures_;
  const std::chrono::seconds wait = waitAfter(failures_);
  if (wait.count() > 0) blockedUntil_ = clock_.now() + wait;
  return {UnlockAnswer::Kind::wrong, wait};
}

UnlockAnswer AppLock::unlockWithPasscode(std::string_view token, std::string_view passcode) {
  {
    std::lock_guard lock(mutex_);
    if (findSession(token) == nullptr) return {UnlockAnswer::Kind::unknownSession, {}};
    if (blockedUntil_ && clock_.now() < *blockedUntil_) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(*blockedUntil_ - clock_.now());
      return {UnlockAnswer::Kind::wait, left};
    }
    if (checking_) return {UnlockAnswer::Kind::busy, {}};
    checking_ = true;
  }
  CheckingScope scope(mutex_, checking_);
  const std::string hash = settings::readPreference(prefs_, keys::lockPasscodeHash);
  if (hash.empty()) return {UnlockAnswer::Kind::noPasscode, {}};
  if (passcode.size() > kMaxPasscodeBytes || !platform::passcodeMatches(hash, passcode)) {
    UnlockAnswer answer = recordWrong();
    log_.line("Unlock refused: wrong passcode");
    return answer;
  }
  std::lock_guard lock(mutex_);
  if (Session* session = findSession(token)) session->passed = true;
  failures_ = 0;
  blockedUntil_.reset();
  return {UnlockAnswer::Kind::unlocked, {}};
}

bool AppLock::hasPasscode() const { return !settings::readPreference(prefs_, keys::lockPasscodeHash).empty(); }

std::size_t AppLock::failedAttempts() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

}  // namespace velmora::ui::setup
