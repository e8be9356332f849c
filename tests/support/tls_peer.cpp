/*
 * Acts as a blocking TLS client on loopback that checks the server's certificate, and builds
 * masked WebSocket text frames for tests to send. The constructor connects and shakes hands, and
 * leaves a text in `failure` if either step fails. Sending and reading test that text first,
 * because the TLS session may not exist. Reads share one helper that also notes how the stream
 * ended.
 */
#include "support/tls_peer.h"

#include "support/raw_connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace velmora::testing {

struct TlsPeer::Impl {
  int fd = -1;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  std::string failure;
  bool endedWithCloseNotify = false;

  // Each check allows for a setup that stopped halfway. SSL_set_fd doesn't hand over the
  // descriptor, so it is closed here.
  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
    if (fd >= 0) ::close(fd);
  }

  bool connect(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    return connectToLoopback(fd, port);
  }

  bool handshake(const std::filesystem::path& trusted) {
    context = SSL_CTX_new(TLS_client_method());
    if (!context || SSL_CTX_load_verify_locations(context, trusted.c_str(), nullptr) != 1) return false;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(context);
    if (!ssl) return false;
    // Chain verification alone doesn't compare names. This makes the handshake also require a
    // certificate issued for the IP address 127.0.0.1.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    return SSL_connect(ssl) == 1;
  }

  // Some bytes, or none at the end of the stream or an error.
  std::string readSome(std::size_t most) {
    std::array<char, 4096> chunk{};
    const int got = SSL_read(ssl, chunk.data(), static_cast<int>(std::min(most, chunk.size())));
    if (got <= 0) {
      // ZERO_RETURN means the peer sent close_notify; a dropped connection or a timeout gives
      // another code and leaves this false.
      endedWithCloseNotify = SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN;
      return {};
    }
    return std::string(chunk.data(), static_cast<std::size_t>(got));
  }
};

TlsPeer::TlsPeer(std::uint16_t port, const std::filesystem::path& trustedCertificate)
    : impl_(std::make_unique<Impl>()) {
  if (!impl_->connect(port)) {
    impl_->failure = "cannot connect";
  } else if (!impl_->handshake(trustedCertificate)) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    impl_->failure = std::string("TLS handshake failed: ") + reason.data();
  }
}

TlsPeer::~TlsPeer() = default;

const std::string& TlsPeer::failure() const { return impl_->failure; }

bool TlsPeer::send(std::string_view bytes) {
  if (!impl_->failure.empty()) return false;
  return SSL_write(impl_->ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

// Reads one byte at a time so nothing past the terminator is taken and a following read() starts
// right after it. The result is shorter, without the terminator, if the stream ends first.
std::string TlsPeer::readUntil(std::string_view terminator) {
  std::string received;
  if (!impl_->failure.empty()) return received;
  while (!received.ends_with(terminator)) {
    const std::string byte = impl_->readSome(1);
    if (byte.empty()) break;
    received += byte;
  }
  return received;
}

std::string TlsPeer::read(std::size_t count) {
  std::string received;
  if (!impl_->failure.empty()) return received;
  while (received.size() < count) {
    // Asks only for what is still missing, so later bytes stay in the session.
    const std::string some = impl_->readSome(count - received.size());
    if (some.empty()) break;
    received += some;
  }
  return received;
}

std::string TlsPeer::readToEnd() {
  std::string received;
  if (!impl_->failure.empty()) return received;
  for (std::string some = impl_->readSome(4096); !some.empty(); some = impl_->readSome(4096)) received += some;
  return received;
}

bool TlsPeer::endedWithCloseNotify() const { return impl_->endedWithCloseNotify; }

std::string maskedTextFrame(std::string_view text) {
  const std::array<unsigned char, 4> mask{0x37, 0xfa, 0x21, 0x3d};
  std::string frame;
  frame += static_cast<char>(0x81);  // FIN, text
  // The top bit marks a masked payload and the low seven hold the length. Text must be at most 125
  // bytes, as 126 and 127 announce a longer length field.
  frame += static_cast<char>(0x80 | text.size());
  for (unsigned char byte : mask) frame += static_cast<char>(byte);
  // XOR with the repeating mask: 'h' (0x68) in first place becomes 0x68 ^ 0x37 = 0x5F.
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return frame;
}

}  // namespace velmora::testing
