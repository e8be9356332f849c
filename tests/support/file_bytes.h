// What a test reads back from files as they lie on disk, for checks that
// must see the raw bytes (what a store or a log left behind). A file that
// is missing reads as empty. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::testing {

std::string bytesOf(const std::filesystem::path& file);
// 0 when the file is missing.
std::uintmax_t sizeOf(const std::filesystem::path& file);

}  // namespace velmora::testing
