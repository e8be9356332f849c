// Where the built page is: the folder the build put it in (<build>/web).
// Callers let an option or $VELMORA_WEB_DIR point elsewhere.
#pragma once

#include <filesystem>

namespace velmora::server {

std::filesystem::path builtPageFolder();

}  // namespace velmora::server
