// TlsPeer: a loopback TLS client for tests, on OpenSSL alone. It connects to
// 127.0.0.1:port and completes a TLS handshake that trusts exactly one
// certificate (the test's own, typically self-signed) and checks that it
// names 127.0.0.1; then it sends and reads raw bytes, so a test can speak
// HTTP or a WebSocket's frames by hand.
//
// Blocking; every read is bounded (10 s), so a fault fails a test instead of
// hanging it. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::testing {

class TlsPeer {
 public:
  TlsPeer(std::uint16_t port, const std::filesystem::path& trustedCertificate);
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  // Empty once the handshake has succeeded; otherwise why it did not.
  const std::string& failure() const;

  bool send(std::string_view bytes);
  // Bytes until `terminator` has arrived (included), or what came before
  // the stream ended or the wait ran out.
  std::string readUntil(std::string_view terminator);
  // Exactly `count` bytes, or fewer when the stream ended first.
  std::string read(std::size_t count);
  // Everything until the server closes the connection.
  std::string readToEnd();
  // The last read ended because the server said the end (TLS close_notify),
  // not because the connection was cut.
  bool endedWithCloseNotify() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A client's WebSocket text frame (masked, as clients must send them) of a
// message shorter than 126 bytes.
std::string maskedTextFrame(std::string_view text);

}  // namespace velmora::testing
