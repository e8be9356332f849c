#include "store/stored_document.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace velmora::store {

namespace {

// "20240105T150405.123Z": sorts in time order and is unique to the
// millisecond; the caller adds a counter on the rare clash.
std::string utcStamp(platform::TimePoint t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

}  // namespace

constexpr std::string_view kSideKeyInfix = ".corrupt.";

platform::Status keepAside(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock,
                           std::string_view key, const platform::PrefValue& held) {
  const std::string base = std::string(key) + std::string(kSideKeyInfix) + utcStamp(clock.now());
  std::string side = base;
  // Written only where nothing is stored, so two writers keeping a copy in
  // the same millisecond take two keys.
  for (int n = 2;; ++n) {
    auto written = prefs.writeValueIfRevision(side, held, 0);
    if (!written) return written.error();
    if (written.value()) break;
    side = base + "-" + std::to_string(n);
  }
  log.line("Kept undecodable data of " + std::string(key) + " under " + side);
  return platform::okStatus();
}

bool isKeptAsideCopyOf(std::string_view candidate, std::string_view key) {
  return candidate.size() > key.size() + kSideKeyInfix.size() && candidate.starts_with(key) &&
         candidate.substr(key.size()).starts_with(kSideKeyInfix);
}

}  // namespace velmora::store
