// The HttpServer over TLS, through real loopback connections that trust the
// test's own self-signed certificate.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/http_server.h"
#include "platform/tls_certificate.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"
#include "support/tls_peer.h"

namespace velmora::platform {
namespace {

using testing::TlsPeer;

// A TLS server with a fresh certificate for 127.0.0.1: plain requests are
// answered with their target, and upgrades to /ws echo every text message.
struct TlsServer {
  // Throws on failure, since gtest's fatal checks cannot be used in a constructor; a test that
  // declares a TlsServer then fails at once.
  TlsServer() {
    auto files = ensureSelfSignedCertificate(dir.path(), {"127.0.0.1"});
    if (!files) throw std::runtime_error(files.error().description);
    certificate = files.value().certificate;
    HttpServerOptions options;
    options.tls = files.value();
    // Accepts every upgrade, whatever its target. The message handler holds a shared pointer to
    // the connection, so the connection is still there when an echo is sent.
    options.upgradeHandler = [](const ServerRequest&, const std::shared_ptr<WebSocketConnection>& connection) {
      UpgradeAnswer answer;
      answer.handlers.onMessage = [connection](WebSocketMessage message) { connection->send("echo " + message.data); };
      return answer;
    };
    auto started = startHttpServer(std::move(options), [](ServerRequest request, Responder respond) {
      respond({200, {{"Content-Type", "text/plain"}}, "page " + request.target});
    });
    if (!started) throw std::runtime_error(started.error().description);
    server = std::move(started).value();
  }

  std::uint16_t port() const { return server->port(); }

  // Declared before the server and so destroyed after it, which keeps the certificate's directory
  // in place while the server runs.
  testing::TempDir dir;
  std::filesystem::path certificate;
  std::unique_ptr<HttpServer> server;
};

TEST(HttpServerTlsTest, ServesAPageAndAWebSocketOverTls) {
  TlsServer tls;
  TlsPeer page(tls.port(), tls.certificate);
  ASSERT_EQ(page.failure(), "");
  // "Connection: close" makes the server end the connection after the answer, which is what lets
  // readToEnd return.
  ASSERT_TRUE(page.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  const std::string answer = page.readToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\npage /index.html")) << answer;
  // TLS marks a proper end with a close_notify alert. Without it the peer cannot tell a finished
  // answer from one that was cut off.
  EXPECT_TRUE(page.endedWithCloseNotify()) << "the end of the answer is said, not cut";

  TlsPeer socket(tls.port(), tls.certificate);
  ASSERT_EQ(socket.failure(), "");
  ASSERT_TRUE(socket.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
  const std::string head = socket.readUntil("\r\n\r\n");
  ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
  // The accept value is computed from the key sent above, as the WebSocket standard prescribes, so
  // the two strings can only be changed together.
  EXPECT_NE(head.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << "the key's accept value: " << head;
  // Frames from a client have to be masked, while those from a server are not, so the echo below
  // can be compared byte by byte.
  ASSERT_TRUE(socket.send(testing::maskedTextFrame("hello")));
  // Two header bytes and ten of text: 0x81 is a final text frame and 0x0a the length of "echo
  // hello". The literal is split because the "ec" of "echo" would otherwise be read as more hex
  // digits of the escape.
  EXPECT_EQ(socket.read(12), std::string("\x81\x0a") + "echo hello");
}

TEST(HttpServerTlsTest, PlainHttpToTheTlsPortGetsNoAnswerAndTheServerServesOn) {
  TlsServer tls;
  testing::RawConnection plain(tls.port());
  plain.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string answer = plain.received();
  // Looks for HTTP and not for an empty reply, because a TLS server may send an alert before it
  // closes.
  EXPECT_EQ(answer.find("HTTP/"), std::string::npos) << "no plain HTTP answer: " << answer;

  TlsPeer page(tls.port(), tls.certificate);
  ASSERT_EQ(page.failure(), "");
  ASSERT_TRUE(page.send("GET /after HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(page.readToEnd().ends_with("page /after"));
}

TEST(HttpServerTlsTest, ACertificateThatDoesNotLoadOrMatchItsKeyIsRefusedAtStart) {
  testing::TempDir first;
  testing::TempDir second;
  const auto a = ensureSelfSignedCertificate(first.path(), {"127.0.0.1"});
  const auto b = ensureSelfSignedCertificate(second.path(), {"127.0.0.1"});
  ASSERT_TRUE(a.ok() && b.ok());
  const auto answerEmpty = [](ServerRequest, Responder respond) { respond({}); };
  // Both files are valid by themselves but come from different pairs, so only a comparison of
  // certificate and key can refuse them.
  EXPECT_FALSE(startHttpServer({.tls = TlsFiles{a.value().certificate, b.value().privateKey}}, answerEmpty).ok());
  EXPECT_FALSE(startHttpServer({.tls = TlsFiles{first.file("missing.pem"), a.value().privateKey}}, answerEmpty).ok());
  // The matching pair starts with the same handler and options, so the two refusals above come
  // from the files.
  EXPECT_TRUE(startHttpServer({.tls = a.value()}, answerEmpty).ok());
}

}  // namespace
}  // namespace velmora::platform
