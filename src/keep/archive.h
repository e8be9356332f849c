// The backup's container: a plain POSIX tar (ustar) of regular files,
// without compression. Tar is written front to back and read in one pass
// from a stream, each entry announcing its size before its bytes, so a
// reader can refuse an entry by its header before reading it and never
// holds more than one chunk; with nothing compressed there is nothing to
// expand past what the file itself holds.
//
// The reader accepts only what the writer makes: regular-file entries with
// relative names of plain parts ("prefs.sqlite", "Documents/x.jpg"), a
// valid header checksum, sizes within the limits, and the two zero blocks
// at the end. Anything else is an error value.
//
// One object per stream, on one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::keep {

class ArchiveWriter {
 public:
  explicit ArchiveWriter(std::ostream& out) : out_(out) {}

  // Starts an entry of `size` bytes under `name` (at most one "/", each
  // part a plain file name, the last at most 100 bytes).
  platform::Status begin(std::string_view name, std::uint64_t size);
  // Bytes of the current entry; all of them together must be its size.
  platform::Status write(std::string_view bytes);
  // Pads the last entry and writes the end of the archive.
  platform::Status finish();

 private:
  platform::Status pad();

  std::ostream& out_;
  std::uint64_t left_ = 0;
  std::uint64_t written_ = 0;
};

struct ArchiveLimits {
  std::uint64_t maxEntrySize = 4ull << 30;
  std::uint32_t maxEntries = 100'000;
};

struct ArchiveEntry {
  std::string name;
  std::uint64_t size = 0;
};

class ArchiveReader {
 public:
  ArchiveReader(std::istream& in, ArchiveLimits limits) : in_(in), limits_(limits) {}

  // The next entry's header, skipping what was not read of the one before;
  // nullopt at the end of the archive.
  platform::Result<std::optional<ArchiveEntry>> next();
  // Up to `capacity` bytes of the current entry into `buffer`; 0 at its
  // end.
  platform::Result<std::size_t> read(char* buffer, std::size_t capacity);

 private:
  platform::Status skipRest();

  std::istream& in_;
  ArchiveLimits limits_;
  std::uint64_t left_ = 0;
  std::uint64_t padding_ = 0;
  std::uint32_t entries_ = 0;
  bool ended_ = false;
};

// True for the entry names the archive carries: "name" or "folder/name",
// each part a plain file name not starting with ".".
bool isArchivePartName(std::string_view name);

}  // namespace velmora::keep
