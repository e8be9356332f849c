// The web app over TLS, through real loopback connections that trust the
// test's own self-signed certificate.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/tls_certificate.h"
#include "server/web_app.h"
#include "server/web_app_harness.h"
#include "support/temp_dir.h"
#include "support/tls_peer.h"

namespace velmora::server {
namespace {

using testing::TlsPeer;

platform::TlsFiles certificateFor127(const testing::TempDir& dir) {
  auto files = platform::ensureSelfSignedCertificate(dir.path(), {"127.0.0.1"});
  if (!files) throw std::runtime_error(files.error().description);
  return files.value();
}

TEST(WebAppTlsTest, ServesThePageWithASecureCookieAndItsWebSocketOnlyToTheHttpsOrigin) {
  const testing::TempDir certificates;
  const platform::TlsFiles files = certificateFor127(certificates);
  WebAppHarness app({.options = {.tls = files}});
  const std::string host = "127.0.0.1:" + std::to_string(app.port());

  TlsPeer page(app.port(), files.certificate);
  ASSERT_EQ(page.failure(), "");
  ASSERT_TRUE(page.send("GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"));
  const std::string answer = page.readToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("Path=/; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << answer;
  EXPECT_NE(answer.find("connect-src 'self' wss://" + host + ";"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<title>Velmora</title>"), std::string::npos) << answer;

  const struct {
    std::string origin;
    std::string status;
  } cases[] = {{"https://" + host, "101"}, {"http://" + host, "403"}};
  for (const auto& c : cases) {
    TlsPeer socket(app.port(), files.certificate);
    ASSERT_EQ(socket.failure(), "");
    ASSERT_TRUE(socket.send("GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + c.origin +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    const std::string head = socket.readUntil("\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 " + c.status)) << c.origin << ": " << head;
  }
}

// As on a phone: over TLS with the lock on, an unlock whose head declares
// 10 MB is refused from the head, said to end with close_notify, and the
// lock then answers as before.
TEST(WebAppTlsTest, WithTheLockOnAnUnlockDeclaring10MBIsRefusedFromItsHead) {
  const testing::TempDir certificates;
  const platform::TlsFiles files = certificateFor127(certificates);
  WebAppHarness app({.options = {.tls = files}});
  const std::string host = "127.0.0.1:" + std::to_string(app.port());
  const auto exchange = [&](const std::string& request) {
    TlsPeer peer(app.port(), files.certificate);
    EXPECT_EQ(peer.failure(), "");
    EXPECT_TRUE(peer.send(request));
    std::string answer = peer.readToEnd();
    EXPECT_TRUE(peer.endedWithCloseNotify()) << answer.substr(0, 200);
    return answer;
  };
  const auto post = [&](const std::string& path, const std::string& cookie, std::size_t declared,
                        const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: https://" + host + "\r\nCookie: " + cookie +
           "\r\nContent-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n\r\n" + body;
  };
  const std::string first = exchange("GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  const std::size_t start = first.find("velmora_session=");
  ASSERT_NE(start, std::string::npos) << first;
  const std::string owner = first.substr(start, first.find(';', start) - start);
  const std::string passcode = R"({"passcode":"2468"})";
  ASSERT_TRUE(exchange(post("/api/lock/enable", owner, passcode.size(), passcode)).starts_with("HTTP/1.1 200"));

  const std::string refused = exchange(post("/api/lock/unlock", owner, 10 << 20, ""));
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 413")) << refused;
  EXPECT_NE(refused.find("The request is larger than 8192 bytes."), std::string::npos) << refused;
  EXPECT_TRUE(exchange(post("/api/lock/unlock", owner, passcode.size(), passcode)).starts_with("HTTP/1.1 200"));
}

TEST(WebAppTlsTest, ANetworkAddressIsRefusedWhileTheLockIsOff) {
  const testing::TempDir certificates;
  try {
    WebAppHarness app({.options = {.host = "192.168.1.20", .tls = certificateFor127(certificates)}});
    ADD_FAILURE() << "the app started on a network address without the lock";
  } catch (const std::runtime_error& refused) {
    EXPECT_NE(std::string(refused.what()).find("needs the lock switched on"), std::string::npos) << refused.what();
  }
}

}  // namespace
}  // namespace velmora::server
