// Paths: the application's folders under one data directory, standing in for
// the platform's documents, caches and temporary directories.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

class Paths {
 public:
  // Creates dataDir and dataDir/Documents, dataDir/Caches and dataDir/tmp
  // when missing, owner-only (0700) whatever the umask; existing folders keep
  // their mode.
  static Result<Paths> under(const std::filesystem::path& dataDir);

  const std::filesystem::path& dataDir() const { return dataDir_; }
  std::filesystem::path documents() const { return dataDir_ / "Documents"; }
  std::filesystem::path caches() const { return dataDir_ / "Caches"; }
  std::filesystem::path tmp() const { return dataDir_ / "tmp"; }
  // The preference store's file.
  std::filesystem::path preferences() const { return dataDir_ / "prefs.sqlite"; }

  // $VELMORA_DATA_DIR, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora.
  static std::filesystem::path defaultDataDir();

 private:
  explicit Paths(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  std::filesystem::path dataDir_;
};

// A single file name: not empty, not "." or "..", and free of "/", "\\"
// and NUL. Only such a name can be joined to a folder without leaving it.
bool isPlainFileName(std::string_view name);

}  // namespace velmora::platform
