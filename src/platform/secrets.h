// Secrets on libsodium: a salted slow hash of a passcode (Argon2id, in the
// self-describing text form that carries its salt and cost), its check, and
// random tokens for session cookies.
//
// Nothing here logs or keeps a passcode. Thread-safe; hashing takes tens of
// milliseconds and 64 MiB on purpose, so callers keep it off the main queue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

// The Argon2id hash of `passcode` with a fresh salt, e.g. "$argon2id$v=19$m=…".
Result<std::string> hashPasscode(std::string_view passcode);
// True when `passcode` is the one `hash` was made from. A malformed hash
// matches nothing.
bool passcodeMatches(std::string_view hash, std::string_view passcode);
// `count` random bytes from the system's secure generator.
std::string randomBytes(std::size_t count);
// `bytes` random bytes from the system's secure generator, as lower-case hex.
std::string randomToken(std::size_t bytes);
// Equality in time that does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace velmora::platform
