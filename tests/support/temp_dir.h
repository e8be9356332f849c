// TempDir: a fresh, uniquely named folder under the system's temporary
// directory, removed with everything in it when the object goes away.
// Construction throws std::runtime_error when the folder cannot be made
// (a test then fails at once). Not copyable; one thread at a time.
#pragma once

#include <filesystem>

namespace velmora::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name.
  std::filesystem::path file(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing
