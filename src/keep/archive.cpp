/*
 * Writes and reads a tar stream in 512-byte blocks, keeping just counters between calls. The
 * writer needs begin(), then write() until the announced size is reached, for each entry, and
 * finish() at the end; padding is put off until the next begin() or finish(). The reader mirrors
 * this: next() skips what is left of the entry before, checks a header and sets the counters that
 * read() then uses up. Both sides share the checksum and the name rule, so what one writes the
 * other accepts within its limits.
 */
#include "keep/archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <ostream>

#include "platform/paths.h"

namespace velmora::keep {
namespace {

constexpr std::size_t kBlock = 512;
using Block = std::array<char, kBlock>;

// Offsets of the ustar header's fields.
constexpr std::size_t kNameAt = 0, kNameSize = 100;
constexpr std::size_t kModeAt = 100, kSizeAt = 124, kSizeSize = 12, kTimeAt = 136;
constexpr std::size_t kChecksumAt = 148, kChecksumSize = 8, kTypeAt = 156;
constexpr std::size_t kMagicAt = 257, kPrefixAt = 345, kPrefixSize = 155;
// The literal is split because "\000" would be a single octal escape, and the length is given
// because a string_view made from the bare literal would stop at the NUL.
constexpr std::string_view kMagic{"ustar\0" "00", 8};

platform::Error malformed(const std::string& why) { return platform::Error{1, "backup", "not a velmora backup: " + why}; }

// Fills from the last digit backwards, zeros in front: 1000 in a width of 12 becomes "00000001750"
// and a NUL. The value must fit in width - 1 octal digits.
void putOctal(Block& block, std::size_t at, std::size_t width, std::uint64_t value) {
  // width - 1 digits and a NUL.
  for (std::size_t i = width - 1; i-- > 0;) {
    block[at + i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  block[at + width - 1] = '\0';
}

// Takes leading spaces, at least one octal digit, then only NULs or spaces up to the width. A
// field without digits is nullopt, not 0.
std::optional<std::uint64_t> octal(const Block& block, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < width && block[at + i] == ' ') ++i;
  std::size_t digits = 0;
  for (; i < width && block[at + i] >= '0' && block[at + i] <= '7'; ++i, ++digits) {
    // Another digit shifts the value by three bits, so a value with one of its top three bits set
    // would overflow.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(block[at + i] - '0');
  }
  if (digits == 0) return std::nullopt;
  for (; i < width; ++i) {
    if (block[at + i] != '\0' && block[at + i] != ' ') return std::nullopt;
  }
  return value;
}

// Counts the checksum field as spaces, so the sum is the same before the field is filled in and
// when the header is read back. Bytes are added as unsigned, since a negative char would lower the
// sum.
std::uint64_t checksumOf(const Block& block) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool inField = i >= kChecksumAt && i < kChecksumAt + kChecksumSize;
    sum += inField ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(block[i]);
  }
  return sum;
}

// A name that fills its field has no NUL after it, so the length is bounded by the width.
std::string field(const Block& block, std::size_t at, std::size_t width) {
  const char* start = block.data() + at;
  return std::string(start, strnlen(start, width));
}

}  // namespace

bool isArchivePartName(std::string_view name) {
  const auto slash = name.find('/');
  const auto partOk = [](std::string_view part) {
    return platform::isPlainFileName(part) && part.front() != '.' && part.size() <= kNameSize;
  };
  if (slash == std::string_view::npos) return partOk(name);
  return partOk(name.substr(0, slash)) && partOk(name.substr(slash + 1));
}

platform::Status ArchiveWriter::begin(std::string_view name, std::uint64_t size) {
  if (left_ != 0) return platform::Error::own("the archive's entry before " + std::string(name) + " is short");
  // The padding of the entry before must go out ahead of this header, or the header would not
  // start on a block boundary.
  if (auto padded = pad(); !padded) return padded;
  if (!isArchivePartName(name)) return platform::Error::own("cannot archive the name " + std::string(name));
  Block header{};
  const auto slash = name.find('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::string_view prefix = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
  std::copy(base.begin(), base.end(), header.begin() + kNameAt);
  std::copy(prefix.begin(), prefix.end(), header.begin() + kPrefixAt);
  // Mode, ids and time are constants, so a header depends on nothing but the name and size.
  putOctal(header, kModeAt, 8, 0600);
  putOctal(header, 108, 8, 0);
  putOctal(header, 116, 8, 0);
  putOctal(header, kSizeAt, kSizeSize, size);
  putOctal(header, kTimeAt, 12, 0);
  header[kTypeAt] = '0';
  std::copy(kMagic.begin(), kMagic.end(), header.begin() + kMagicAt);
  // This has to follow all other fields, as it sums them. Six digits suffice: 512 bytes of 255 add
  // up to 130560, octal 377000. A NUL and a space complete the field.
  putOctal(header, kChecksumAt, 7, checksumOf(header));
  header[kChecksumAt + 7] = ' ';
  out_.write(header.data(), kBlock);
  left_ = size;
  written_ = size;
  return out_ ? platform::okStatus() : platform::Error::own("cannot write the backup");
}

platform::Status ArchiveWriter::write(std::string_view bytes) {
  if (bytes.size() > left_) return platform::Error::own("an archive entry grew past its size");
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  left_ -= bytes.size();
  return out_ ? platform::okStatus() : platform::Error::own("cannot write the backup");
}

// Works from the size given to begin(): 1000 bytes leave 488 in the last block, so 24 zeros
// follow. Clearing `written_` keeps a second call from padding again.
platform::Status ArchiveWriter::pad() {
  const std::size_t rest = static_cast<std::size_t>(written_ % kBlock);
  written_ = 0;
  if (rest == 0) return platform::okStatus();
  const Block zeros{};
  out_.write(zeros.data(), static_cast<std::streamsize>(kBlock - rest));
  return out_ ? platform::okStatus() : platform::Error::own("cannot write the backup");
}

platform::Status ArchiveWriter::finish() {
  if (left_ != 0) return platform::Error::own("the archive's last entry is short");
  if (auto padded = pad(); !padded) return padded;
  const Block zeros{};
  out_.write(zeros.data(), kBlock);
  out_.write(zeros.data(), kBlock);
  // Flushing here lets a failure to write buffered bytes show in the returned status.
  out_.flush();
  return out_ ? platform::okStatus() : platform::Error::own("cannot write the backup");
}

platform::Status ArchiveReader::skipRest() {
  std::array<char, 16 * 1024> sink{};
  // Covers both unread bytes and padding, so a caller may leave an entry at any point, even
  // without reading it.
  std::uint64_t rest = left_ + padding_;
  while (rest > 0) {
    const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(rest, sink.size()));
    in_.read(sink.data(), chunk);
    if (in_.gcount() != chunk) return malformed("it ends in the middle of a part");
    rest -= static_cast<std::uint64_t>(chunk);
  }
  left_ = 0;
  padding_ = 0;
  return platform::okStatus();
}

platform::Result<std::optional<ArchiveEntry>> ArchiveReader::next() {
  if (ended_) return std::optional<ArchiveEntry>{};
  if (auto skipped = skipRest(); !skipped) return skipped.error();
  Block header{};
  in_.read(header.data(), kBlock);
  if (in_.gcount() != static_cast<std::streamsize>(kBlock)) return malformed("it is cut short");
  if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
    Block second{};
    in_.read(second.data(), kBlock);
    if (in_.gcount() != static_cast<std::streamsize>(kBlock) ||
        !std::all_of(second.begin(), second.end(), [](char c) { return c == '\0'; })) {
      return malformed("its end is damaged");
    }
    ended_ = true;
    return std::optional<ArchiveEntry>{};
  }
  if (std::string_view(header.data() + kMagicAt, kMagic.size()) != kMagic) return malformed("unknown container");
  const auto checksum = octal(header, kChecksumAt, kChecksumSize);
  if (!checksum || *checksum != checksumOf(header)) return malformed("a header's checksum is wrong");
  if (header[kTypeAt] != '0') return malformed("it holds something other than plain files");
  const auto size = octal(header, kSizeAt, kSizeSize);
  if (!size) return malformed("a part's size is unreadable");
  if (*size > limits_.maxEntrySize) return malformed("a part is larger than a backup part may be");
  // Size and count are checked before any of the entry's bytes are read. With a limit of 100
  // entries, the 101st header is refused; the zero blocks at the end are not counted.
  if (++entries_ > limits_.maxEntries) return malformed("it holds too many parts");
  const std::string base = field(header, kNameAt, kNameSize);
  const std::string prefix = field(header, kPrefixAt, kPrefixSize);
  ArchiveEntry entry{prefix.empty() ? base : prefix + "/" + base, *size};
  if (!isArchivePartName(entry.name)) return malformed("a part's name leaves the data folder or is not plain");
  left_ = *size;
  // The outer remainder turns a full block into none: 1000 bytes give 24, while 1024 give 0 and
  // not 512.
  padding_ = (kBlock - *size % kBlock) % kBlock;
  return std::optional<ArchiveEntry>{std::move(entry)};
}

platform::Result<std::size_t> ArchiveReader::read(char* buffer, std::size_t capacity) {
  const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(left_, capacity));
  // A capacity of 0 gives the same answer as the end of the entry, so callers need a buffer with
  // room.
  if (chunk == 0) return std::size_t{0};
  in_.read(buffer, chunk);
  if (in_.gcount() != chunk) return malformed("it ends in the middle of a part");
  left_ -= static_cast<std::uint64_t>(chunk);
  return static_cast<std::size_t>(chunk);
}

}  // namespace velmora::keep
