// SHA-256 over bytes fed in pieces (OpenSSL), for the checksums a backup
// carries per part. One object per digest; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added, as 64 lower-case hex digits. REQUIRES:
  // called once; nothing added afterwards.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes` in one call.
std::string sha256Hex(std::string_view bytes);

}  // namespace velmora::platform
