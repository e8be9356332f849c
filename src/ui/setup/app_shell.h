// The app shell: which root screen a browser session sees, and the local
// analytics log.
//
// Root: the lock screen while the lock is on and this session has not passed
// it; otherwise onboarding until "showMessengerView", then the conversation.
// Showing the conversation marks the session as passed, so switching the
// lock on later does not cover a conversation that is open in that session
// (a new browser session asks).
//
// Analytics: "configuring the client" opens (creating when missing) a file of
// JSON lines in the data directory; each time a page shows its content the
// event "app_open" is appended with its time. Nothing leaves the machine.
//
// rootScreen is pure. AnalyticsLog may be used from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/clock.h"
#include "platform/result.h"

namespace velmora::ui::setup {

enum class RootScreen { lock, onboarding, conversation };

// "lock", "onboarding", "conversation".
std::string_view rootScreenName(RootScreen screen);

struct RootChoice {
  RootScreen screen;
  bool passesLock;  // the session now counts as unlocked
};
RootChoice rootScreen(bool shouldLockApp, bool sessionUnlocked, bool showMessengerView);

class AnalyticsLog {
 public:
  // The file's name in the data directory.
  static constexpr std::string_view kFileName = "analytics.jsonl";

  // Opens the log for appending; an error when the file cannot be opened.
  static platform::Result<std::unique_ptr<AnalyticsLog>> open(const std::filesystem::path& dataDir,
                                                             const platform::Clock& clock);

  // Appends {"event":<name>,"time":<UTC, ISO 8601>} and a line break.
  platform::Status logEvent(std::string_view name);

 private:
  AnalyticsLog(std::filesystem::path file, const platform::Clock& clock) : file_(std::move(file)), clock_(clock) {}

  const std::filesystem::path file_;
  const platform::Clock& clock_;
  std::mutex mutex_;
};

// The event a page logs each time it shows its content.
inline constexpr std::string_view kAppOpenEvent = "app_open";

}  // namespace velmora::ui::setup
