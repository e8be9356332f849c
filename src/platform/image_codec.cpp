#include "platform/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs <cstdio> before it.
#include <jerror.h>
#include <jpeglib.h>

namespace velmora::platform::image {
namespace {

// The length is counted up to the terminating NUL, so a signature with a zero byte inside would be
// cut short here.
constexpr std::string_view kJpegMagic = "\xFF\xD8\xFF";
constexpr std::string_view kPngMagic = "\x89PNG\r\n\x1A\n";

Error notAnImage(std::string detail) {
  return Error{kNotAnImage, "image", "The file is not a readable JPEG or PNG picture (" + detail + ")."};
}

Status checkSize(int width, int height, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) return notAnImage("it has no pixels");
  if (width > limits.maxSide || height > limits.maxSide) {
    return Error{kTooLarge, "image",
                 "The picture is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels (at most " + std::to_string(limits.maxSide) + " pixels a side)."};
  }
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

// "5 seconds", "1 second", or "250 ms" for a time that is not whole seconds.
std::string durationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 != 0) return std::to_string(time.count()) + " ms";
  const auto seconds = time.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Why a decoder was stopped before the last row.
enum class DecodeStop { damaged, truncated, tooManyScans, tooSlow };

Error refusal(DecodeStop stop, const DecodeLimits& limits, const char* message) {
  switch (stop) {
    case DecodeStop::truncated:
      return notAnImage("the file ends before the picture does");
    case DecodeStop::tooManyScans:
      return Error{kTooMuchWork, "image",
                   "The picture has more than " + std::to_string(limits.maxScans) + " scans, too many to decode."};
    case DecodeStop::tooSlow:
      return Error{kTooMuchWork, "image",
                   "The picture takes longer than " + durationText(limits.maxTime) + " to decode."};
    case DecodeStop::damaged:
      break;
  }
  return notAnImage(message);
}

// One libjpeg decode with its limits. libjpeg reports a fatal error through
// error_exit, which must not return: ours long-jumps back to the step that
// made the libjpeg call (readJpegHeader, readJpegRows). Those steps and the
// libjpeg frames between hold nothing with a destructor, so the jump skips
// no C++ cleanup; everything owned lives here, in the caller's frame.
struct JpegReader {
  explicit JpegReader(const DecodeLimits& decodeLimits)
      : limits(decodeLimits), deadline(std::chrono::steady_clock::now() + decodeLimits.maxTime) {}
  ~JpegReader() { jpeg_destroy_decompress(&info); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf exit{};
  const DecodeLimits limits;
  const std::chrono::steady_clock::time_point deadline;
  DecodeStop stop = DecodeStop::damaged;
  char message[JMSG_LENGTH_MAX] = {};
};

JpegReader& readerOf(j_common_ptr info) { return *static_cast<JpegReader*>(info->client_data); }

[[noreturn]] void stopJpeg(JpegReader& reader, DecodeStop why) {
  reader.stop = why;
  std::longjmp(reader.exit, 1);
}

void onJpegError(j_common_ptr info) {
  JpegReader& reader = readerOf(info);
  (*info->err->format_message)(info, reader.message);
  stopJpeg(reader, DecodeStop::damaged);
}

// Warnings (level -1) leave damaged data in place, as cameras sometimes
// write it, except data that ends before the picture does: libjpeg would
// fill the rest with grey, and a cut upload is not a photo to keep.
void onJpegMessage(j_common_ptr info, int level) {
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) stopJpeg(readerOf(info), DecodeStop::truncated);
}

// Called at least once per row of blocks, in every scan and every output row.
void onJpegProgress(j_common_ptr info) {
  JpegReader& reader = readerOf(info);
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > reader.limits.maxScans) {
    stopJpeg(reader, DecodeStop::tooManyScans);
  }
  if (std::chrono::steady_clock::now() >= reader.deadline) stopJpeg(reader, DecodeStop::tooSlow);
}

// Starts libjpeg on `bytes` and reads up to the first scan; false when it
// stopped (reader.stop says why).
bool readJpegHeader(JpegReader& reader, std::string_view bytes) {
  if (setjmp(reader.exit) != 0) return false;
  reader.info.err = jpeg_std_error(&reader.errors);
  reader.errors.error_exit = onJpegError;
  reader.errors.emit_message = onJpegMessage;
  reader.info.client_data = &reader;
  jpeg_create_decompress(&reader.info);
  jpeg_mem_src(&reader.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&reader.info, TRUE);
  return true;
}

// Decodes every scan and writes the RGB rows into `rgb`, which holds
// image_width * image_height * 3 bytes; false when libjpeg stopped.
bool readJpegRows(JpegReader& reader, std::uint8_t* rgb) {
  if (setjmp(reader.exit) != 0) return false;
  jpeg_decompress_struct& info = reader.info;
  info.out_color_space = JCS_RGB;
  info.dct_method = JDCT_ISLOW;
  reader.progress.progress_monitor = onJpegProgress;
  info.progress = &reader.progress;
  jpeg_start_decompress(&info);
  if (info.output_width != info.image_width || info.output_height != info.image_height ||
      info.output_components != 3) {
    std::snprintf(reader.message, sizeof reader.message, "unexpected output layout");
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

Result<Pixels> decodeJpeg(std::string_view bytes, const DecodeLimits& limits) {
  JpegReader reader(limits);
  if (!readJpegHeader(reader, bytes)) return refusal(reader.stop, limits, reader.message);
  const auto width = static_cast<int>(reader.info.image_width), height = static_cast<int>(reader.info.image_height);
  if (auto fits = checkSize(width, height, limits); !fits) return fits.error();
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  if (!readJpegRows(reader, pixels.rgb.data())) return refusal(reader.stop, limits, reader.message);
  return pixels;
}

// One libpng decode with its limits, set up like JpegReader: libpng's
// errors long-jump back into readPngHeader or readPngRows, whose frames
// hold nothing with a destructor. The file's rows are read and no chunk
// after them; compressed data that goes on past the rows is inflated by
// libpng within the decode time, and refused past it.
struct PngReader {
  PngReader(std::string_view bytes, const DecodeLimits& decodeLimits)
      : rest(bytes), limits(decodeLimits), deadline(std::chrono::steady_clock::now() + decodeLimits.maxTime) {}
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view rest;  // not yet read
  const DecodeLimits limits;
  const std::chrono::steady_clock::time_point deadline;
  DecodeStop stop = DecodeStop::damaged;
  char message[128] = {};
};

PngReader& readerOf(png_structp png) { return *static_cast<PngReader*>(png_get_error_ptr(png)); }

void onPngError(png_structp png, png_const_charp message) {
  std::snprintf(readerOf(png).message, sizeof readerOf(png).message, "%s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void stopPngWhenLate(png_structp png, PngReader& reader) {
  if (std::chrono::steady_clock::now() < reader.deadline) return;
  reader.stop = DecodeStop::tooSlow;
  png_error(png, "too slow");
}

// libpng asks for a few kilobytes at a time, also while it inflates the
// compressed data left after the last row (which it does before that row's
// callback), so the time is checked here too.
void readPngBytes(png_structp png, png_bytep into, std::size_t count) {
  PngReader& reader = readerOf(png);
  stopPngWhenLate(png, reader);
  if (reader.rest.size() < count) {
    reader.stop = DecodeStop::truncated;
    png_error(png, "cut short");
  }
  std::memcpy(into, reader.rest.data(), count);
  reader.rest.remove_prefix(count);
}

// Called after every row of every interlace pass.
void onPngRow(png_structp png, png_uint_32, int) { stopPngWhenLate(png, readerOf(png)); }

// Reads up to the first image data; false when libpng stopped.
bool readPngHeader(PngReader& reader) {
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onPngError, onPngWarning);
  if (reader.png == nullptr) return false;
  if (setjmp(png_jmpbuf(reader.png)) != 0) return false;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) png_error(reader.png, "out of memory");
  png_set_read_fn(reader.png, nullptr, readPngBytes);
  png_set_read_status_fn(reader.png, onPngRow);
  png_set_alpha_mode(reader.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_read_info(reader.png, reader.info);
  return true;
}

// Decodes the rows as 8-bit RGB laid over black into `rows` (one pointer
// per row of width * 3 bytes); false when libpng stopped.
bool readPngRows(PngReader& reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png)) != 0) return false;
  png_set_expand(reader.png);
  png_set_strip_16(reader.png);
  png_set_gray_to_rgb(reader.png);
  const png_color_16 black{};
  png_set_background_fixed(reader.png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  if (png_get_channels(reader.png, reader.info) != 3 || png_get_bit_depth(reader.png, reader.info) != 8 ||
      png_get_rowbytes(reader.png, reader.info) != png_get_image_width(reader.png, reader.info) * 3) {
    png_error(reader.png, "unexpected output layout");
  }
  png_read_image(reader.png, rows);
  return true;
}

Result<Pixels> decodePng(std::string_view bytes, const DecodeLimits& limits) {
  PngReader reader(bytes, limits);
  if (!readPngHeader(reader)) return refusal(reader.stop, limits, reader.message);
  const auto width = static_cast<int>(png_get_image_width(reader.png, reader.info));
  const auto height = static_cast<int>(png_get_image_height(reader.png, reader.info));
  if (auto fits = checkSize(width, height, limits); !fits) return fits.error();
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = &pixels.rgb[y * static_cast<std::size_t>(width) * 3];
  if (!readPngRows(reader, rows.data())) return refusal(reader.stop, limits, reader.message);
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

Result<std::string> encodePng(const Pixels& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pixels.width);
  image.height = static_cast<png_uint_32>(pixels.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.rgb.data(), 0, nullptr)) {
    return Error{-1, "image", std::string("Cannot encode the picture: ") + image.message};
  }
  std::string encoded(size, '\0');
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.rgb.data(), 0, nullptr)) {
    return Error{-1, "image", std::string("Cannot encode the picture: ") + image.message};
  }
  encoded.resize(size);
  return encoded;
}

}  // namespace velmora::platform::image
