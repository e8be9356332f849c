// Pictures as the app stores them: a JPEG or PNG photo decoded into pixels
// (libjpeg, libpng) and pixels encoded as a fresh JPEG (TurboJPEG) or PNG, so
// nothing a peer uploaded is ever stored as it came.
//
// Decoding is bounded before and while it runs: the sizes in the file's
// header are checked before any pixel memory is taken, and a JPEG's scans and
// the time any decode takes are watched as it runs, so a small hostile file
// (a header claiming a huge picture, a progressive JPEG of thousands of
// scans, a PNG whose compressed data inflates far past its rows) is refused
// instead of holding a thread or the memory.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::platform::image {

// Error codes of decode().
inline constexpr int kNotAnImage = 1;   // neither JPEG nor PNG, damaged or cut short
inline constexpr int kTooLarge = 2;     // more pixels or a longer side than the limits
inline constexpr int kTooMuchWork = 3;  // more scans or a longer decode than the limits

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

struct DecodeLimits {
  std::uint64_t maxPixels = 40'000'000;
  int maxSide = 16'384;  // pixels, either side
  // A progressive JPEG from a camera or a browser has about a dozen scans;
  // each scan costs a pass over the whole picture.
  int maxScans = 100;
  // Wall time of one decode, checked once per row (of blocks, for a JPEG)
  // and, for a PNG, per few kilobytes read.
  std::chrono::milliseconds maxTime{std::chrono::seconds(5)};
};

// The pixels of a JPEG or PNG file; transparent parts are laid over black.
// Errors carry kNotAnImage, kTooLarge or kTooMuchWork as code, domain
// "image", and a description for the user.
Result<Pixels> decode(std::string_view bytes, DecodeLimits limits = {});

// A baseline JPEG of the pixels at `quality` (1 to 100).
// REQUIRES: pixels.rgb holds width * height * 3 bytes, both sizes positive.
Result<std::string> encodeJpeg(const Pixels& pixels, int quality);
// A PNG of the pixels (for files other apps read, such as a character card).
// REQUIRES: as encodeJpeg's.
Result<std::string> encodePng(const Pixels& pixels);

}  // namespace velmora::platform::image
