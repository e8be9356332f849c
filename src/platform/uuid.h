// UUIDs as the platform writes them: random (version 4) and rendered as the
// 36-character hyphenated upper-case text; parsing accepts either case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace velmora::platform {

// A fresh version-4 UUID, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUuid(RandomSource& random);

// The canonical upper-case text of `text` when it is a well-formed UUID in
// either case; nullopt otherwise.
std::optional<std::string> normalizeUuid(std::string_view text);

}  // namespace velmora::platform
