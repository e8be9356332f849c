/*
 * Checks the app lock through its sessions: who is let in, how long wrong passcodes must wait, and
 * which sessions are forgotten. Every test drives an AppLock over a real preference store in a
 * temporary directory and a clock that the test moves by hand, so waits and expiry need no
 * sleeping. A session is opened first, and its id then goes into each later call. The passcode
 * hash, the switch and the failed attempts live in the store, while sessions live only in the
 * AppLock object. Tests that build a second AppLock over the same store use that difference to
 * play a restart.
 */
#include "lock/app_lock.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/preference_store.h"
#include "settings/preference_keys.h"
#include "support/soft_authenticator.h"
#include "support/temp_dir.h"

namespace velmora::lock {
namespace {

using Kind = UnlockAnswer::Kind;
using std::chrono::seconds;

// lock_ is built from the store, the clock and the log, so it has to stay declared after them.
// Time stands still unless a test advances the clock.
class AppLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  platform::ManualClock clock_{platform::TimePoint(seconds(1'700'000'000))};
  platform::CapturingLog log_;
  AppLock lock_{*prefs_, clock_, log_};
};

// Switching on passes the session that did it, and a session passed earlier stays passed. Any
// other id is locked, including one that was never opened.
TEST_F(AppLockTest, SwitchingTheLockOnLeavesThisSessionOpenAndLocksNewOnes) {
  const std::string open = lock_.openSession();
  const std::string passed = lock_.openSession();
  lock_.passSession(passed);  // its conversation was shown while the lock was off
  EXPECT_FALSE(lock_.isLocked(open)) << "lock off";

  ASSERT_TRUE(lock_.enableWithPasscode(open, "2468").ok());
  EXPECT_TRUE(prefs_->boolValue("shouldLockApp", false));
  const std::string hash = prefs_->textValue("lockPasscodeHash", "");
  // The stored text is a salted Argon2id hash, and the passcode itself must not appear in it.
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_EQ(hash.find("2468"), std::string::npos);

  EXPECT_FALSE(lock_.isLocked(open));
  EXPECT_FALSE(lock_.isLocked(passed));
  const std::string fresh = lock_.openSession();
  EXPECT_TRUE(lock_.isLocked(fresh));
  EXPECT_TRUE(lock_.isLocked("not-a-session"));
  EXPECT_FALSE(lock_.enableWithPasscode(fresh, "1357").ok()) << "a locked session cannot reset the passcode";

  const UnlockAnswer answer = lock_.unlockWithPasscode(fresh, "2468");
  EXPECT_EQ(answer.kind, Kind::unlocked);
  EXPECT_FALSE(lock_.isLocked(fresh));
  EXPECT_TRUE(lock_.isLocked(lock_.openSession())) << "unlocking is per session";
}

// The lengths tried are just outside the limits, 3 and 129. A passcode of valid length is still
// refused when the session is unknown.
TEST_F(AppLockTest, PasscodesNeedFourToOneHundredTwentyEightCharacters) {
  const std::string session = lock_.openSession();
  EXPECT_FALSE(lock_.enableWithPasscode(session, "123").ok());
  EXPECT_FALSE(lock_.enableWithPasscode(session, std::string(129, '1')).ok());
  EXPECT_FALSE(lock_.enableWithPasscode("unknown", "1234").ok());
  EXPECT_FALSE(prefs_->boolValue("shouldLockApp", false)) << "nothing was switched on";
  EXPECT_TRUE(lock_.enableWithPasscode(session, "\u4E2D\u6587\u5BC6\u7801").ok()) << "four wide characters";
}

// The first two wrong passcodes cost nothing, the third starts a wait of 30 seconds and the fourth
// one of 60. The wait belongs to the lock and not to a session, so opening a new session does not
// get round it.
TEST_F(AppLockTest, WrongPasscodesAreSlowedDownUntilARightOne) {
  const std::string owner = lock_.openSession();
  ASSERT_TRUE(lock_.enableWithPasscode(owner, "2468").ok());
  const std::string session = lock_.openSession();

  EXPECT_EQ(lock_.unlockWithPasscode(session, "0000").kind, Kind::wrong);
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
  // 20 of the 30 seconds have passed, so 10 remain. Asking during the wait does not start it
  // again.
  EXPECT_EQ(lock_.unlockWithPasscode(session, "2468").retryAfter, seconds(10));

  clock_.advance(seconds(10));
  EXPECT_EQ(lock_.unlockWithPasscode(session, "3333").retryAfter, seconds(60)) << "the wait doubles";
  clock_.advance(seconds(60));
  // Four wrong passcodes were checked. The three tries made during the wait are not counted,
  // because they were turned away before any check.
  EXPECT_EQ(lock_.failedAttempts(), 4u);
  EXPECT_EQ(lock_.unlockWithPasscode(session, "2468").kind, Kind::unlocked);
  EXPECT_EQ(lock_.failedAttempts(), 0u);
  EXPECT_TRUE(lock_.isLocked(lock_.openSession()));

  // A mistyped passcode may be close to the right one, so it must not reach the log.
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("3333"), std::string::npos) << line;
}

// With the switch on but no hash stored, no passcode can fit and the session stays locked. An
// unknown id is reported as such first, before the missing passcode is noticed.
TEST_F(AppLockTest, ALockSwitchedOnWithoutAPasscodeCannotBePassed) {
  ASSERT_TRUE(prefs_->setValue("shouldLockApp", true).ok());
  const std::string fresh = lock_.openSession();
  EXPECT_TRUE(lock_.isLocked(fresh));
  EXPECT_EQ(lock_.unlockWithPasscode(fresh, "2468").kind, Kind::noPasscode);
  EXPECT_TRUE(lock_.isLocked(fresh));
  EXPECT_EQ(lock_.unlockWithPasscode("unknown", "2468").kind, Kind::unknownSession);
}

TEST_F(AppLockTest, TheSessionSeenLongestAgoIsForgottenPastTheLimit) {
  const std::string first = lock_.openSession();
  const std::string second = lock_.openSession();
  // Starts at 2 because two sessions are already open, so the loop fills the table exactly to
  // kMaxSessions without pushing one out.
  for (std::size_t i = 2; i < AppLock::kMaxSessions; ++i) lock_.openSession();
  // Asking for a challenge counts as being seen, which makes second the oldest. The clock is never
  // advanced here, so the order has to hold without the time changing.
  ASSERT_TRUE(lock_.passkeyChallenge(first).ok());  // seen again, still unpassed
  lock_.openSession();
  EXPECT_TRUE(lock_.knowsSession(first));
  EXPECT_FALSE(lock_.knowsSession(second));
}

// Unpassed sessions, which any request without a cookie opens, push out
// only one another: a flood of them leaves every passed session known and
// passed. Passed ones are bounded among themselves.
TEST_F(AppLockTest, AFloodOfNewSessionsNeverPushesOutAPassedOne) {
  const std::string owner = lock_.openSession();
  ASSERT_TRUE(lock_.enableWithPasscode(owner, "2468").ok());
  const std::string waiting = lock_.openSession();
  // Four times the limit, so every unpassed session opened earlier, waiting included, is pushed
  // out.
  for (std::size_t i = 0; i < 4 * AppLock::kMaxSessions; ++i) lock_.openSession();
  EXPECT_TRUE(lock_.knowsSession(owner));
  EXPECT_FALSE(lock_.isLocked(owner));
  EXPECT_FALSE(lock_.knowsSession(waiting)) << "unpassed ones still make room for each other";

  std::vector<std::string> passed;
  // These sessions fill the passed limit by themselves. Together with owner they are one too many,
  // and owner was seen longest ago.
  for (std::size_t i = 0; i < AppLock::kMaxPassedSessions; ++i) {
    passed.push_back(lock_.openSession());
    ASSERT_EQ(lock_.unlockWithPasscode(passed.back(), "2468").kind, Kind::unlocked);
  }
  EXPECT_FALSE(lock_.knowsSession(owner)) << "the passed session seen longest ago makes room";
  for (const std::string& session : passed) EXPECT_FALSE(lock_.isLocked(session));
}

// The wrong attempts and the wait they earned are stored: a lock built
// anew over the same store (the server restarted) goes on where it was.
TEST_F(AppLockTest, TheWaitForTheNextAttemptSurvivesARestart) {
  const std::string owner = lock_.openSession();
  ASSERT_TRUE(lock_.enableWithPasscode(owner, "2468").ok());
  const std::string session = lock_.openSession();
  // The third wrong passcode starts the 30-second wait. After 10 seconds the rebuilt lock must
  // therefore still ask for 20.
  for (const char* wrong : {"0000", "1111", "2222"}) lock_.unlockWithPasscode(session, wrong);
  clock_.advance(seconds(10));

  AppLock restarted(*prefs_, clock_, log_);
  EXPECT_EQ(restarted.failedAttempts(), 3u);
  const std::string fresh = restarted.openSession();
  const UnlockAnswer blocked = restarted.unlockWithPasscode(fresh, "2468");
  EXPECT_EQ(blocked.kind, Kind::wait);
  EXPECT_EQ(blocked.retryAfter, seconds(20));
  clock_.advance(seconds(20));
  EXPECT_EQ(restarted.unlockWithPasscode(fresh, "3333").retryAfter, seconds(60)) << "the count went on";

  // Set back by a day, the clock would make the stored wait a day long.
  clock_.advance(-std::chrono::hours(24));
  // The id came from another AppLock, so this one does not know it. The session is looked up
  // before the wait, which is why the answer is not wait.
  const UnlockAnswer afterClockChange = AppLock(*prefs_, clock_, log_).unlockWithPasscode(fresh, "2468");
  EXPECT_EQ(afterClockChange.kind, Kind::unknownSession) << "sessions are not stored";
  AppLock again(*prefs_, clock_, log_);
  // By the clock that was set back, the stored end lies a day and a minute ahead. The answer is
  // capped at kLongestWait, so a changed clock cannot shut the owner out for that long.
  EXPECT_EQ(again.unlockWithPasscode(again.openSession(), "2468").retryAfter, AppLock::kLongestWait);

  // 24 hours back and 25 forward leave the clock an hour after the last wrong passcode, well past
  // its wait of 60 seconds.
  clock_.advance(std::chrono::hours(25));
  AppLock later(*prefs_, clock_, log_);
  EXPECT_EQ(later.unlockWithPasscode(later.openSession(), "2468").kind, Kind::unlocked);
  // The fallback "none" is returned only if the key is gone, so an empty value left behind would
  // fail here.
  EXPECT_EQ(prefs_->textValue("lockRetries", "none"), "none") << "a right passcode clears what was stored";
  EXPECT_EQ(AppLock(*prefs_, clock_, log_).failedAttempts(), 0u);
}

TEST_F(AppLockTest, StoredRetriesThatDoNotReadAreIgnored) {
  // In the third text the count is readable and the time is not. A count of up to 4 is accepted
  // below, so the lock may keep the readable part, but no wait may come from any of these texts.
  for (const std::string stored : {"not json", R"({"failures":"3"})", R"({"failures":4,"blockedUntil":"soon"})",
                                   R"({"failures":-1})", "[]"}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(prefs_->setValue("lockRetries", stored).ok());
    AppLock lock(*prefs_, clock_, log_);
    EXPECT_LE(lock.failedAttempts(), 4u);
    ASSERT_TRUE(prefs_->setValue("shouldLockApp", true).ok());
    EXPECT_NE(lock.unlockWithPasscode(lock.openSession(), "2468").kind, Kind::wait);
  }
  // The time is the largest signed 64-bit number, so the remaining wait has to be limited without
  // overflowing. No passcode is set here either, which shows that the wait is answered before the
  // missing passcode.
  ASSERT_TRUE(prefs_->setValue("lockRetries", std::string(R"({"failures":9,"blockedUntil":9223372036854775807})")).ok());
  AppLock farFuture(*prefs_, clock_, log_);
  const UnlockAnswer blocked = farFuture.unlockWithPasscode(farFuture.openSession(), "2468");
  EXPECT_EQ(blocked.kind, Kind::wait);
  EXPECT_EQ(blocked.retryAfter, AppLock::kLongestWait) << "never longer than the longest wait";
}

TEST_F(AppLockTest, APasskeyChallengeExpiresAfterTwoMinutes) {
  velmora::testing::SoftAuthenticator device;
  const PasskeySite site{"https://velmora.local:8443", "velmora.local"};
  const std::string session = lock_.openSession();
  // Plays the browser's side of a registration. The client data carries the challenge and the full
  // origin with its port, while the device's data is made for the site's id, which is the host
  // name alone.
  const auto register_ = [&](const std::string& challenge) {
    return lock_.enableWithPasskey(
        session, velmora::testing::webauthnClientData("webauthn.create", challenge, site.origin),
        velmora::testing::SoftAuthenticator::attestationObject(device.registrationData(site.rpId)), site);
  };
  const auto stale = lock_.passkeyChallenge(session);
  ASSERT_TRUE(stale.ok());
  // One second past the lifetime is enough for an otherwise correct registration to be refused,
  // and the lock then still has no method.
  clock_.advance(AppLock::kChallengeLifetime + seconds(1));
  EXPECT_FALSE(register_(stale.value()).ok());
  EXPECT_EQ(lock_.method(), "");

  const auto fresh = lock_.passkeyChallenge(session);
  ASSERT_TRUE(fresh.ok());
  // Asking again must give a new challenge, since the expired one can no longer be answered.
  EXPECT_NE(fresh.value(), stale.value());
  ASSERT_TRUE(register_(fresh.value()).ok());
  EXPECT_EQ(lock_.method(), "passkey");
  EXPECT_TRUE(prefs_->boolValue("shouldLockApp", false));
  EXPECT_FALSE(lock_.passkeyChallenge("unknown").ok());
}

}  // namespace
}  // namespace velmora::lock
