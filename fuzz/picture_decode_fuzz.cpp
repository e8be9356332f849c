// Picture decoding on any bytes: a refusal with one of its codes and a
// description, or pixels within the limits that encode to a JPEG that
// decodes again to the same size. The limits are small so each input stays
// quick; their checks are the same at any size.
#include <chrono>

#include "fuzz/fuzz_check.h"
#include "platform/image_codec.h"

using namespace velmora;
namespace image = platform::image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const image::DecodeLimits limits{.maxPixels = 1 << 18, .maxSide = 2048, .maxScans = 100,
                                   .maxTime = std::chrono::seconds(5)};
  auto decoded = image::decode(fuzz::asText(data, size), limits);
  if (!decoded) {
    const platform::Error& error = decoded.error();
    FUZZ_CHECK(error.code == image::kNotAnImage || error.code == image::kTooLarge || error.code == image::kTooMuchWork,
               "a refusal has a known code");
    FUZZ_CHECK(error.domain == "image" && !error.description.empty(), "a refusal says why");
    return 0;
  }
  const image::Pixels& pixels = decoded.value();
  FUZZ_CHECK(pixels.width > 0 && pixels.height > 0, "pixels have a size");
  FUZZ_CHECK(pixels.width <= limits.maxSide && pixels.height <= limits.maxSide, "each side within the limit");
  FUZZ_CHECK(static_cast<std::uint64_t>(pixels.width) * pixels.height <= limits.maxPixels, "pixels within the limit");
  FUZZ_CHECK(pixels.rgb.size() == static_cast<std::size_t>(pixels.width) * pixels.height * 3, "three bytes a pixel");
  auto jpeg = image::encodeJpeg(pixels, 90);
  FUZZ_CHECK(jpeg.ok(), "decoded pixels encode");
  auto again = image::decode(jpeg.value(), limits);
  FUZZ_CHECK(again.ok() && again.value().width == pixels.width && again.value().height == pixels.height,
             "the stored JPEG decodes to the same size");
  return 0;
}
