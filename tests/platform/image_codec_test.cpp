/*
 * Encodes and decodes small pictures built in memory and checks single pixels, sizes and error
 * codes. One helper makes raw RGB pixels for the JPEG encoder, the other uses libpng directly to
 * make a PNG with transparency. JPEG colours are compared with a tolerance because the format is
 * lossy, PNG colours exactly.
 */
#include "platform/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

namespace velmora::platform::image {
namespace {

// A picture with a left half of one colour and a right half of another.
Pixels twoColours(int width, int height) {
  // Three bytes per pixel, rows one after another without padding. The cast comes first so that
  // the product is computed in size_t and not in int.
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = x < width / 2 ? 200 : 20;
      p[1] = 40;
      p[2] = x < width / 2 ? 30 : 220;
    }
  }
  return pixels;
}

// An RGBA PNG whose left half is opaque red and right half fully transparent.
std::string halfTransparentPng(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // The transparent half is white underneath, so a decoder that merely dropped the alpha
      // channel would give white instead of black.
      p[0] = 255, p[1] = 255, p[2] = 255, p[3] = x < width / 2 ? 255 : 0;
      if (x < width / 2) p[1] = p[2] = 0;
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Called without a buffer, libpng only reports the size needed. The second call writes the data
  // and sets size to the bytes used.
  png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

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
  // Row 20, columns 5 and 60: byte offsets 3855 and 4020. Both are far from the colour edge at
  // column 32, where compression blurs the halves.
  const std::size_t left = (20 * 64 + 5) * 3, right = (20 * 64 + 60) * 3;
  EXPECT_TRUE(near(rgb[left], 200) && near(rgb[left + 2], 30));
  EXPECT_TRUE(near(rgb[right], 20) && near(rgb[right + 2], 220));
}

TEST(ImageCodecTest, PngTransparencyIsLaidOverBlack) {
  auto decoded = decode(halfTransparentPng(10, 4));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  const auto& rgb = decoded.value().rgb;
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<std::uint8_t>{255, 0, 0}));
  // Bytes 27 to 29 are pixel 9, the last of the first row and in the transparent half.
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin() + 27, rgb.begin() + 30), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(ImageCodecTest, RefusesWhatIsNotAPictureOrTooLarge) {
  const std::string jpeg = encodeJpeg(twoColours(16, 16), 90).value();
  struct Case {
    std::string name;
    std::string bytes;
    DecodeLimits limits;
    int code;
  };
  // The limits are one below the real pixel counts: 16 * 16 = 256 against 255, and 20 * 20 = 400
  // against 399.
  const Case cases[] = {
      {"empty", "", {}, kNotAnImage},
      {"text", "hello, this is not a picture", {}, kNotAnImage},
      {"GIF", "GIF89a\x01\x00\x01\x00", {}, kNotAnImage},
      {"JPEG cut after its header", jpeg.substr(0, 4), {}, kNotAnImage},
      {"PNG signature only", "\x89PNG\r\n\x1A\n", {}, kNotAnImage},
      {"JPEG over the pixel limit", jpeg, {.maxPixels = 255}, kTooLarge},
      {"PNG over the pixel limit", halfTransparentPng(20, 20), {.maxPixels = 399}, kTooLarge},
  };
  for (const Case& c : cases) {
    auto decoded = decode(c.bytes, c.limits);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().code, c.code) << c.name;
    EXPECT_EQ(decoded.error().domain, "image") << c.name;
  }
}

}  // namespace
}  // namespace velmora::platform::image
