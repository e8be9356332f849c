// ZipReader: the entries of a zip archive held in memory (a CHARX card),
// read within bounds. The central directory is read first and checked
// whole: at most kMaxZipEntries entries, no encrypted or zip64 entry, no
// name that is absolute, holds "\\", NUL or a ".." part, or appears twice.
// An entry is read only up to the size its directory record declares and at
// most the caller's limit; stored and deflated entries only, each checked
// against its CRC-32, so an entry that expands past its size (a zip bomb) is
// refused after at most `limit` bytes of output.
//
// Reads the bytes it was given, which must outlive it. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::keep {

inline constexpr std::size_t kMaxZipEntries = 1000;

class ZipReader {
 public:
  struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeaderAt = 0;
  };

  static platform::Result<ZipReader> open(std::string_view bytes);

  const std::vector<Entry>& entries() const { return entries_; }
  // The entry called `name`, or nullptr.
  const Entry* find(std::string_view name) const;
  // The entry's bytes; an error when it is larger than `limit` or damaged.
  platform::Result<std::string> read(const Entry& entry, std::uint64_t limit) const;

 private:
  explicit ZipReader(std::string_view bytes) : bytes_(bytes) {}

  std::string_view bytes_;
  std::vector<Entry> entries_;
};

}  // namespace velmora::keep
