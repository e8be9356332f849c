/*
 * Wraps libsodium for passcode hashes, random bytes, hex tokens and comparison. When the library
 * cannot start, hashing returns an Error, matching returns false and the random functions return
 * an empty string, which callers must check for.
 */
#include "platform/secrets.h"

#include <sodium.h>

#include <vector>

namespace velmora::platform {
namespace {

bool sodiumReady() {
  // The static initialiser runs once even with several threads calling; sodium_init() returns 1
  // when already initialised, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> hashPasscode(std::string_view passcode) {
  if (!sodiumReady()) return Error::own("the secure random generator is not available");
  std::vector<char> hash(crypto_pwhash_STRBYTES);
  if (crypto_pwhash_str(hash.data(), passcode.data(), passcode.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return Error::own("not enough memory to hash the passcode");
  }
  // The buffer holds a NUL-terminated string that includes the salt and cost settings, so
  // verification needs nothing else stored.
  return std::string(hash.data());
}

bool passcodeMatches(std::string_view hash, std::string_view passcode) {
  // The size constant counts the terminator, so a usable hash is always shorter.
  if (!sodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // A string_view need not end in NUL, which the verify call relies on.
  const std::string terminated(hash);
  return crypto_pwhash_str_verify(terminated.c_str(), passcode.data(), passcode.size()) == 0;
}

std::string randomBytes(std::size_t count) {
  if (!sodiumReady()) return {};
  std::string raw(count, '\0');
  randombytes_buf(raw.data(), raw.size());
  return raw;
}

std::string randomToken(std::size_t bytes) {
  const std::string raw = randomBytes(bytes);
  if (raw.empty()) return {};
  // Two digits per byte plus the NUL that sodium_bin2hex writes: 16 bytes need 33 characters, and
  // pop_back() leaves 32.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // For equal lengths the time taken does not depend on where the contents differ.
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmora::platform
