/*
 * Picks the data directory from the environment, creates the folder tree under it and checks
 * single file names. Only Paths::under() touches the disk; it stops at the first folder that fails
 * and leaves those already made in place.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace velmora::platform {

Result<Paths> Paths::under(const std::filesystem::path& dataDir) {
  Paths paths(dataDir);
  // dataDir must come first. Were documents() first, dataDir would be created as its parent, then
  // skipped as existing, and never get the owner-only mode.
  for (const auto& dir : {dataDir, paths.documents(), paths.caches(), paths.tmp()}) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) continue;
    std::filesystem::create_directories(dir, ec);
    // Made by us, so the user's alone, whatever the umask.
    if (!ec) std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec) {
      return Error{ec.value(), "filesystem", "Cannot create " + dir.string() + ": " + ec.message()};
    }
  }
  return paths;
}

bool isPlainFileName(std::string_view name) {
  // The explicit length keeps the NUL in the search set; as a plain C string the set would end
  // before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path Paths::defaultDataDir() {
  auto nonEmpty = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so an empty XDG_DATA_HOME falls through to HOME instead
    // of giving the relative path "velmora".
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  if (const char* dir = nonEmpty("VELMORA_DATA_DIR")) return dir;
  if (const char* xdg = nonEmpty("XDG_DATA_HOME")) return std::filesystem::path(xdg) / "velmora";
  if (const char* home = nonEmpty("HOME")) return std::filesystem::path(home) / ".local" / "share" / "velmora";
  // No home at all (a bare service account): keep the data beside the process.
  return std::filesystem::path(".velmora");
}

}  // namespace velmora::platform
