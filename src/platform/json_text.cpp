#include "platform/json_text.h"

#include <cstdint>
#include <cstring>

namespace velmora::platform {

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Bytes checked at once: four 8-byte words.
constexpr std::size_t kBlock = 4 * sizeof(std::uint64_t);

// The high bit of each byte of `word` that may need an escape: a control
// character (below 0x20), '"' or '\\'. No bit is set when none of the 8
// bytes needs one (the borrow of a byte below its bound sets that byte's
// high bit, and bytes of 0x80 or more, UTF-8, are masked out by ~word).
std::uint64_t escapeBits(std::uint64_t word) {
  const std::uint64_t control = word - kEveryByte * 0x20;
  const std::uint64_t quote = (word ^ (kEveryByte * '"')) - kEveryByte;
  const std::uint64_t backslash = (word ^ (kEveryByte * '\\')) - kEveryByte;
  return (control | quote | backslash) & ~word & kHighBits;
}

// True when one of the kBlock bytes at `bytes` needs an escape.
bool blockNeedsEscape(const char* bytes) {
  std::uint64_t words[4];
  std::memcpy(words, bytes, sizeof words);
  return (escapeBits(words[0]) | escapeBits(words[1]) | escapeBits(words[2]) | escapeBits(words[3])) != 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    // Long runs without anything to escape (most of any prompt) go a block at a time.
    if (text.size() - i >= kBlock && !blockNeedsEscape(text.data() + i)) {
      i += kBlock;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    ++i;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - 1 - plain);
    plain = i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain);
  out += '"';
}

}  // namespace velmora::platform
