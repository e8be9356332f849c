/*
 * Returns a path fixed at compile time by the macro VELMORA_BUILT_PAGE_DIR.
 */
#include "server/page_folder.h"

namespace velmora::server {

std::filesystem::path builtPageFolder() { return VELMORA_BUILT_PAGE_DIR; }

}  // namespace velmora::server
