// The HttpServer's WebSocket upgrades, through a real loopback connection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_server.h"
#include "platform/io_loops.h"
#include "support/raw_connection.h"
#include "support/websocket_client.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using testing::WebSocketClient;
using testing::WebSocketHandshake;

// The server side of the connections a test opens: what arrived, the
// connections to send on, and how often each was closed.
class Peer {
 public:
  // The returned callback keeps a pointer to this Peer, so the Peer must outlive the server that
  // holds it. The tests get this by declaring the Peer first, which destroys it last.
  UpgradeHandler handler(std::string greeting = {}) {
    return [this, greeting](const ServerRequest& request, const std::shared_ptr<WebSocketConnection>& connection) {
      UpgradeAnswer answer;
      // Any other target is refused before anything is recorded, so such a request adds neither a
      // connection nor a close.
      if (request.target != "/ws") {
        answer.refusal = ServerResponse{403, {}, "no"};
        return answer;
      }
      // Sent before the answer is returned, that is, while the handshake is still unfinished. The
      // server has to hold the text back until the client can read it.
      if (!greeting.empty()) connection->send(greeting);
      {
        // The order of acceptance is the index that connection() takes: the first accepted upgrade
        // is 0, the next 1.
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
      }
      answer.handlers.onMessage = [this, connection](WebSocketMessage message) {
        // The message is stored before its echo goes out, so a client that has read an echo knows
        // the message and its connection are already recorded here.
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
        if (!message.oversized && !message.binary) connection->send("echo " + message.data);
      };
      answer.handlers.onClose = [this] {
        std::lock_guard lock(mutex_);
        // Counted rather than flagged, so that a second close of the same connection would show
        // up.
        ++closes_;
        changed_.notify_all();
      };
      return answer;
    };
  }

  // Messages stay in the list after being read, so the index counts from the first message of all
  // connections together. Gives nullopt when it has not arrived within ten seconds.
  std::optional<WebSocketMessage> message(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return messages_.size() > index; })) return std::nullopt;
    return messages_[index];
  }

  // Satisfied by count or more. A test that needs the exact number checks closes() afterwards.
  bool waitForCloses(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return closes_ >= count; });
  }

  int closes() {
    std::lock_guard lock(mutex_);
    return closes_;
  }

  // Does not wait: at() throws if that upgrade has not been recorded yet. Callers first read an
  // echo, a greeting or the 101 response.
  std::shared_ptr<WebSocketConnection> connection(std::size_t index) {
    std::lock_guard lock(mutex_);
    return connections_.at(index);
  }

  std::shared_ptr<WebSocketConnection> connectionIfAny(std::size_t index) {
    std::lock_guard lock(mutex_);
    return index < connections_.size() ? connections_[index] : nullptr;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WebSocketMessage> messages_;
  std::vector<std::shared_ptr<WebSocketConnection>> connections_;
  int closes_ = 0;
};

// Starts a server whose upgrades go to the peer, replacing any upgradeHandler in the options. A
// failed start is reported here and gives null, which each test checks before using the server.
std::unique_ptr<HttpServer> start(Peer& peer, HttpServerOptions options = {}, std::string greeting = {}) {
  options.upgradeHandler = peer.handler(std::move(greeting));
  auto started = startHttpServer(std::move(options), [](ServerRequest, Responder respond) {
    respond({200, {}, "plain"});
  });
  if (!started) {
    ADD_FAILURE() << started.error().description;
    return nullptr;
  }
  return std::move(started).value();
}

TEST(HttpServerWebSocketTest, CarriesMessagesBothWaysAndFromAnyThread) {
  Peer peer;
  auto server = start(peer, {}, "hello before the handshake ended");
  ASSERT_TRUE(server);
  WebSocketClient client(server->port(), {});
  ASSERT_TRUE(client.isOpen());
  auto greeting = client.receive();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->data, "hello before the handshake ended");

  client.send("ping");
  auto echo = client.receive();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->data, "echo ping");
  EXPECT_FALSE(echo->binary);

  // The length is given because the data starts with a zero byte, at which a plain string literal
  // would end.
  client.sendBinary(std::string("\0\1\2", 3));
  // Index 1, since "ping" was message 0. Binary messages are not echoed, so the arrival has to be
  // checked on the server side.
  auto binary = peer.message(1);
  ASSERT_TRUE(binary);
  EXPECT_TRUE(binary->binary);
  EXPECT_EQ(binary->data, std::string("\0\1\2", 3));

  std::thread other([connection = peer.connection(0)] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(connection->send("from another thread " + std::to_string(i)));
  });
  // Joined before the client reads, so all three sends have been accepted by then and must arrive
  // in the order they were made.
  other.join();
  for (int i = 0; i < 3; ++i) {
    auto message = client.receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->data, "from another thread " + std::to_string(i));
  }
}

TEST(HttpServerWebSocketTest, RefusedUpgradeGetsTheHandlersAnswer) {
  Peer peer;
  auto server = start(peer);
  ASSERT_TRUE(server);
  WebSocketClient refused(server->port(), {.target = "/elsewhere"});
  EXPECT_FALSE(refused.isOpen());
  EXPECT_EQ(refused.refusedStatus(), 403);
  EXPECT_EQ(peer.closes(), 0);
}

TEST(HttpServerWebSocketTest, OversizedMessagesAreDroppedAndTheConnectionLivesOn) {
  Peer peer;
  auto server = start(peer, {.webSocket = {.textLimit = 100, .binaryLimit = 4000}});
  ASSERT_TRUE(server);
  WebSocketClient client(server->port(), {});
  ASSERT_TRUE(client.isOpen());

  struct Case {
    std::string data;
    bool binary;
    bool oversized;
  };
  // Each limit is tried at its exact value and one byte above: 100 and 101 for text, 4000 and 4001
  // for binary. The 40000 bytes of text are far over their limit but below 16 * 4000 = 64000, so
  // they are dropped without ending the connection.
  const Case cases[] = {
      {std::string(100, 't'), false, false},
      {std::string(101, 't'), false, true},
      {std::string(4000, 'b'), true, false},
      {std::string(4001, 'b'), true, true},
      {std::string(40000, 't'), false, true},  // arrives in several reads
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    c.binary ? client.sendBinary(c.data) : client.send(c.data);
    // One message per case, because an oversized one is reported too, with its real size and empty
    // data.
    auto message = peer.message(index++);
    ASSERT_TRUE(message) << c.data.size();
    EXPECT_EQ(message->oversized, c.oversized) << c.data.size();
    EXPECT_EQ(message->size, c.data.size());
    EXPECT_EQ(message->data, c.oversized ? "" : c.data);
  }
  client.send("still here");
  // The text of exactly 100 characters was echoed as well and has not been read yet, so this skips
  // past it.
  auto echo = client.receiveUntil([](const auto& m) { return m.data == "echo still here"; });
  EXPECT_TRUE(echo);

  // Past sixteen times the larger limit the message is not read on: the connection ends.
  client.sendBinary(std::string(64001, 'b'));
  // 64001 is one byte more than 16 * 4000. Close code 1009 means "message too big".
  EXPECT_EQ(client.waitForClose(), 1009);
  EXPECT_TRUE(peer.waitForCloses(1));
}

TEST(HttpServerWebSocketTest, AMessageThatWouldOverfillTheQueueClosesTheConnection) {
  Peer peer;
  auto server = start(peer, {.webSocket = {.queueLimit = 1000}});
  ASSERT_TRUE(server);
  WebSocketClient client(server->port(), {});
  client.send("hi");
  // Reading the echo makes sure the connection is recorded before it is fetched.
  ASSERT_TRUE(client.receive());
  const auto connection = peer.connection(0);
  // 1001 bytes exceed the limit of 1000 by themselves, so the result does not depend on how much
  // is still queued. The close code that follows, 1008, stands for a policy violation.
  EXPECT_FALSE(connection->send(std::string(1001, 'x')));
  EXPECT_EQ(client.waitForClose(), 1008);
  EXPECT_TRUE(peer.waitForCloses(1));
  EXPECT_FALSE(connection->send("after the end"));
}

// A connection that has messages waiting cannot take more once the total
// across connections is reached, and is dropped; one with nothing waiting
// still takes its next message. Sends made in the upgrade handler wait for
// the handshake, so what is queued here is known exactly.
TEST(HttpServerWebSocketTest, PastTheTotalAcrossConnectionsAConnectionWithMessagesWaitingIsDropped) {
  std::vector<bool> accepted;
  std::mutex mutex;
  HttpServerOptions options;
  options.webSocket.totalQueueLimit = 1000;
  options.upgradeHandler = [&](const ServerRequest&, const std::shared_ptr<WebSocketConnection>& connection) {
    std::lock_guard lock(mutex);
    accepted.push_back(connection->send(std::string(600, 'a')));
    accepted.push_back(connection->send(std::string(600, 'b')));
    return UpgradeAnswer{};
  };
  auto started = startHttpServer(std::move(options), [](ServerRequest, Responder respond) { respond({}); });
  ASSERT_TRUE(started);
  const auto server = std::move(started).value();
  WebSocketClient first(server->port(), {});
  EXPECT_EQ(first.waitForClose(), 1008) << "its second message would have passed the total";
  WebSocketClient second(server->port(), {});
  EXPECT_EQ(second.waitForClose(), 1008);
  std::lock_guard lock(mutex);
  EXPECT_EQ(accepted, (std::vector<bool>{true, false, true, false}));
}

// Past the total, the connection that holds more than its share (a peer
// that stopped reading) is the one dropped; a peer that keeps up goes on
// getting its messages.
TEST(HttpServerWebSocketTest, PastTheTotalTheSlowReaderIsDroppedAndAReaderThatKeepsUpIsNot) {
  Peer peer;
  auto server = start(peer, {.webSocket = {.totalQueueLimit = 1 << 20}});
  ASSERT_TRUE(server);
  RawConnection stuck(server->port());
  stuck.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::shared_ptr<WebSocketConnection> stuckConnection;
  for (int attempt = 0; attempt < 200 && !stuckConnection; ++attempt) {
    stuckConnection = peer.connectionIfAny(0);
    if (!stuckConnection) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(stuckConnection);
  // Far more than loopback's socket buffers hold: most of it stays queued.
  ASSERT_TRUE(stuckConnection->send(std::string(48 << 20, 'x')));

  WebSocketClient reader(server->port(), {});
  reader.send("hi");
  ASSERT_TRUE(reader.receive());
  const auto readerConnection = peer.connection(1);
  // Several at once, so some are sent while earlier ones still wait.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(readerConnection->send(std::string(1024, 'r'))) << round << "." << i;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.receive()) << round << "." << i;
  }
  EXPECT_FALSE(stuckConnection->send("one more"));
  EXPECT_TRUE(peer.waitForCloses(1));
  EXPECT_TRUE(reader.isOpen());
}

// A peer that reads nothing leaves a large message unwritten once the
// socket's buffers are full; past the write timeout it is dropped.
TEST(HttpServerWebSocketTest, APeerThatStopsReadingIsDroppedAfterTheWriteTimeout) {
  Peer peer;
  auto server = start(peer, {.webSocket = {.writeTimeout = 300ms}});
  ASSERT_TRUE(server);
  RawConnection stuck(server->port());
  stuck.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  const auto connection = [&] {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (auto found = peer.connectionIfAny(0)) return found;
      std::this_thread::sleep_for(10ms);
    }
    return std::shared_ptr<WebSocketConnection>();
  }();
  ASSERT_TRUE(connection);
  // More than loopback's socket buffers hold on both sides together.
  EXPECT_TRUE(connection->send(std::string(48 << 20, 'x')));
  EXPECT_TRUE(peer.waitForCloses(1));
  EXPECT_FALSE(connection->send("after the end"));
}

// Past the cap a further upgrade is refused before the handler sees it; a
// place freed is taken again.
TEST(HttpServerWebSocketTest, PastTheCapOnConnectionsAnUpgradeGets503) {
  Peer peer;
  auto server = start(peer, {.webSocket = {.maxConnections = 2}});
  ASSERT_TRUE(server);
  auto first = std::make_unique<WebSocketClient>(server->port(), WebSocketHandshake{});
  WebSocketClient second(server->port(), {});
  ASSERT_TRUE(first->isOpen());
  ASSERT_TRUE(second.isOpen());
  WebSocketClient third(server->port(), {});
  EXPECT_EQ(third.refusedStatus(), 503);
  first.reset();
  ASSERT_TRUE(peer.waitForCloses(1));
  bool admitted = false;
  for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
    admitted = WebSocketClient(server->port(), {}).isOpen();
    if (!admitted) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(admitted);
}

TEST(HttpServerWebSocketTest, ClosingEndsTheConnectionOnceFromEitherSide) {
  Peer peer;
  auto server = start(peer);
  ASSERT_TRUE(server);
  {
    WebSocketClient leaving(server->port(), {});
    leaving.send("hi");
    ASSERT_TRUE(leaving.receive());
  }  // drops the connection without a close frame
  EXPECT_TRUE(peer.waitForCloses(1));

  WebSocketClient closed(server->port(), {});
  closed.send("hi");
  ASSERT_TRUE(closed.receive());
  // Index 1 is the second client. The text is queued ahead of the close and must still be
  // delivered before the close frame with code 1000.
  peer.connection(1)->send("last words");
  peer.connection(1)->close();
  auto last = closed.receive();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, "last words");
  EXPECT_EQ(closed.waitForClose(), 1000);
  EXPECT_TRUE(peer.waitForCloses(2));
  // waitForCloses(2) would also pass with three, so the exact count is what shows that no close
  // was reported twice.
  EXPECT_EQ(peer.closes(), 2);
}

TEST(HttpServerWebSocketTest, StopSaysGoodbyeAndLaterSendsAreHarmless) {
  Peer peer;
  auto server = start(peer, {.threads = 2});
  ASSERT_TRUE(server);
  WebSocketClient client(server->port(), {});
  client.send("hi");
  ASSERT_TRUE(client.receive());
  // Holding the connection here keeps the object usable after the server has let go of it.
  const auto connection = peer.connection(0);

  server->stop();
  // 1001 is the code for an endpoint that is going away.
  EXPECT_EQ(client.waitForClose(), 1001);
  EXPECT_FALSE(connection->send("after stop"));
  connection->close();
}

// On loops shared with others, stop() cannot rely on the loops going away:
// it ends every connection itself, also one whose peer never answers the
// goodbye, and leaves the loops serving.
TEST(HttpServerWebSocketTest, OnSharedLoopsStopEndsEveryConnectionAndTheLoopsServeOn) {
  auto loops = std::make_shared<IoLoops>(2);
  Peer peer;
  auto server = start(peer, {.loops = loops});
  ASSERT_TRUE(server);
  WebSocketClient polite(server->port(), {});
  polite.send("hi");
  ASSERT_TRUE(polite.receive());
  // Upgraded by hand and never read again: it cannot answer the goodbye.
  RawConnection silent(server->port());
  silent.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  // Waiting for the 101 makes sure the upgrade is complete when stop() runs, so it is an open
  // WebSocket that has to be cut off.
  const auto upgraded = silent.readResponse();
  ASSERT_TRUE(upgraded);
  ASSERT_EQ(upgraded->status, 101);

  server->stop();
  EXPECT_EQ(polite.waitForClose(), 1001);
  EXPECT_TRUE(silent.closedByPeer()) << "a peer that never answers the goodbye is cut off";
  // Connection 0 is the polite client's, which was upgraded first.
  EXPECT_FALSE(peer.connection(0)->send("after stop"));

  // A new peer and server on the same loops: an echo can only come back if the loop threads are
  // still running.
  Peer nextPeer;
  auto next = start(nextPeer, {.loops = loops});
  ASSERT_TRUE(next);
  WebSocketClient again(next->port(), {});
  again.send("again");
  const auto echoed = again.receive();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->data, "echo again");
}

}  // namespace
}  // namespace velmora::platform
