// Responses written in parts: read as they come by the real HTTP client,
// framed for HTTP/1.1 and 1.0, and bounded when the peer leaves or stops
// reading.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_server.h"
#include "platform/streamed_body.h"
#include "support/raw_connection.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// Something one thread waits for and another says has happened.
class Signal {
 public:
  // The flag is not lowered again, so a wait that begins after the event returns at once instead
  // of missing it.
  void raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds patience = 10s) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The result is false only if the flag is still
    // down when the patience runs out.
    return changed_.wait_for(lock, patience, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// A server whose every request is answered with a fresh stream, handed to
// the test to write into; its cancellation raises `cancelled`.
struct StreamingServer {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<StreamedBody>> streams;
  Signal cancelled;
  // Declared last and so destroyed first, since the handler uses the mutex, the streams and the
  // signal through `this`.
  std::unique_ptr<HttpServer> server;

  explicit StreamingServer(std::size_t queueLimit = StreamedBody::kDefaultQueueLimit, HttpHeaders headers = {
                                                                                          {"Content-Type", "text/event-stream"}}) {
    // The limit and the headers are captured by value because the handler runs long after the
    // constructor's parameters are gone.
    auto started = startHttpServer({}, [this, queueLimit, headers](ServerRequest, Responder respond) {
      auto body = std::make_shared<StreamedBody>(queueLimit);
      // Set before the stream is handed to respond, so that a cancellation during that call, as
      // may happen with an invalid header, still raises the signal.
      body->onCancel([this] { cancelled.raise(); });
      respond(ServerResponse{200, headers, "", body});
      std::lock_guard lock(mutex);
      streams.push_back(body);
      changed.notify_all();
    });
    // A failed start leaves `server` null. The tests check for that before they ask for the port
    // or the URL.
    if (started) server = std::move(started).value();
  }

  std::shared_ptr<StreamedBody> next(std::size_t index = 0) {
    std::unique_lock lock(mutex);
    // Streams are kept in the order they were added, so index 1 needs at least two of them. The
    // result is null if that takes more than 10 s.
    if (!changed.wait_for(lock, 10s, [&] { return streams.size() > index; })) return nullptr;
    return streams[index];
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()) + "/"; }
};

// The body of a chunked message starting at `text`, and whether its last
// chunk arrived; parts written together may share a chunk.
std::pair<std::string, bool> dechunked(std::string_view text) {
  // For example "3\r\nab\n\r\n1\r\nc\r\n0\r\n\r\n" first gives size 3 and "ab\n" and drops 1 + 2 +
  // 3 + 2 = 8 bytes. Then it gives size 1 and "c", and size 0 ends it with "ab\nc" and true.
  std::string body;
  while (true) {
    const auto lineEnd = text.find("\r\n");
    if (lineEnd == std::string_view::npos) return {body, false};
    const std::size_t size = std::stoul(std::string(text.substr(0, lineEnd)), nullptr, 16);
    // Text after the last chunk is ignored, so another response may follow on the same connection.
    if (size == 0) return {body, text.substr(lineEnd).starts_with("\r\n\r\n")};
    body += text.substr(lineEnd + 2, size);
    text.remove_prefix(lineEnd + 2 + size + 2);
  }
}

// Each extra header must bring its own CR LF, because the final one here forms the blank line that
// ends the head.
std::string get(const std::string& version = "HTTP/1.1", const std::string& extraHeaders = {}) {
  return "GET / " + version + "\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

TEST(HttpServerStreamTest, TheClientReadsEachPartBeforeTheNextIsWritten) {
  StreamingServer server;
  ASSERT_TRUE(server.server);
  auto client = makeCurlHttpClient();
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> parts;
    Signal first;
  };
  auto seen = std::make_shared<Seen>();
  HttpRequest request;
  request.url = server.url();
  request.method = "GET";
  request.onBodyPart = [seen](const HttpResponse& head, std::string_view part) {
    std::lock_guard lock(seen->mutex);
    seen->parts.emplace_back(part);
    if (head.status == 200) seen->first.raise();
  };
  Signal completed;
  // Starts as an error, so it cannot pass for an answer before the completion has run. It is read
  // only after `completed` is raised, and the signal's mutex makes the value visible to this
  // thread.
  HttpResult outcome = Error::own("not completed");
  client->send(std::move(request), [&](HttpResult result) {
    outcome = std::move(result);
    completed.raise();
  });
  const auto body = server.next();
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->write("data: one\n\n"));
  // The second part is written only once the client has the first: a server
  // that held the body to its end would never get here.
  ASSERT_TRUE(seen->first.waitFor()) << "the first part did not arrive on its own";
  EXPECT_TRUE(body->write("data: two\n\n"));
  EXPECT_TRUE(body->write("data: [DONE]\n\n"));
  // Without the end, the client would go on waiting for more parts and the completion would not
  // come.
  body->end();
  ASSERT_TRUE(completed.waitFor());
  ASSERT_TRUE(outcome.ok()) << outcome.error().description;
  EXPECT_EQ(outcome.value().status, 200);
  EXPECT_EQ(*findHeader(outcome.value().headers, "Content-Type"), "text/event-stream");
  std::lock_guard lock(seen->mutex);
  // The second and third parts are written back to back and may arrive as one, so only two are
  // certain. The first stands alone because nothing else had been written when it was read.
  ASSERT_GE(seen->parts.size(), 2u);
  EXPECT_EQ(seen->parts.front(), "data: one\n\n");
  std::string joined;
  for (const auto& part : seen->parts) joined += part;
  EXPECT_EQ(joined, "data: one\n\ndata: two\n\ndata: [DONE]\n\n");
  EXPECT_FALSE(body->cancelled()) << "a stream that went out whole is not cancelled";
  EXPECT_FALSE(body->write("late")) << "an ended stream takes no more parts";
}

TEST(HttpServerStreamTest, FramedChunkedForHttp11AndByTheConnectionsEndForHttp10) {
  struct Case {
    const char* name;
    std::string version;
    std::string expected;  // after the head
    bool staysOpen;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1", "HTTP/1.1", "ab\nc", true},
      {"HTTP/1.0", "HTTP/1.0", "ab\nc", false},
  };
  for (const Case& c : cases) {
    // The handler claims a Content-Length of 99 for a body of 4 bytes. The server must drop that
    // header, as a stream's length is not known when its head goes out.
    StreamingServer server(StreamedBody::kDefaultQueueLimit, {{"Content-Type", "text/plain"}, {"Content-Length", "99"}});
    ASSERT_TRUE(server.server);
    RawConnection connection(server.server->port());
    connection.send(get(c.version));
    const auto body = server.next();
    ASSERT_TRUE(body) << c.name;
    body->write("ab\n");
    body->write("");  // skipped: an empty chunk would end the body
    body->write("c");
    body->end();
    if (c.staysOpen) {
      // The next request on the same connection is answered after the end.
      connection.send(get("HTTP/1.1", "Connection: close\r\n"));
      const auto second = server.next(1);
      ASSERT_TRUE(second) << c.name << ": the connection did not stay open";
      second->end();
    }
    const std::string received = connection.received();
    const auto headEnd = received.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << c.name << ": " << received;
    const std::string head = received.substr(0, headEnd);
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << c.name << ": the handler's framing header went out";
    EXPECT_NE(head.find("Content-Type: text/plain"), std::string::npos) << c.name;
    if (c.staysOpen) {
      EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << c.name;
      // The added 4 skips the CR LF CR LF that ends the head.
      const auto [decoded, complete] = dechunked(std::string_view(received).substr(headEnd + 4));
      EXPECT_EQ(decoded, c.expected) << c.name << ": " << received;
      EXPECT_TRUE(complete) << c.name << ": no last chunk";
      // The search starts after the first head, so the first answer's own status line cannot
      // satisfy it.
      EXPECT_NE(received.find("HTTP/1.1 200", headEnd), std::string::npos) << c.name << ": no second answer";
    } else {
      // HTTP/1.0 has no chunked coding, so the body follows the head as plain bytes and ends with
      // the connection.
      EXPECT_EQ(received.substr(headEnd + 4), c.expected) << c.name;
    }
  }
}

TEST(HttpServerStreamTest, APeerThatLeavesMidStreamCancelsTheProducerWhileItWaits) {
  StreamingServer server;
  ASSERT_TRUE(server.server);
  auto client = makeCurlHttpClient();
  Signal firstPart;
  HttpRequest request;
  request.url = server.url();
  request.method = "GET";
  request.onBodyPart = [&](const HttpResponse&, std::string_view) { firstPart.raise(); };
  client->send(std::move(request), [](HttpResult) {});
  const auto body = server.next();
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->write("data: one\n\n"));
  // The client is dropped only after it has received a part, so the peer leaves in the middle of
  // the stream and not before it began.
  ASSERT_TRUE(firstPart.waitFor());
  client.reset();  // the peer gives up while the producer has nothing to write
  // Checked before the next write is tried, so the news must come from the closed connection and
  // not from a write that failed.
  EXPECT_TRUE(server.cancelled.waitFor()) << "the producer was not told";
  EXPECT_TRUE(body->cancelled());
  EXPECT_FALSE(body->write("data: two\n\n"));
}

TEST(HttpServerStreamTest, APeerThatStopsReadingIsDroppedOnceTheQueueIsFull) {
  // The queue holds 64 KiB and each part is 16 KiB, so four unsent parts fill it once the socket
  // buffers take no more.
  constexpr std::size_t kLimit = 64 << 10;
  StreamingServer server(kLimit);
  ASSERT_TRUE(server.server);
  RawConnection connection(server.server->port());
  connection.send(get());  // and never reads
  const auto body = server.next();
  ASSERT_TRUE(body);
  const std::string part(16 << 10, 'x');
  std::size_t written = 0;
  // Bounded: the socket buffers take a few megabytes at most before the
  // queue fills.
  while (written < (512u << 20) && body->write(part)) written += part.size();
  // The loop stops at the first refused write. If none were refused, it would run to exactly 512
  // MiB and fail here.
  EXPECT_LT(written, 512u << 20) << "the server took every part without bound";
  EXPECT_TRUE(server.cancelled.waitFor());
  EXPECT_FALSE(body->write(part));
}

TEST(HttpServerStreamTest, AStreamWithAnInvalidHeaderIsAnswered500AndCancelled) {
  StreamingServer server(StreamedBody::kDefaultQueueLimit, {{"Bad\nName", "x"}});
  ASSERT_TRUE(server.server);
  RawConnection connection(server.server->port());
  connection.send(get());
  const auto response = connection.readResponse();
  ASSERT_TRUE(response);
  // The line break in the header's name has to be found before the head is sent, while the status
  // can still be changed from 200 to 500.
  EXPECT_EQ(response->status, 500);
  // The producer is told as well, since its stream will not be sent and it would otherwise go on
  // writing for nobody.
  EXPECT_TRUE(server.cancelled.waitFor());
}

}  // namespace
}  // namespace velmora::platform
