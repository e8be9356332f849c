/*
 * Exercises AppLock against an SQLite preference store in a temporary folder, a clock moved by
 * hand and a log kept in memory, so waits and expiries are checked without sleeping. The usual
 * path is to open a session, switch the lock on from it, then open a second session, which starts
 * locked and has to be unlocked by itself. The on switch and the passcode hash live in the
 * preferences, which the tests also read and write directly. Failed attempts and the wait they
 * cause are shared by the sessions of one lock.
 */
#include "ui/setup/app_lock.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/preference_store.h"
#include "settings/preference_keys.h"
#include "support/soft_authenticator.h"
#include "support/temp_dir.h"

namespace velmora::ui::setup {
namespace {

using Kind = UnlockAnswer::Kind;
using std::chrono::seconds;

// Member order matters: the store's file lies inside dir_, and lock_ is built from the store,
// clock and log. Members are destroyed in reverse, so the lock goes first and the folder last.
// GoogleTest builds a new fixture for each test, so no session or failure count carries over.
class AppLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  platform::ManualClock clock_{platform::TimePoint(seconds(1'700'000'000))};
  platform::CapturingLog log_;
  AppLock lock_{*prefs_, clock_, log_};
};

TEST_F(AppLockTest, SwitchingTheLockOnLeavesThisSessionOpenAndLocksNewOnes) {
  const std::string open = lock_.openSession();
  const std::string passed = lock_.openSession();
  lock_.passSession(passed);  // its conversation was shown while the lock was off
  EXPECT_FALSE(lock_.isLocked(open)) << "lock off";

  // Has to come after both sessions were opened: one was passed while the lock was off and the
  // other never was, and both must stay open.
  ASSERT_TRUE(lock_.enableWithPasscode(open, "2468").ok());
  EXPECT_TRUE(prefs_->boolValue("shouldLockApp", false));
  const std::string hash = prefs_->textValue("lockPasscodeHash", "");
  // The stored text is an encoded Argon2id hash whose prefix names the algorithm; the passcode
  // itself must not appear anywhere in it.
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_EQ(hash.find("2468"), std::string::npos);

  EXPECT_FALSE(lock_.isLocked(open));
  EXPECT_FALSE(lock_.isLocked(passed));
  const std::string fresh = lock_.openSession();
  EXPECT_TRUE(lock_.isLocked(fresh));
  // An id the lock never issued counts as locked, not as open.
  EXPECT_TRUE(lock_.isLocked("not-a-session"));
  EXPECT_FALSE(lock_.enableWithPasscode(fresh, "1357").ok()) << "a locked session cannot reset the passcode";

  const UnlockAnswer answer = lock_.unlockWithPasscode(fresh, "2468");
  EXPECT_EQ(answer.kind, Kind::unlocked);
  EXPECT_FALSE(lock_.isLocked(fresh));
  EXPECT_TRUE(lock_.isLocked(lock_.openSession())) << "unlocking is per session";
}

TEST_F(AppLockTest, PasscodesNeedFourToOneHundredTwentyEightCharacters) {
  const std::string session = lock_.openSession();
  // Three characters and 129 lie just outside the accepted range of 4 to 128; the third refusal
  // has a valid passcode but an unknown session.
  EXPECT_FALSE(lock_.enableWithPasscode(session, "123").ok());
  EXPECT_FALSE(lock_.enableWithPasscode(session, std::string(129, '1')).ok());
  EXPECT_FALSE(lock_.enableWithPasscode("unknown", "1234").ok());
  EXPECT_FALSE(prefs_->boolValue("shouldLockApp", false)) << "nothing was switched on";
  EXPECT_TRUE(lock_.enableWithPasscode(session, "\u4E2D\u6587\u5BC6\u7801").ok()) << "four wide characters";
}

TEST_F(AppLockTest, WrongPasscodesAreSlowedDownUntilARightOne) {
  const std::string owner = lock_.openSession();
  ASSERT_TRUE(lock_.enableWithPasscode(owner, "2468").ok());
  // The owner's session stays open after switching the lock on, so the wrong guesses need a
  // session opened afterwards.
  const std::string session = lock_.openSession();

  EXPECT_EQ(lock_.unlockWithPasscode(session, "0000").kind, Kind::wrong);
  // The first two failures cost no wait; the third starts one of 30 seconds.
  EXPECT_EQ(lock_.unlockWithPasscode(session, "1111").retryAfter, seconds(0));
  const UnlockAnswer third = lock_.unlockWithPasscode(session, "2222");
  EXPECT_EQ(third.kind, Kind::wrong);
  EXPECT_EQ(third.retryAfter, seconds(30));

  // Even the right passcode is not checked while the lock waits.
  UnlockAnswer blocked = lock_.unlockWithPasscode(session, "2468");
  EXPECT_EQ(blocked.kind, Kind::wait);
  EXPECT_EQ(blocked.retryAfter, seconds(30));
  EXPECT_EQ(lock_.unlockWithPasscode(lock_.openSession(), "2468").kind, Kind::wait) << "a new session waits too";
  clock_.advance(seconds(20));
  // 30 seconds minus the 20 that passed leaves 10, so the attempts refused in between did not
  // restart the wait.
  EXPECT_EQ(lock_.unlockWithPasscode(session, "2468").retryAfter, seconds(10));

  // Exactly 30 seconds have now passed and passcodes are checked again, so this wrong one counts
  // as the fourth failure and brings 60 seconds.
  clock_.advance(seconds(10));
  EXPECT_EQ(lock_.unlockWithPasscode(session, "3333").retryAfter, seconds(60)) << "the wait doubles";
  clock_.advance(seconds(60));
  // Four wrong passcodes were checked; the three attempts answered with a wait are not counted.
  EXPECT_EQ(lock_.failedAttempts(), 4u);
  EXPECT_EQ(lock_.unlockWithPasscode(session, "2468").kind, Kind::unlocked);
  // A right passcode clears the count for the whole lock, although it opens just the session that
  // gave it.
  EXPECT_EQ(lock_.failedAttempts(), 0u);
  EXPECT_TRUE(lock_.isLocked(lock_.openSession()));

  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("3333"), std::string::npos) << line;
}

TEST_F(AppLockTest, ALockSwitchedOnWithoutAPasscodeCannotBePassed) {
  // Written straight to the store after lock_ was built, so the lock has to consult the preference
  // when asked and cannot rely on a value read at construction.
  ASSERT_TRUE(prefs_->setValue("shouldLockApp", true).ok());
  const std::string fresh = lock_.openSession();
  EXPECT_TRUE(lock_.isLocked(fresh));
  EXPECT_EQ(lock_.unlockWithPasscode(fresh, "2468").kind, Kind::noPasscode);
  EXPECT_TRUE(lock_.isLocked(fresh));
  // No passcode exists here either, so this answer shows that the session is checked before the
  // passcode.
  EXPECT_EQ(lock_.unlockWithPasscode("unknown", "2468").kind, Kind::unknownSession);
}

TEST_F(AppLockTest, TheSessionSeenLongestAgoIsForgottenPastTheLimit) {
  const std::string first = lock_.openSession();
  const std::string second = lock_.openSession();
  // Starts at 2 because first and second already take two places; after the loop the lock holds
  // exactly kMaxSessions.
  for (std::size_t i = 2; i < AppLock::kMaxSessions; ++i) lock_.openSession();
  // Passing a session refreshes its place, which makes second the oldest, so the next session
  // opened pushes out second and not first.
  lock_.passSession(first);  // seen again
  lock_.openSession();
  EXPECT_TRUE(lock_.knowsSession(first));
  EXPECT_FALSE(lock_.knowsSession(second));
}

TEST_F(AppLockTest, APasskeyChallengeExpiresAfterTwoMinutes) {
  velmora::testing::SoftAuthenticator device;
  const PasskeySite site{"https://velmora.local:8443", "velmora.local"};
  const std::string session = lock_.openSession();
  // Builds a complete registration for the given challenge with the same session, device and site
  // each time, so the challenge is what decides between refusal and success.
  const auto register_ = [&](const std::string& challenge) {
    return lock_.enableWithPasskey(
        session, velmora::testing::webauthnClientData("webauthn.create", challenge, site.origin),
        velmora::testing::SoftAuthenticator::attestationObject(device.registrationData(site.rpId)), site);
  };
  const auto stale = lock_.passkeyChallenge(session);
  ASSERT_TRUE(stale.ok());
  // One second beyond the lifetime, so the challenge has expired whether or not the limit itself
  // still counts as valid.
  clock_.advance(AppLock::kChallengeLifetime + seconds(1));
  EXPECT_FALSE(register_(stale.value()).ok());
  // A refused registration leaves no unlock method behind.
  EXPECT_EQ(lock_.method(), "");

  const auto fresh = lock_.passkeyChallenge(session);
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(fresh.value(), stale.value());
  ASSERT_TRUE(register_(fresh.value()).ok());
  EXPECT_EQ(lock_.method(), "passkey");
  EXPECT_TRUE(prefs_->boolValue("shouldLockApp", false));
  EXPECT_FALSE(lock_.passkeyChallenge("unknown").ok());
}

}  // namespace
}  // namespace velmora::ui::setup
