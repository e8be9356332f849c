#include "store/stored_document.h"

#include <chrono>
#include <cstdio>
#include <ctime>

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

std::string freeSideKey(const platform::PreferenceStore& prefs, std::string_view key, platform::TimePoint now) {
  const std::string base = std::string(key) + ".corrupt." + utcStamp(now);
  std::string side = base;
  for (int n = 2; prefs.value(side).has_value(); ++n) side = base + "-" + std::to_string(n);
  return side;
}

platform::Status storeAside(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock,
                           std::string_view key, platform::PrefValue stored) {
  const std::string side = freeSideKey(prefs, key, clock.now());
  auto written = prefs.setValue(side, std::move(stored));
  if (!written) return written;
  log.line("Kept undecodable data of " + std::string(key) + " under " + side);
  return platform::okStatus();
}

}  // namespace

platform::Status keepAside(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock,
                           std::string_view key) {
  auto stored = prefs.value(key);
  if (!stored) return platform::okStatus();
  return storeAside(prefs, log, clock, key, std::move(*stored));
}

platform::Status keepUndecodableAside(platform::PreferenceStore& prefs, platform::Log& log,
                                      const platform::Clock& clock, std::string_view key,
                                      const DocumentCheck& decodes) {
  auto stored = prefs.value(key);
  if (!stored) return platform::okStatus();
  if (const auto* data = std::get_if<platform::Bytes>(&*stored); data && decodes(data->bytes)) {
    return platform::okStatus();
  }
  return storeAside(prefs, log, clock, key, std::move(*stored));
}

}  // namespace velmora::store
