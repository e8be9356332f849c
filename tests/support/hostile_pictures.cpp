/*
 * Builds pictures that ask far more of a decoder than their size in bytes suggests. Two functions
 * overwrite the dimensions in a given JPEG or PNG and leave its pixel data alone, while scanBomb
 * writes a progressive JPEG from nothing. All three place numbers with putBigEndian, which
 * overwrites bytes and makes no room for them.
 */
#include "support/hostile_pictures.h"

#include <cstddef>
#include <string_view>

namespace velmora::testing {
namespace {

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

std::uint32_t crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string jpegClaiming(std::string jpeg, int width, int height) {
  const std::size_t frame = jpeg.find("\xFF\xC0");
  // Two bytes of marker, two of length and one of precision put the height at 5 and the width at
  // 7.
  putBigEndian(jpeg, frame + 5, static_cast<std::uint32_t>(height), 2);
  putBigEndian(jpeg, frame + 7, static_cast<std::uint32_t>(width), 2);
  return jpeg;
}

std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height) {
  putBigEndian(png, 16, width, 4);
  putBigEndian(png, 20, height, 4);
  // Comes last, as the checksum covers bytes 12 to 28, the chunk's type and its 13 bytes of data,
  // with the new size among them.
  putBigEndian(png, 29, crc32Of(std::string_view(png).substr(12, 17)), 4);
  return png;
}

std::string scanBomb(int width, int height, int scans) {
  std::string jpeg = "\xFF\xD8";
  const auto segment = [&jpeg](char marker, std::string body) {
    jpeg += '\xFF';
    jpeg += marker;
    jpeg += "..";
    // The length counts its own two bytes: the 9-byte frame gives 11.
    putBigEndian(jpeg, jpeg.size() - 2, static_cast<std::uint32_t>(body.size() + 2), 2);
    jpeg += body;
  };
  segment('\xDB', std::string(1, '\0') + std::string(64, '\x01'));  // quantisation table 0
  std::string frame = {8, 0, 0, 0, 0, 1, 1, 0x11, 0};                 // 8 bits, one component
  putBigEndian(frame, 1, static_cast<std::uint32_t>(height), 2);
  putBigEndian(frame, 3, static_cast<std::uint32_t>(width), 2);
  segment('\xC2', frame);
  segment('\xC4', std::string("\x00\x01", 2) + std::string(15, '\0') + std::string(1, '\0'));  // DC: one 1-bit code
  for (int i = 0; i < scans; ++i) {
    // Each scan adds only 11 bytes, so 1000 scans take 11000.
    segment('\xDA', std::string("\x01\x01\x00\x00\x00\x00", 6));  // component 1, DC only
    jpeg += '\0';                                                    // 8 blocks without change
  }
  return jpeg + "\xFF\xD9";
}

}  // namespace velmora::testing
