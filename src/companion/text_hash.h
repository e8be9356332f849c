// A small, stable 64-bit hash of text (FNV-1a followed by a final mix), for
// the companion's deterministic choices and the gateway's offline providers
// (hashed embedding features, completion ids, multipart boundaries). The
// value is the same on every platform and every run.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::companion {

inline std::uint64_t mixBits(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

inline std::uint64_t textHash(std::string_view text, std::uint64_t seed = 0) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ mixBits(seed);
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return mixBits(hash);
}

}  // namespace velmora::companion
