/*
 * Turns JPEG or PNG bytes into packed RGB pixels, and such pixels back into JPEG bytes. The
 * leading bytes pick the decoder. Both decoders read the header first, pass its dimensions through
 * one size check and allocate the pixel buffer only then, so a tiny file that claims huge
 * dimensions costs no large allocation. Each call sets up its own codec state.
 */
#include "platform/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <memory>

namespace velmora::platform::image {
namespace {

// The length is counted up to the terminating NUL, so a signature with a zero byte inside would be
// cut short here.
constexpr std::string_view kJpegMagic = "\xFF\xD8\xFF";
constexpr std::string_view kPngMagic = "\x89PNG\r\n\x1A\n";

Error notAnImage(std::string detail) {
  return Error{kNotAnImage, "image", "The file is not a readable JPEG or PNG picture (" + detail + ")."};
}

// Widens before multiplying: 70000 x 70000 is 4.9 billion, which a 32-bit int cannot hold. A
// picture of exactly maxPixels passes.
Status checkSize(int width, int height, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) return notAnImage("it has no pixels");
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > limits.maxPixels) {
    return Error{kTooLarge, "image",
                 "The picture is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels (at most " + std::to_string(limits.maxPixels / 1'000'000) + " million)."};
  }
  return okStatus();
}

// tjDestroy releases compressor and decompressor handles alike, so both directions share this
// deleter.
struct TurboJpegHandle {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegHandle>;

Result<Pixels> decodeJpeg(std::string_view bytes, const DecodeLimits& limits) {
  TurboJpeg handle(tjInitDecompress());
  if (!handle) return Error::own("Cannot start the JPEG decoder.");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0) {
    return notAnImage(tjGetErrorStr2(handle.get()));
  }
  if (auto fits = checkSize(width, height, limits); !fits) return fits.error();
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  // Pitch 0 means rows of width * 3 bytes without padding, as Pixels requires. A mere warning,
  // such as for a truncated file, keeps the picture decoded so far.
  if (tjDecompress2(handle.get(), data, size, pixels.rgb.data(), width, 0, height, TJPF_RGB, TJFLAG_ACCURATEDCT) !=
          0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return notAnImage(tjGetErrorStr2(handle.get()));
  }
  return pixels;
}

Result<Pixels> decodePng(std::string_view bytes, const DecodeLimits& limits) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return notAnImage(png.message);
  const auto width = static_cast<int>(png.width), height = static_cast<int>(png.height);
  if (auto fits = checkSize(width, height, limits); !fits) {
    // The begun read holds libpng memory, which must be released when leaving before the finish.
    png_image_free(&png);
    return fits.error();
  }
  // Must precede PNG_IMAGE_SIZE, which takes the bytes per pixel from the format.
  png.format = PNG_FORMAT_RGB;
  Pixels pixels{width, height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  const png_color black{0, 0, 0};
  if (png_image_finish_read(&png, &black, pixels.rgb.data(), 0, nullptr) == 0) {
    Error error = notAnImage(png.message);
    png_image_free(&png);
    return error;
  }
  return pixels;
}

}  // namespace

Result<Pixels> decode(std::string_view bytes, DecodeLimits limits) {
  if (bytes.starts_with(kJpegMagic)) return decodeJpeg(bytes, limits);
  if (bytes.starts_with(kPngMagic)) return decodePng(bytes, limits);
  return notAnImage("it starts like neither");
}

Result<std::string> encodeJpeg(const Pixels& pixels, int quality) {
  TurboJpeg handle(tjInitCompress());
  if (!handle) return Error::own("Cannot start the JPEG encoder.");
  // Null makes TurboJPEG allocate the output itself; that buffer must go back through tjFree on
  // both paths.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle.get(), pixels.rgb.data(), pixels.width, 0, pixels.height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                  quality, TJFLAG_ACCURATEDCT) != 0) {
    tjFree(jpeg);
    return Error{-1, "image", std::string("Cannot encode the picture: ") + tjGetErrorStr2(handle.get())};
  }
  std::string encoded(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return encoded;
}

}  // namespace velmora::platform::image
