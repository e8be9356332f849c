// EmbeddingData: one memory record — a text, its embedding vector, when the
// record was made and how important it is. The embedding client produces
// it; the memory stream stores lists of it.
//
// A plain value; copy freely between threads.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace velmora::services {

struct EmbeddingData {
  std::string context;
  std::vector<float> embedding;
  platform::TimePoint createdAt;
  float importance = 0;  // not clamped
};

// Stored documents give times as seconds since 2001-01-01 00:00:00 UTC (a
// JSON number); these convert that form to and from a time point.
inline constexpr std::chrono::seconds kReferenceDateSinceUnixEpoch{978307200};

inline double referenceSeconds(platform::TimePoint t) {
  const auto sinceUnix = std::chrono::duration<double>(t.time_since_epoch());
  return (sinceUnix - kReferenceDateSinceUnixEpoch).count();
}

inline platform::TimePoint fromReferenceSeconds(double seconds) {
  const auto sinceUnix = std::chrono::duration<double>(seconds) + kReferenceDateSinceUnixEpoch;
  return platform::TimePoint(std::chrono::round<platform::TimePoint::duration>(sinceUnix));
}

}  // namespace velmora::services
