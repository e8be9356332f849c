/*
 * Checks the image codec by building pictures in memory, decoding them and looking at single
 * pixels of the result. The helpers make PNGs with libpng and JPEGs with TurboJPEG or the codec's
 * own encodeJpeg, while the functions from hostile_pictures supply headers that claim false sizes
 * and JPEGs with very many scans. Decoded pixels are RGB, three bytes each, in rows without
 * padding, so the pixel at (x, y) starts at (y * width + x) * 3. Refusals are told apart by error
 * code: not an image, too large, or too much work.
 */
#include "platform/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <memory>

#include "support/hostile_pictures.h"

namespace velmora::platform::image {
namespace {

using testing::jpegClaiming;
using testing::pngClaiming;
using testing::scanBomb;

// A picture with a left half of one colour and a right half of another.
Pixels twoColours(int width, int height) {
  // The cast comes before the multiplication so that the product is computed in std::size_t and
  // not in int.
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Integer division puts the boundary at width / 2, so with an odd width the right half is
      // one column wider. Green is the same on both sides, and only red and blue tell them apart.
      p[0] = x < width / 2 ? 200 : 20;
      p[1] = 40;
      p[2] = x < width / 2 ? 30 : 220;
    }
  }
  return pixels;
}

// A PNG of `format` holding `samples` (libpng's simplified layout).
std::string pngOf(png_uint_32 format, int width, int height, const std::vector<std::uint8_t>& samples) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = format;
  png_alloc_size_t size = 0;
  // Called twice: with no buffer it only reports the size needed, and the second call writes into
  // a string of that size. The row stride of 0 tells libpng that the rows are packed.
  png_image_write_to_memory(&png, nullptr, &size, 0, samples.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&png, bytes.data(), &size, 0, samples.data(), 0, nullptr);
  // The second call sets size to the bytes really written, so the string is cut to that.
  bytes.resize(size);
  return bytes;
}

// An RGBA PNG whose left half is opaque red and right half fully transparent.
std::string halfTransparentPng(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // The transparent half keeps white as its colour. A decoder that merely dropped the alpha
      // channel would give white there, not the black the test expects.
      p[0] = 255, p[1] = 255, p[2] = 255, p[3] = x < width / 2 ? 255 : 0;
      if (x < width / 2) p[1] = p[2] = 0;
    }
  }
  return pngOf(PNG_FORMAT_RGBA, width, height, rgba);
}

// A JPEG of the pixels through TurboJPEG with `flags` (progressive or not).
std::string jpegWithFlags(const Pixels& pixels, int flags) {
  std::unique_ptr<void, int (*)(void*)> handle(tjInitCompress(), tjDestroy);
  // Starting from null lets TurboJPEG allocate the buffer. It has to be released with tjFree,
  // after the bytes have been copied out.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(handle.get(), pixels.rgb.data(), pixels.width, 0, pixels.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90,
              flags);
  std::string bytes(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return bytes;
}

// JPEG is lossy, so colours are compared with a tolerance of 12 either way: for 200, anything from
// 188 to 212 passes.
bool near(std::uint8_t value, int expected) { return std::abs(static_cast<int>(value) - expected) <= 12; }

TEST(ImageCodecTest, JpegSurvivesARoundTrip) {
  const Pixels original = twoColours(64, 48);
  auto jpeg = encodeJpeg(original, 100);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().description;
  EXPECT_TRUE(jpeg.value().starts_with("\xFF\xD8\xFF"));
  auto decoded = decode(jpeg.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded.value().width, 64);
  EXPECT_EQ(decoded.value().height, 48);
  const auto& rgb = decoded.value().rgb;
  // Both samples lie in row 20, at columns 5 and 60, far from the colour edge at column 32 where
  // compression blurs the two halves into each other.
  const std::size_t left = (20 * 64 + 5) * 3, right = (20 * 64 + 60) * 3;
  EXPECT_TRUE(near(rgb[left], 200) && near(rgb[left + 2], 30));
  EXPECT_TRUE(near(rgb[right], 20) && near(rgb[right + 2], 220));
}

TEST(ImageCodecTest, PngTransparencyIsLaidOverBlack) {
  auto decoded = decode(halfTransparentPng(10, 4));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  const auto& rgb = decoded.value().rgb;
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<std::uint8_t>{255, 0, 0}));
  // Bytes 27 to 29 are pixel 9, the last of the first row and inside the transparent half, which
  // starts at column 5.
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin() + 27, rgb.begin() + 30), (std::vector<std::uint8_t>{0, 0, 0}));
}

// A PNG of `format` whose every pixel holds `pixel` (one byte per channel).
std::string uniformPng(png_uint_32 format, int width, int height, const std::vector<std::uint8_t>& pixel) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height * pixel.size());
  // Repeats the channel bytes of the one pixel over the whole buffer: with three channels, sample
  // 4 is channel 4 % 3 = 1.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = pixel[i % pixel.size()];
  return pngOf(format, width, height, samples);
}

TEST(ImageCodecTest, PngsOfEveryLayoutDecodeToRgb) {
  // The pixel bytes are in the order of the format, the expected ones in RGB. For BGR, {10, 100,
  // 200} means blue 10, green 100 and red 200, which decodes to {200, 100, 10}.
  const struct {
    std::string name;
    png_uint_32 format;
    std::vector<std::uint8_t> pixel;
    std::vector<int> rgb;
  } cases[] = {
      {"grey", PNG_FORMAT_GRAY, {90}, {90, 90, 90}},
      {"grey and alpha, opaque", PNG_FORMAT_GA, {160, 255}, {160, 160, 160}},
      {"grey and alpha, transparent", PNG_FORMAT_GA, {160, 0}, {0, 0, 0}},
      {"RGB", PNG_FORMAT_RGB, {10, 100, 200}, {10, 100, 200}},
      {"BGR", PNG_FORMAT_BGR, {10, 100, 200}, {200, 100, 10}},
  };
  for (const auto& c : cases) {
    auto decoded = decode(uniformPng(c.format, 5, 3, c.pixel));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().description;
    // 45 bytes for 5 x 3 pixels. Rows padded to a multiple of four would give 48.
    ASSERT_EQ(decoded.value().rgb.size(), 5u * 3u * 3u) << c.name;
    const auto& rgb = decoded.value().rgb;
    // The last of the 15 pixels is number 14, which starts at byte 14 * 3 = 42.
    EXPECT_EQ((std::vector<int>{rgb[42], rgb[43], rgb[44]}), c.rgb) << c.name << ", the last pixel";
  }
}

TEST(ImageCodecTest, ProgressiveJpegsWithinTheLimitsDecode) {
  const Pixels original = twoColours(64, 48);
  auto progressive = decode(jpegWithFlags(original, TJFLAG_PROGRESSIVE));
  ASSERT_TRUE(progressive.ok()) << progressive.error().description;
  const std::size_t right = (20 * 64 + 60) * 3;
  EXPECT_TRUE(near(progressive.value().rgb[right], 20) && near(progressive.value().rgb[right + 2], 220));

  // The default limit is 100 scans and is inclusive. The refusal test below covers a picture that
  // goes past it.
  auto manyScans = decode(scanBomb(64, 64, 100));
  ASSERT_TRUE(manyScans.ok()) << "exactly as many scans as allowed: " << manyScans.error().description;
  EXPECT_EQ(manyScans.value().rgb.size(), 64u * 64u * 3u);
}

TEST(ImageCodecTest, RefusesWhatIsNotAPictureOrTooLarge) {
  // 16 x 16 is 256 pixels, so a limit of 255 refuses this picture by a single pixel, just as 399
  // does for the 400 pixels of the 20 x 20 PNG.
  const std::string jpeg = encodeJpeg(twoColours(16, 16), 90).value();
  // Large enough that cutting it in half leaves the header whole and breaks off inside the picture
  // data, which is reported differently from a missing header.
  const std::string bigJpeg = encodeJpeg(twoColours(256, 256), 90).value();
  const std::string bigPng = halfTransparentPng(256, 256);
  struct Case {
    std::string name;
    std::string bytes;
    DecodeLimits limits;
    int code;
    // Cases that leave this out are checked by code and domain only.
    std::string told = {};  // in the description
  };
  // Each limit is reached separately. 60000 x 8 is only 480000 pixels, so it is the side that is
  // refused. The JPEG of 2000 scans fails on its scan count by default, and on time once a million
  // scans are allowed. The PNG relabelled as 1 x 1 passes the size checks, yet its data still
  // inflates to the more than 16 million bytes of 4096 x 4096, so the time limit has to stop it.
  // Budgets of whole seconds are reported in seconds, others in milliseconds.
  const Case cases[] = {
      {"empty", "", {}, kNotAnImage},
      {"text", "hello, this is not a picture", {}, kNotAnImage},
      {"GIF", "GIF89a\x01\x00\x01\x00", {}, kNotAnImage},
      {"JPEG cut after its header", jpeg.substr(0, 4), {}, kNotAnImage},
      {"PNG signature only", "\x89PNG\r\n\x1A\n", {}, kNotAnImage},
      {"JPEG over the pixel limit", jpeg, {.maxPixels = 255}, kTooLarge},
      {"PNG over the pixel limit", halfTransparentPng(20, 20), {.maxPixels = 399}, kTooLarge},
      {"JPEG claiming 10000 x 10000", jpegClaiming(jpeg, 10000, 10000), {}, kTooLarge, "10000 x 10000"},
      {"JPEG claiming a side too long", jpegClaiming(jpeg, 60000, 8), {}, kTooLarge, "a side"},
      {"PNG claiming 10000 x 10000", pngClaiming(bigPng, 10000, 10000), {}, kTooLarge, "10000 x 10000"},
      {"PNG claiming a side too long", pngClaiming(bigPng, 40000, 1), {}, kTooLarge, "a side"},
      {"progressive JPEG of 2000 scans", scanBomb(2048, 2048, 2000), {}, kTooMuchWork, "more than 100 scans"},
      {"progressive JPEG over its time", scanBomb(2048, 2048, 2000), {.maxScans = 1'000'000,
       .maxTime = std::chrono::milliseconds(1)}, kTooMuchWork, "longer than 1 ms"},
      {"JPEG cut in its data", bigJpeg.substr(0, bigJpeg.size() / 2), {}, kNotAnImage, "ends before"},
      {"PNG cut in its data", bigPng.substr(0, bigPng.size() / 2), {}, kNotAnImage, "ends before"},
      {"PNG over its time", halfTransparentPng(2048, 2048), {.maxTime = std::chrono::milliseconds(1)}, kTooMuchWork,
       "longer than 1 ms"},
      {"PNG inflating far past its rows", pngClaiming(uniformPng(PNG_FORMAT_GRAY, 4096, 4096, {0}), 1, 1),
       {.maxTime = std::chrono::milliseconds(1)}, kTooMuchWork, "longer than 1 ms"},
      {"JPEG over a budget of whole seconds", scanBomb(4096, 4096, 20000),
       {.maxScans = 1'000'000, .maxTime = std::chrono::seconds(1)}, kTooMuchWork, "longer than 1 second to"},
  };
  for (const Case& c : cases) {
    auto decoded = decode(c.bytes, c.limits);
    // Has to be fatal, because the checks after it read the error, which exists only if decoding
    // failed.
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().code, c.code) << c.name << ": " << decoded.error().description;
    EXPECT_EQ(decoded.error().domain, "image") << c.name;
    EXPECT_NE(decoded.error().description.find(c.told), std::string::npos) << c.name << ": "
                                                                           << decoded.error().description;
  }
}

}  // namespace
}  // namespace velmora::platform::image
