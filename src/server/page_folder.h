// Where the built page is: the repository's web/dist, as the build saw it.
// Callers let an option or $VELMORA_WEB_DIR point elsewhere.
#pragma once

#include <filesystem>

namespace velmora::server {

std::filesystem::path builtPageFolder();

}  // namespace velmora::server
