// Pictures as the app stores them: a JPEG or PNG photo decoded into pixels
// (TurboJPEG, libpng) and pixels encoded as a fresh JPEG, so nothing a peer
// uploaded is ever stored as it came.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::platform::image {

// Error codes of decode().
inline constexpr int kNotAnImage = 1;  // neither JPEG nor PNG, or damaged
inline constexpr int kTooLarge = 2;    // more pixels than the limit

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

struct DecodeLimits {
  std::uint64_t maxPixels = 40'000'000;
};

// The pixels of a JPEG or PNG file; transparent parts are laid over black.
// Errors carry kNotAnImage or kTooLarge as code, domain "image", and a
// description for the user.
Result<Pixels> decode(std::string_view bytes, DecodeLimits limits = {});

// A baseline JPEG of the pixels at `quality` (1 to 100).
// REQUIRES: pixels.rgb holds width * height * 3 bytes, both sizes positive.
Result<std::string> encodeJpeg(const Pixels& pixels, int quality);

}  // namespace velmora::platform::image
