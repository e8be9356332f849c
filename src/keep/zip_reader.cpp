/*
 * Finds the entries of a zip archive held in memory and extracts them one at a time. open searches
 * for the end record from the back, walks the central directory it points to and fills entries_;
 * read then follows an entry's offset to its local header and expands the data behind it. Sizes,
 * method and checksum are taken from the directory, while the local header supplies only its
 * signature and the two lengths needed to find the data.
 */
#include "keep/zip_reader.h"

#include <zlib.h>

#include <set>

namespace velmora::keep {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kDirectorySize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxNameBytes = 255;

platform::Error malformed(const std::string& why) { return platform::Error{1, "card", "not a card: " + why}; }

// Reads a little-endian number of up to 4 bytes, last byte first: 0x34 0x12 with width 2 gives
// 0x12, then 0x1234. The caller must have checked that `at + width` lies within `bytes`.
std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Splits at "/" and refuses only parts that are exactly "..": "a/../b" fails, "a/..b" passes. For
// the last part find gives npos, which min turns into the name's end, and the next start then ends
// the loop.
bool isSafeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

platform::Result<ZipReader> ZipReader::open(std::string_view bytes) {
  if (bytes.size() < kEndSize) return malformed("the zip is cut short");
  // The end record lies in the last 64 KiB + its own size (its comment).
  std::size_t endAt = std::string_view::npos;
  // A comment's length is a 16-bit field, so it is at most 0xffff bytes. For 100,000 bytes the
  // search stops at 100,000 - 22 - 65,535 = 34,443.
  const std::size_t lowest = bytes.size() > kEndSize + 0xffff ? bytes.size() - kEndSize - 0xffff : 0;
  // The decrement in the condition makes the first position tried size - 22, the last place a
  // whole end record fits, and `lowest` the final one.
  for (std::size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
    if (little(bytes, at, 4) == kEndSignature) {
      endAt = at;
      break;
    }
  }
  if (endAt == std::string_view::npos) return malformed("the zip has no directory");
  const std::uint32_t count = little(bytes, endAt + 10, 2);
  const std::uint32_t directorySize = little(bytes, endAt + 12, 4);
  const std::uint32_t directoryAt = little(bytes, endAt + 16, 4);
  if (count > kMaxZipEntries) return malformed("the zip holds too many files");
  // Subtracts instead of adding, so two large 32-bit values cannot wrap around and pass.
  if (directoryAt > endAt || directorySize > endAt - directoryAt) return malformed("the zip's directory is damaged");

  ZipReader reader(bytes);
  std::set<std::string, std::less<>> names;
  std::size_t at = directoryAt;
  for (std::uint32_t i = 0; i < count; ++i) {
    // `endAt - at` cannot wrap: `at` starts no higher than endAt and grows only by records found
    // to fit before it.
    if (endAt - at < kDirectorySize || little(bytes, at, 4) != kDirectorySignature) {
      return malformed("the zip's directory is damaged");
    }
    Entry entry;
    const std::uint32_t flags = little(bytes, at + 8, 2);
    entry.method = static_cast<std::uint16_t>(little(bytes, at + 10, 2));
    entry.crc = little(bytes, at + 16, 4);
    entry.compressedSize = little(bytes, at + 20, 4);
    entry.size = little(bytes, at + 24, 4);
    const std::uint32_t nameSize = little(bytes, at + 28, 2);
    const std::uint32_t extraSize = little(bytes, at + 30, 2);
    const std::uint32_t commentSize = little(bytes, at + 32, 2);
    entry.localHeaderAt = little(bytes, at + 42, 4);
    // The three variable fields follow the fixed 46 bytes; a 9-byte name with no extra field or
    // comment makes a record of 55.
    const std::size_t recordSize = kDirectorySize + nameSize + extraSize + commentSize;
    if (endAt - at < recordSize) return malformed("the zip's directory is damaged");
    // Bit 0 of the flags marks an encrypted entry.
    if (flags & 1) return malformed("the zip is encrypted");
    // All ones in a 32-bit field mean that the real value is in a zip64 extra field.
    if (entry.compressedSize == 0xffffffff || entry.size == 0xffffffff || entry.localHeaderAt == 0xffffffff) {
      return malformed("the zip needs zip64, which cards do not use");
    }
    entry.name = std::string(bytes.substr(at + kDirectorySize, nameSize));
    if (!isSafeName(entry.name)) return malformed("the zip holds a file outside its folder");
    // find returns the first match, so a second entry of the same name could not be reached by
    // name.
    if (!names.insert(entry.name).second) return malformed("the zip holds " + entry.name + " twice");
    reader.entries_.push_back(std::move(entry));
    at += recordSize;
  }
  return reader;
}

// The pointer refers into entries_, so it is valid only as long as this reader.
const ZipReader::Entry* ZipReader::find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

platform::Result<std::string> ZipReader::read(const Entry& entry, std::uint64_t limit) const {
  // Comes first because the output buffer below is allocated at the declared size.
  if (entry.size > limit) return malformed(entry.name + " in the zip is too large");
  const std::uint64_t at = entry.localHeaderAt;
  if (at > bytes_.size() || bytes_.size() - at < kLocalSize || little(bytes_, at, 4) != kLocalSignature) {
    return malformed(entry.name + " in the zip is damaged");
  }
  // The local header has its own name and extra lengths, which may differ from the directory's.
  // With a header at 0, an 8-byte name and no extra field, the data starts at 30 + 8 = 38.
  const std::uint64_t dataAt = at + kLocalSize + little(bytes_, at + 26, 2) + little(bytes_, at + 28, 2);
  if (dataAt > bytes_.size() || bytes_.size() - dataAt < entry.compressedSize) {
    return malformed(entry.name + " in the zip is cut short");
  }
  const std::string_view stored = bytes_.substr(dataAt, entry.compressedSize);
  std::string content;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.size) return malformed(entry.name + " in the zip is damaged");
    content = std::string(stored);
  } else if (entry.method == 8) {
    content.assign(entry.size, '\0');
    z_stream stream{};
    // Negative window bits select raw deflate, as zip data has no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return platform::Error::own("cannot start inflating");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    stream.avail_in = static_cast<uInt>(stored.size());
    stream.next_out = reinterpret_cast<Bytef*>(content.data());
    stream.avail_out = static_cast<uInt>(content.size());
    // One call is enough, since the whole input and the full-sized output buffer are both at hand.
    int rc = inflate(&stream, Z_FINISH);
    // Output full but the stream not ended: it would expand past its size.
    const bool whole = rc == Z_STREAM_END && stream.total_out == entry.size;
    inflateEnd(&stream);
    if (!whole) return malformed(entry.name + " in the zip does not expand to its size");
  } else {
    return malformed(entry.name + " in the zip is compressed in an unknown way");
  }
  // Taken over the expanded bytes, for stored and deflated entries alike.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  if (crc != entry.crc) return malformed(entry.name + " in the zip is damaged (checksum)");
  return content;
}

}  // namespace velmora::keep
