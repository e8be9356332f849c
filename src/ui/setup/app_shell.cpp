/*
 * Picks the root screen from three flags and keeps the event log on disk. The choice is a pure
 * function whose result also tells the caller whether to count the session as unlocked; nothing is
 * stored for it here. The log opens its file once as a check and then reopens it for each event,
 * so no handle stays open in between.
 */
#include "ui/setup/app_shell.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velmora::ui::setup {
namespace {

std::string isoTime(platform::TimePoint time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  // Fills the caller's own buffer, which matters because logEvent formats the time before it takes
  // the mutex.
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

platform::Status appendLine(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  if (!out) return platform::Error::own("cannot open " + file.string());
  out << line << '\n';
  out.flush();
  if (!out) return platform::Error::own("cannot write " + file.string());
  return platform::okStatus();
}

}  // namespace

std::string_view rootScreenName(RootScreen screen) {
  switch (screen) {
    case RootScreen::lock: return "lock";
    case RootScreen::onboarding: return "onboarding";
    case RootScreen::conversation: return "conversation";
  }
  return "";
}

RootChoice rootScreen(bool shouldLockApp, bool sessionUnlocked, bool showMessengerView) {
  // The lock comes first: a locked session with showMessengerView set still gets the lock screen
  // and is not marked as passed.
  if (shouldLockApp && !sessionUnlocked) return {RootScreen::lock, false};
  if (showMessengerView) return {RootScreen::conversation, true};
  return {RootScreen::onboarding, false};
}

platform::Result<std::unique_ptr<AnalyticsLog>> AnalyticsLog::open(const std::filesystem::path& dataDir,
                                                                   const platform::Clock& clock) {
  std::filesystem::path file = dataDir / kFileName;
  std::ofstream probe(file, std::ios::app | std::ios::binary);
  if (!probe) return platform::Error::own("Cannot open the analytics log " + file.string());
  return std::unique_ptr<AnalyticsLog>(new AnalyticsLog(std::move(file), clock));
}

platform::Status AnalyticsLog::logEvent(std::string_view name) {
  const nlohmann::json line{{"event", name}, {"time", isoTime(clock_.now())}};
  // Held across open, write and flush, so lines from two threads do not mix.
  std::lock_guard lock(mutex_);
  return appendLine(file_, line.dump());
}

}  // namespace velmora::ui::setup
