// The web app over TLS, through real loopback connections that trust the
// test's own self-signed certificate.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "platform/tls_certificate.h"
#include "server/web_app.h"
#include "server/web_app_harness.h"
#include "support/hostile_pictures.h"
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
  // Declared before the app, so the directory object is destroyed after it.
  const testing::TempDir certificates;
  const platform::TlsFiles files = certificateFor127(certificates);
  WebAppHarness app({.options = {.tls = files}});
  const std::string host = "127.0.0.1:" + std::to_string(app.port());

  TlsPeer page(app.port(), files.certificate);
  ASSERT_EQ(page.failure(), "");
  // Connection: close matters because readToEnd waits for the stream to end, and HTTP/1.1
  // otherwise keeps connections open.
  ASSERT_TRUE(page.send("GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"));
  const std::string answer = page.readToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("Path=/; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << answer;
  // The closing semicolon is part of the match: no further source may follow the wss one in the
  // directive.
  EXPECT_NE(answer.find("connect-src 'self' wss://" + host + ";"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<title>Velmora</title>"), std::string::npos) << answer;

  // The two origins differ only in scheme, with the same host and port, so a 403 for the second
  // shows that the scheme is compared too.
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
    // Stops at the blank line after the head, because an accepted upgrade leaves the connection
    // open and has no end to read to.
    const std::string head = socket.readUntil("\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 " + c.status)) << c.origin << ": " << head;
  }
}

// One request on a connection of its own, as the page's origin sends it;
// the whole answer.
std::string exchange(std::uint16_t port, const platform::TlsFiles& files, const std::string& method,
                     const std::string& target, const std::string& cookie = {}, const std::string& body = {}) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  TlsPeer peer(port, files.certificate);
  // A failed handshake comes back as text that cannot start with "HTTP/1.1", so the callers'
  // status checks fail and most of them print the reason.
  if (!peer.failure().empty()) return "no TLS: " + peer.failure();
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: https://" + host +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  // With an empty cookie the header is left out altogether, which makes the request a stranger's.
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  peer.send(request + "\r\n" + body);
  return peer.readToEnd();
}

TEST(WebAppTlsTest, ADecodingScanBombHoldsOnlyItsPictureThreadBehindTheLock) {
  using namespace std::chrono_literals;
  const testing::TempDir certificates;
  const platform::TlsFiles files = certificateFor127(certificates);
  // With one thread and no queue, a second upload has nowhere to wait. The scan limit of 1,000,000
  // lies far above the 20000 given to the bomb, so the 3 seconds are what stops it.
  WebAppHarness app({.options = {.tls = files,
                                 .pictureThreads = 1,
                                 .pictureQueue = 0,
                                 .pictureDecode = {.maxScans = 1'000'000, .maxTime = 3s}}});
  const std::string first = exchange(app.port(), files, "GET", "/");
  const std::size_t set = first.find("Set-Cookie: ");
  ASSERT_NE(set, std::string::npos) << first;
  // Skips the 12 characters of "Set-Cookie: " and stops before the first semicolon, keeping
  // name=value without the attributes. With set at 100 and the semicolon at 150, it takes 38
  // characters from 112.
  const std::string cookie = first.substr(set + 12, first.find(';', set) - set - 12);
  ASSERT_TRUE(exchange(app.port(), files, "POST", "/api/lock/enable", cookie, R"({"passcode":"2468"})")
                  .starts_with("HTTP/1.1 200"));

  // Two bombs at once on the one picture thread: one decodes until its time
  // runs out, the other is refused at once.
  const std::string bomb = testing::scanBomb(4096, 4096, 20000);
  auto upload = [&] { return exchange(app.port(), files, "POST", "/api/picture?name=Velmora", cookie, bomb); };
  // The lambda borrows locals by reference. Futures from std::async wait in their destructors, and
  // these are destroyed before those locals, so an assertion that leaves early is no danger to the
  // threads.
  std::future<std::string> uploads[] = {std::async(std::launch::async, upload),
                                        std::async(std::launch::async, upload)};
  int refused = -1;
  // Either upload may be the one refused, so both are polled in turn, 10 ms each: at most 1000
  // rounds, or about 20 seconds.
  for (int wait = 0; wait < 1000 && refused < 0; ++wait) {
    for (int i = 0; i < 2; ++i) {
      if (uploads[i].wait_for(10ms) == std::future_status::ready) refused = i;
    }
  }
  // Must be fatal, as -1 would index outside the array below.
  ASSERT_GE(refused, 0);
  const std::string busy = uploads[refused].get();
  EXPECT_TRUE(busy.starts_with("HTTP/1.1 503")) << busy;
  EXPECT_NE(busy.find("busy with other photos"), std::string::npos) << busy;
  std::future<std::string>& decoding = uploads[1 - refused];
  // A wait of 0s only asks for the state. The requests below prove something only if the decode is
  // still running here.
  ASSERT_EQ(decoding.wait_for(0s), std::future_status::timeout);

  const std::string picture = exchange(app.port(), files, "GET", "/pictures/velmora", cookie);
  EXPECT_TRUE(picture.starts_with("HTTP/1.1 200")) << picture.substr(0, 200);
  const std::string locked = exchange(app.port(), files, "GET", "/pictures/velmora");
  EXPECT_TRUE(locked.starts_with("HTTP/1.1 401")) << "the lock still answers a stranger";
  // Asked again after both answers: had either waited for the picture thread, this future would be
  // ready by now.
  EXPECT_EQ(decoding.wait_for(0s), std::future_status::timeout) << "answered while the decode runs";

  // Blocks until the decode hits its 3 second limit.
  const std::string overTime = decoding.get();
  EXPECT_TRUE(overTime.starts_with("HTTP/1.1 413")) << overTime;
  EXPECT_NE(overTime.find("longer than 3 seconds"), std::string::npos) << overTime;
  EXPECT_FALSE(std::filesystem::exists(app.paths().documents() / "velmora.jpg"));
}

// As on a phone: over TLS with the lock on, an unlock whose head declares
// 10 MB is refused from the head, said to end with close_notify, and the
// lock then answers as before.
TEST(WebAppTlsTest, WithTheLockOnAnUnlockDeclaring10MBIsRefusedFromItsHead) {
  const testing::TempDir certificates;
  const platform::TlsFiles files = certificateFor127(certificates);
  WebAppHarness app({.options = {.tls = files}});
  const std::string host = "127.0.0.1:" + std::to_string(app.port());
  // Hides the function of the same name: this one sends the request as given and also checks how
  // the connection ends.
  const auto exchange = [&](const std::string& request) {
    TlsPeer peer(app.port(), files.certificate);
    EXPECT_EQ(peer.failure(), "");
    EXPECT_TRUE(peer.send(request));
    std::string answer = peer.readToEnd();
    // close_notify tells a finished answer from one cut off on the way.
    EXPECT_TRUE(peer.endedWithCloseNotify()) << answer.substr(0, 200);
    return answer;
  };
  // The declared length is separate from the body, so a head can promise bytes that never follow.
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

  // Declares 10 << 20 = 10,485,760 bytes and sends none, so a server waiting for the body would
  // have nothing to answer.
  const std::string refused = exchange(post("/api/lock/unlock", owner, 10 << 20, ""));
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 413")) << refused;
  EXPECT_NE(refused.find("The request is larger than 8192 bytes."), std::string::npos) << refused;
  // The same path with an honest length of 19 bytes, well under the 8192 limit.
  EXPECT_TRUE(exchange(post("/api/lock/unlock", owner, passcode.size(), passcode)).starts_with("HTTP/1.1 200"));
}

TEST(WebAppTlsTest, ANetworkAddressIsRefusedWhileTheLockIsOff) {
  const testing::TempDir certificates;
  try {
    // The refusal must come from the constructor; no request is ever made.
    WebAppHarness app({.options = {.host = "192.168.1.20", .tls = certificateFor127(certificates)}});
    ADD_FAILURE() << "the app started on a network address without the lock";
  } catch (const std::runtime_error& refused) {
    // certificateFor127 throws the same type, so the text is what tells the app's refusal from a
    // failed certificate.
    EXPECT_NE(std::string(refused.what()).find("needs the lock switched on"), std::string::npos) << refused.what();
  }
}

}  // namespace
}  // namespace velmora::server
