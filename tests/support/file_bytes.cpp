/*
 * Reads contents through a binary stream and sizes from the file system.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace velmora::testing {

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
  // Given an error code, file_size does not throw; any failure becomes 0.
  std::error_code missing;
  const auto size = std::filesystem::file_size(file, missing);
  return missing ? 0 : size;
}

}  // namespace velmora::testing
