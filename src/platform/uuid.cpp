/*
 * Makes random UUID text and brings given UUID text into upper case. makeUuid takes 128 bits from
 * the caller's RandomSource, fixes the version and variant bits, and prints the bytes;
 * normalizeUuid checks each character by position. Both share one table of hyphen positions, so
 * what the first writes the second accepts unchanged.
 */
#include "platform/uuid.h"

#include <array>
#include <cstdint>

namespace velmora::platform {
namespace {

constexpr std::array<std::size_t, 4> kHyphenAt{8, 13, 18, 23};
constexpr std::size_t kUuidLength = 36;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isHyphenPosition(std::size_t i) {
  for (std::size_t at : kHyphenAt) {
    if (at == i) return true;
  }
  return false;
}

std::optional<char> upperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c;
  if (c >= 'A' && c <= 'F') return c;
  if (c >= 'a' && c <= 'f') return static_cast<char>(c - 'a' + 'A');
  return std::nullopt;
}

}  // namespace

std::string makeUuid(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  const std::uint64_t high = random.bits64();
  const std::uint64_t low = random.bits64();
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  // Byte 6 prints at text index 14, so that digit is always 4; byte 8 prints at index 19, always
  // as 8, 9, A or B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  std::string text;
  text.reserve(kUuidLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The current length is the index of the next character; hyphens fall only between whole
    // bytes.
    if (isHyphenPosition(text.size())) text.push_back('-');
    text.push_back(kHexDigits[bytes[i] >> 4]);
    text.push_back(kHexDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// Checks only the shape: any version or variant passes.
std::optional<std::string> normalizeUuid(std::string_view text) {
  if (text.size() != kUuidLength) return std::nullopt;
  std::string canonical(kUuidLength, '-');
  for (std::size_t i = 0; i < kUuidLength; ++i) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const auto digit = upperHexDigit(text[i]);
    if (!digit) return std::nullopt;
    canonical[i] = *digit;
  }
  return canonical;
}

}  // namespace velmora::platform
