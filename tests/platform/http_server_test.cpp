/*
 * Runs HttpServer against raw request bytes sent over local connections and checks what comes
 * back: status, body, headers, and whether the server closes the connection. A test starts a
 * server with a handler and sends text through a RawConnection. Some handlers answer at once on
 * the server's thread. Others pass the request and its Responder through an Inbox to the test
 * thread, which picks the moment to answer and so can hold a request pending. State that a handler
 * captures is declared before the server, so it is destroyed after the server that may still call
 * into it.
 */
#include "platform/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// Content-Length is computed from the body, so post("late") declares 4. Each extra header must
// bring its own CRLF, because the blank line that ends the head is appended directly after them.
std::string post(const std::string& body, const std::string& extraHeaders = {}) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extraHeaders + "\r\n" + body;
}

// A failed start is recorded as a non-fatal failure and gives null, since a fatal assertion cannot
// be used in a function that returns a value. Callers therefore need ASSERT_TRUE(server) before
// they use the result.
std::unique_ptr<HttpServer> start(ServerHandler handler, HttpServerOptions options = {}) {
  auto started = startHttpServer(std::move(options), std::move(handler));
  if (!started) {
    ADD_FAILURE() << started.error().description;
    return nullptr;
  }
  return std::move(started).value();
}

// Hands requests and their responders from the I/O thread to the test.
class Inbox {
 public:
  // The returned handler captures this, so the Inbox has to outlive the server. The tests ensure
  // it by declaring the Inbox first.
  ServerHandler handler() {
    return [this](ServerRequest request, Responder respond) {
      std::lock_guard lock(mutex_);
      // Storing the responder keeps the request pending after the handler returns. Dropping it
      // here would count as leaving the request unanswered, which the server turns into a 500.
      items_.push_back({std::move(request), std::move(respond)});
      changed_.notify_all();
    };
  }

  // The next request received, waiting up to `patience` for it.
  std::optional<std::pair<ServerRequest, Responder>> take(std::chrono::milliseconds patience = 10s) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a request that arrived earlier is returned at
    // once, and a spurious wakeup does not end the wait. Running out of patience gives nullopt,
    // which some tests expect.
    if (!changed_.wait_for(lock, patience, [&] { return !items_.empty(); })) return std::nullopt;
    auto item = std::move(items_.front());
    // Taking from the front hands requests out in order of arrival, which the tests with several
    // requests rely on.
    items_.erase(items_.begin());
    return item;
  }

  // A snapshot that does not wait, for checking that nothing has been handed over yet.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<ServerRequest, Responder>> items_;
};

// The same oversized body is tried with a declared length, in chunks, and with a client that
// announces 100-continue. One shared counter shows that none of the three got to the handler.
TEST(HttpServerTest, RequestOverTheBodyLimitGets413AndNeverReachesTheHandler) {
  struct Case {
    std::string name;
    std::string request;
  };
  // The length is tied to the chunked case below: its chunk size line is hexadecimal, and 64 there
  // means 6 * 16 + 4 = 100 bytes. Change both together.
  const std::string big(100, 'x');
  const std::vector<Case> cases = {
      {"declared length", post(big)},
      {"chunked", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + big + "\r\n0\r\n\r\n"},
      {"declared length with 100-continue", post(big, "Expect: 100-continue\r\n")},
  };
  std::atomic<int> handled = 0;
  // The counter is atomic because the handler runs on the server's thread while the test reads it.
  // An empty response goes out as a 200, as the request within the limit shows.
  auto server = start([&](ServerRequest, Responder respond) { ++handled, respond({}); }, {.bodyLimit = 16});
  ASSERT_TRUE(server);
  for (const Case& c : cases) {
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    connection.send(c.request);
    const auto response = connection.readResponse();
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, 413) << c.name;
    EXPECT_NE(response->body.find("\"error\""), std::string::npos) << c.name << ": " << response->body;
    // The connection cannot be reused after a refusal: body bytes left unread would be taken for
    // the start of the next request.
    EXPECT_TRUE(connection.closedByPeer()) << c.name;
  }
  // A body of exactly 16 bytes still passes, so the limit is inclusive. This is also the single
  // request that the count of 1 below stands for.
  RawConnection withinLimit(server->port());
  withinLimit.send(post(std::string(16, 'y')));
  const auto response = withinLimit.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(handled, 1);
}

// Each request's limit comes from its head: a declared length over it is
// refused before a byte of the body is sent (no 100 Continue either), a
// chunked body as soon as it passes it; a route with a larger limit takes
// what another refuses.
TEST(HttpServerTest, ALimitPerRequestIsDecidedFromTheHeadBeforeTheBody) {
  // Builds the head alone. A case appends the body itself or leaves it out, and where it is left
  // out an answer can only have been decided from the declared length.
  const auto request = [](const std::string& target, std::size_t declared, const std::string& extra = {}) {
    return "POST " + target + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(declared) + "\r\n" +
           extra + "\r\n";
  };
  const std::string big(100, 'x');
  // The 10 GB are written as std::size_t{10} << 30, which is 10737418240 and would overflow an
  // int. That length is over both routes' limits, while 100 bytes is over the 16 of /small but
  // within the 1000 of /large.
  const struct {
    std::string name;
    std::string request;
    int status;
    std::string body;  // of the 413
  } cases[] = {
      {"small route, 100 bytes", request("/small", big.size()) + big, 413, "request body exceeds 16 bytes"},
      {"small route, 10 GB declared, nothing sent", request("/small", std::size_t{10} << 30), 413,
       "request body exceeds 16 bytes"},
      {"small route, 100-continue", request("/small", big.size(), "Expect: 100-continue\r\n"), 413,
       "request body exceeds 16 bytes"},
      {"small route, chunked",
       "POST /small HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + big + "\r\n0\r\n\r\n",
       413, "request body exceeds 16 bytes"},
      {"large route, 10 GB declared", request("/large", std::size_t{10} << 30), 413, "request body exceeds 1000 bytes"},
      {"large route, 100 bytes", request("/large", big.size()) + big, 200, ""},
  };
  // Filled on the server's thread by the limit callback and read by the test at the end, hence the
  // mutex.
  std::vector<std::string> heads;
  std::mutex headsMutex;
  std::atomic<int> handled = 0;
  HttpServerOptions options;
  options.bodyLimit = 1;  // unused with a limit per request
  // Recording the method, target and Host header shows that the head is already parsed when the
  // limit is asked for.
  options.bodyLimitFor = [&](const ServerRequest& head) -> std::size_t {
    std::lock_guard lock(headsMutex);
    heads.push_back(head.method + " " + head.target + " " + (findHeader(head.headers, "Host") ? "Host" : ""));
    return head.target == "/large" ? 1000 : 16;
  };
  auto server = start(
      [&](ServerRequest received, Responder respond) {
        ++handled;
        // Answering with the size received lets the client check that the whole body arrived, not
        // just that the request was accepted.
        respond({200, {}, std::to_string(received.body.size())});
      },
      std::move(options));
  ASSERT_TRUE(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    connection.send(c.request);
    const auto response = connection.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    // The expected text applies to refusals only. The single accepted case sent 100 bytes, so its
    // body is the handler's count, "100".
    if (c.status == 413) {
      EXPECT_NE(response->body.find(c.body), std::string::npos) << response->body;
      EXPECT_TRUE(connection.closedByPeer());
    } else {
      EXPECT_EQ(response->body, "100");
    }
  }
  EXPECT_EQ(handled, 1);
  std::lock_guard lock(headsMutex);
  // The limit is asked for exactly once per request, refused ones included, though the handler ran
  // for just one of the six.
  ASSERT_EQ(heads.size(), std::size(cases));
  EXPECT_EQ(heads.front(), "POST /small Host");
}

// Both rounds use one connection, so the second fails if the server closes it after an answer or
// leaves bytes of the first request unread.
TEST(HttpServerTest, KeepsTheConnectionForSeveralRequestsAndHandsOverEachOne) {
  Inbox inbox;
  auto server = start(inbox.handler());
  ASSERT_TRUE(server);
  RawConnection connection(server->port());
  for (const std::string body : {"first", "second"}) {
    connection.send(post(body, "X-API-Service: openai-gpt\r\n"));
    auto item = inbox.take();
    ASSERT_TRUE(item);
    auto& [request, respond] = *item;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(request.body, body);
    // Sent as X-API-Service and looked up in lower case: header names match without regard to
    // case.
    ASSERT_NE(findHeader(request.headers, "x-api-service"), nullptr);
    EXPECT_EQ(*findHeader(request.headers, "x-api-service"), "openai-gpt");
    respond({200, {{"X-Echo", body}}, "got " + body});
    const auto response = connection.readResponse();
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "got " + body);
    EXPECT_NE(response->head.find("X-Echo: " + body), std::string::npos);
  }
}

// The second request arrives with the first, so it is already read when the
// first is answered: the connection must not wait for more bytes to serve it.
TEST(HttpServerTest, AnswersARequestSentRightBehindTheFirstInTheSameWrite) {
  Inbox inbox;
  auto server = start(inbox.handler());
  ASSERT_TRUE(server);
  RawConnection connection(server->port());
  connection.send(post("first", "") + post("second", ""));
  for (const std::string body : {"first", "second"}) {
    auto item = inbox.take();
    ASSERT_TRUE(item) << body;
    auto& [request, respond] = *item;
    EXPECT_EQ(request.body, body);
    // Nothing more is sent after this answer. If the server waited for new bytes before looking at
    // what it had already read, the next take() would run out of time.
    respond({200, {}, "got " + body});
    const auto response = connection.readResponse();
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->body, "got " + body);
  }
}

TEST(HttpServerTest, InvitesTheBodyOfAnExpectContinueRequest) {
  Inbox inbox;
  auto server = start(inbox.handler());
  ASSERT_TRUE(server);
  RawConnection connection(server->port());
  const std::string body = "the text to speak";
  // Sends the head alone. The body is held back until the 100 arrives, as a client using Expect
  // would do.
  connection.send("POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n");
  const auto interim = connection.readResponse();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  // The interim answer comes from the server itself: the handler is not called until the body is
  // complete.
  EXPECT_EQ(inbox.waiting(), 0u);

  connection.send(body);
  auto item = inbox.take();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->first.body, body);
  item->second({200, {}, "ok"});
  const auto response = connection.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST(HttpServerTest, ResponderWorksFromAnotherThreadOnceOnly) {
  Inbox inbox;
  auto server = start(inbox.handler());
  ASSERT_TRUE(server);
  RawConnection connection(server->port());
  connection.send(post("late"));
  auto item = inbox.take();
  ASSERT_TRUE(item);
  // The thread gets a copy of the responder while item keeps the original. The first call through
  // the copy answers, and the second is ignored.
  std::thread later([respond = item->second] {
    respond({202, {}, "answered later"});
    respond({500, {}, "a second answer"});
  });
  // Joining first means both calls have been made before the response is read, so the second had
  // its chance to interfere.
  later.join();
  const auto response = connection.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 202);
  EXPECT_EQ(response->body, "answered later");

  // The ignored second answer must not turn up as the answer to the next request.
  connection.send(post("next"));
  auto next = inbox.take();
  ASSERT_TRUE(next);
  next->second({200, {}, "next answer"});
  const auto nextResponse = connection.readResponse();
  ASSERT_TRUE(nextResponse);
  EXPECT_EQ(nextResponse->body, "next answer");
}

TEST(HttpServerTest, FaultyHandlersStillProduceAnAnswer) {
  struct Case {
    std::string name;
    ServerHandler handler;
    int status;
  };
  // A response that cannot be sent as given is replaced by a 500 as a whole: with the line break
  // let through, the client would see a Set-Cookie header of its own. A Content-Length from the
  // handler is overridden instead, because a client told 999 would wait for bytes that never
  // follow the 5 of "short".
  const std::vector<Case> cases = {
      {"responder dropped unanswered", [](ServerRequest, Responder) {}, 500},
      {"handler throws", [](ServerRequest, Responder) { throw std::runtime_error("bug"); }, 500},
      {"header value with a line break",
       [](ServerRequest, Responder respond) { respond({200, {{"X-Echo", "a\r\nSet-Cookie: x=1"}}, ""}); }, 500},
      {"status out of range", [](ServerRequest, Responder respond) { respond({42, {}, ""}); }, 500},
      {"framing headers are the server's", [](ServerRequest, Responder respond) {
         respond({200, {{"Content-Length", "999"}}, "short"});
       }, 200},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh server, so a fault in one handler cannot affect the next case.
    auto server = start(c.handler);
    ASSERT_TRUE(server);
    RawConnection connection(server->port());
    connection.send(post("x"));
    const auto response = connection.readResponse();
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->head.find("Set-Cookie"), std::string::npos) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(response->body, "short") << c.name;
    }
  }
}

TEST(HttpServerTest, AnswersMalformedRequestsWith400AndClosesIdleConnections) {
  std::atomic<int> handled = 0;
  // The short read timeout is for the idle connection below. The malformed request is answered as
  // soon as it is parsed.
  auto server = start([&](ServerRequest, Responder respond) { ++handled, respond({}); }, {.readTimeout = 100ms});
  ASSERT_TRUE(server);

  RawConnection malformed(server->port());
  malformed.send("NOT HTTP AT ALL\r\n\r\n");
  const auto response = malformed.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_TRUE(malformed.closedByPeer());

  RawConnection idle(server->port());
  idle.send("POST / HTTP/1.1\r\nHost: h\r\n");  // never finishes its header
  EXPECT_TRUE(idle.closedByPeer());
  // Covers both connections: neither the malformed request nor the unfinished one got as far as
  // the handler.
  EXPECT_EQ(handled, 0);
}

// The read timeout bounds reading a request and writing its answer, not the
// handler: an answer given after it is still delivered, and the connection
// is closed once it has then idled for the timeout.
TEST(HttpServerTest, TheReadTimeoutSparesASlowHandlerAndClosesTheIdleConnectionAfterIt) {
  Inbox inbox;
  auto server = start(inbox.handler(), {.readTimeout = 100ms});
  ASSERT_TRUE(server);
  RawConnection connection(server->port());
  for (const std::string body : {"first", "second"}) {
    connection.send(post(body));
    auto item = inbox.take();
    ASSERT_TRUE(item);
    // The next round sends right after reading the late answer, well inside the 100 ms an idle
    // connection is given. That it is served shows the time spent in the handler was not counted
    // against the connection.
    std::this_thread::sleep_for(300ms);  // the handler takes three read timeouts
    item->second(ServerResponse{200, {}, "late " + body});
    const auto response = connection.readResponse();
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->body, "late " + body);
  }
  // No third request follows, so it is the idle timeout that closes the connection here.
  EXPECT_TRUE(connection.closedByPeer());
}

TEST(HttpServerTest, AtTheConnectionCapFurtherPeersWaitUntilOneCloses) {
  for (const int threads : {1, 2}) {  // with two, both loops accept
    SCOPED_TRACE(std::to_string(threads) + " loops");
    Inbox inbox;
    auto server = start(inbox.handler(), {.threads = threads, .maxConnections = 2});
    ASSERT_TRUE(server);
    // Held by pointer so that the test can close this connection midway and free its place.
    auto first = std::make_unique<RawConnection>(server->port());
    first->send(post("1"));
    auto one = inbox.take();
    ASSERT_TRUE(one);
    RawConnection second(server->port());
    second.send(post("2"));
    // The request is taken and its responder dropped at once. The client stays open, so its
    // connection goes on counting towards the cap.
    ASSERT_TRUE(inbox.take());

    RawConnection third(server->port());  // completes in the listen backlog
    ASSERT_TRUE(third.connected());
    third.send(post("3"));
    // A short patience is enough to show absence: without the cap the request would arrive almost
    // immediately.
    EXPECT_FALSE(inbox.take(300ms)) << "a third connection was served at a cap of two";

    one->second(ServerResponse{200, {}, "one"});
    ASSERT_TRUE(first->readResponse());
    // The answer alone leaves the connection open for further requests. Closing it is what lets
    // the third one in.
    first.reset();
    const auto three = inbox.take();
    ASSERT_TRUE(three);
    EXPECT_EQ(three->first.body, "3");
  }
}

// Every loop accepts, and each connection goes to the loop with the fewest:
// connections that stay open are spread over the loops, whichever loop took
// them from the listening socket.
TEST(HttpServerTest, ConnectionsThatStayOpenAreSpreadOverTheLoops) {
  std::mutex mutex;
  // Keyed by thread because each loop runs its handlers on its own thread, so an id stands for a
  // loop.
  std::map<std::thread::id, int> servedBy;
  auto server = start(
      [&](ServerRequest request, Responder respond) {
        {
          std::lock_guard lock(mutex);
          ++servedBy[std::this_thread::get_id()];
        }
        respond({200, {}, request.body});
      },
      {.threads = 2});
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<RawConnection>> open;
  // Each connection is answered before the next one opens and stays open in the vector, so the
  // loops' counts are settled at every step.
  for (int i = 0; i < 8; ++i) {
    open.push_back(std::make_unique<RawConnection>(server->port()));
    open.back()->send(post(std::to_string(i)));
    ASSERT_TRUE(open.back()->readResponse()) << i;
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(servedBy.size(), 2u);
  // An even spread of 8 over 2 loops is 4 and 4. Asking for at least 3 also accepts 3 and 5.
  for (const auto& [thread, count] : servedBy) EXPECT_GE(count, 3);
}

TEST(HttpServerTest, StopWithARequestPendingClosesItAndLaterAnswersAreHarmless) {
  Inbox inbox;
  auto server = start(inbox.handler(), {.threads = 2});
  ASSERT_TRUE(server);
  RawConnection connection(server->port());
  connection.send(post("pending"));
  auto item = inbox.take();
  ASSERT_TRUE(item);

  server->stop();
  // Stopping twice is allowed, and the second call changes nothing.
  server->stop();
  EXPECT_TRUE(connection.closedByPeer());
  // The responder outlives the connection it belonged to. Calling it now must neither crash nor
  // block.
  item->second({200, {}, "after stop"});
  RawConnection refused(server->port());
  EXPECT_FALSE(refused.connected());
}

TEST(HttpServerTest, ReportsAPortInUseAsAnError) {
  auto first = start([](ServerRequest, Responder respond) { respond({}); });
  ASSERT_TRUE(first);
  // Calls startHttpServer directly, because start() would record the expected error as a test
  // failure.
  auto second = startHttpServer({.port = first->port()}, [](ServerRequest, Responder respond) { respond({}); });
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().description.find(std::to_string(first->port())), std::string::npos)
      << second.error().description;
}

}  // namespace
}  // namespace velmora::platform
