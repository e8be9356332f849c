// Making file work survive a power cut or a kill: fsync of a file and of
// the folder that names it, and one atomic exchange of two folders.
// Blocking; any thread.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace velmora::platform {

Status syncFile(const std::filesystem::path& file);
// Makes the names in `folder` (new, renamed, removed) durable.
Status syncDirectory(const std::filesystem::path& folder);
// Swaps what the two paths name in one step (renameat2 RENAME_EXCHANGE):
// at every moment each path names one whole folder. Both must exist on the
// same file system.
Status exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmora::platform
