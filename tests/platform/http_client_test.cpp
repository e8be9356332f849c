/*
 * Holds two HTTP clients, one driven by curl and one on the I/O loops, to the same expectations by
 * sending real requests to servers started inside the test process. A typical test makes a client,
 * sends a request with a completion taken from Completions, and blocks until the result has
 * crossed over from the transfer thread. Where the clients report a failure differently,
 * expectError picks the domain and code to compare. The tests at the end cover the recording
 * server's own order of answers and the header lookup.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_server.h"
#include "platform/io_loops.h"
#include "support/recording_server.h"
#include "support/streaming_peer.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using testing::chunkOf;
using testing::RecordingServer;

// Collects completions from the transfer thread for the test thread. The
// state is shared with the completions, so a completion that arrives after a
// failed test gave up waiting still lands somewhere valid.
class Completions {
 public:
  // The tag is stored beside the result because results are kept in order of arrival, not of
  // sending. Tests with many requests use it to match each answer to its request.
  HttpCompletion add(std::string tag = {}) {
    return [state = state_, tag](HttpResult result) {
      std::lock_guard lock(state->mutex);
      // The result and the thread id are appended under one lock, so the two vectors stay in step,
      // index for index.
      state->results.emplace_back(tag, std::move(result));
      state->threads.push_back(std::this_thread::get_id());
      state->changed.notify_all();
    };
  }

  // Waits (bounded, so a fault fails instead of hanging) for `count` results.
  std::vector<std::pair<std::string, HttpResult>> waitFor(std::size_t count) {
    std::unique_lock lock(state_->mutex);
    // The predicate is checked before sleeping too, so results that came in before this call are
    // counted. After 20 s the wait ends with a failed expectation, which does not stop the test:
    // the caller then gets fewer than `count` results.
    const bool arrived = state_->changed.wait_for(lock, 20s, [&] { return state_->results.size() >= count; });
    EXPECT_TRUE(arrived) << "only " << state_->results.size() << " of " << count << " completions arrived";
    // The copy is made while the lock is still held, as more completions may be appending to the
    // vector.
    return state_->results;
  }

  HttpResult waitForOne() {
    auto results = waitFor(1);
    // After a timeout the vector may be empty, and front() on it would be undefined. An error
    // value lets the caller's own check fail instead.
    if (results.empty()) return Error::own("no completion");
    return results.front().second;
  }

  // Does not wait, so it can also show that nothing has completed yet.
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, HttpResult>> results;
    std::vector<std::thread::id> threads;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Sets no method, so the request goes out with HttpRequest's default, which the first test below
// finds to be POST.
HttpRequest postTo(const std::string& url, std::string body = {}) {
  HttpRequest request;
  request.url = url;
  request.body = std::move(body);
  return request;
}

// Every behaviour below holds for curl on its own thread and for the loops'
// own client (which hands what is not plain http to curl).
enum class ClientKind { curl, loops };

class HttpClientTest : public ::testing::TestWithParam<ClientKind> {
 protected:
  // Tests keep the client in a local variable, so it is destroyed before the fixture and its
  // loops_ are.
  std::unique_ptr<HttpClient> makeClient() {
    return GetParam() == ClientKind::curl ? makeCurlHttpClient() : makeLoopHttpClient(loops_);
  }

  // The error each client reports for the same failure.
  void expectError(const Error& error, CURLcode curlCode, LoopHttpError ownCode, const std::string& context = {}) {
    if (GetParam() == ClientKind::curl) {
      EXPECT_EQ(error.domain, "curl") << context;
      EXPECT_EQ(error.code, curlCode) << context << ": " << error.description;
    } else {
      EXPECT_EQ(error.domain, kLoopHttpDomain) << context;
      // The loops' client numbers its errors by its own enum, so a code means something only
      // together with the domain checked just before.
      EXPECT_EQ(error.code, static_cast<int>(ownCode)) << context << ": " << error.description;
      EXPECT_FALSE(error.description.empty()) << context;
    }
  }

 private:
  // A single loop, so that the tests with many requests in flight put them all on the same one.
  std::shared_ptr<IoLoops> loops_ = std::make_shared<IoLoops>(1);
};

INSTANTIATE_TEST_SUITE_P(BothClients, HttpClientTest, ::testing::Values(ClientKind::curl, ClientKind::loops),
                         [](const ::testing::TestParamInfo<ClientKind>& kind) {
                           // Gives the instances readable names, ending in /Curl and /Loops where
                           // gtest would otherwise print /0 and /1.
                           return kind.param == ClientKind::curl ? std::string("Curl") : std::string("Loops");
                         });

TEST_P(HttpClientTest, SendsHeadersAndBinaryBodyAndReturnsTheAnswer) {
  RecordingServer server;
  // The explicit length keeps the bytes after the NUL: 3 for MP3, 1 each for \0, \xff and \x01,
  // and 6 for " audio" make 12. Built from the bare literal, the string would stop at 3.
  const std::string answerBody("MP3\0\xff\x01 audio", 12);
  server.enqueue({201, {{"X-Reply", "yes"}, {"Content-Type", "audio/mpeg"}}, answerBody});
  auto client = makeClient();
  Completions completions;

  HttpRequest request = postTo(server.url(), std::string("{\"a\":\0\"\xe2\x82\xac\"}", 11));
  // libcurl drops a header given as "Name:" with nothing after the colon, so X-Empty checks that
  // an empty value still reaches the server.
  request.headers = {{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}, {"X-Empty", ""}};
  // The request is not moved, because its body and headers are compared below with what the server
  // received.
  client->send(request, completions.add());
  const HttpResult result = completions.waitForOne();

  ASSERT_TRUE(result.ok()) << result.error().description;
  EXPECT_EQ(result.value().status, 201);
  EXPECT_EQ(result.value().body, answerBody);
  ASSERT_NE(findHeader(result.value().headers, "x-reply"), nullptr);
  EXPECT_EQ(*findHeader(result.value().headers, "x-reply"), "yes");

  const ServerRequest received = server.lastRequest();
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.target, "/");
  // The comparison covers the length as well, so a body cut short at its NUL would fail here.
  EXPECT_EQ(received.body, request.body);
  for (const auto& [name, value] : request.headers) {
    const std::string* sent = findHeader(received.headers, name);
    ASSERT_NE(sent, nullptr) << name;
    EXPECT_EQ(*sent, value) << name;
  }
  // libcurl can add "Expect: 100-continue" to a POST by itself, which makes the client wait for an
  // interim answer before it sends the body.
  EXPECT_EQ(findHeader(received.headers, "Expect"), nullptr);
  // The completion runs on another thread than the one that called send.
  EXPECT_NE(completions.threads().front(), std::this_thread::get_id());
}

TEST_P(HttpClientTest, SendsEachMethodWithItsBodyAndNoInventedContentType) {
  struct Case {
    std::string method;
    std::string body;
  };
  const std::vector<Case> cases = {{"POST", "plain text to speak"}, {"PUT", "x"}, {"DELETE", ""}, {"GET", ""}};
  RecordingServer server;
  auto client = makeClient();
  for (const Case& c : cases) {
    // A fresh collector for each pass: waitForOne returns the first result held, so a shared one
    // would keep giving back the answer to the first case.
    Completions completions;
    HttpRequest request = postTo(server.url(), c.body);
    request.method = c.method;
    client->send(request, completions.add());
    const HttpResult result = completions.waitForOne();
    ASSERT_TRUE(result.ok()) << c.method << ": " << result.error().description;
    const ServerRequest received = server.lastRequest();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.body, c.body) << c.method;
    // For a POST without a Content-Type, libcurl fills in application/x-www-form-urlencoded unless
    // told otherwise. That would mislabel the plain text sent here.
    EXPECT_EQ(findHeader(received.headers, "Content-Type"), nullptr) << c.method;
  }
}

TEST_P(HttpClientTest, ReturnsErrorStatusesAndRedirectsAsAnswers) {
  RecordingServer server;
  server.enqueue({418, {}, "refused"});
  // The target is port 1 on loopback. A client that followed the redirect would go there instead
  // of returning the 302, so the status check below covers this too.
  server.enqueue({302, {{"Location", "http://127.0.0.1:1/elsewhere"}}, ""});
  auto client = makeClient();
  for (const long expected : {418L, 302L}) {
    Completions completions;
    client->send(postTo(server.url()), completions.add());
    const HttpResult result = completions.waitForOne();
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(result.value().status, expected);
  }
  // One request for each scripted answer: neither the 418 nor the 302 made the client ask again.
  EXPECT_EQ(server.requestCount(), 2u);
}

std::string unusedLoopbackUrl() {
  RecordingServer closed;
  return closed.url();  // nothing listens there once `closed` is gone
}

TEST_P(HttpClientTest, TransportFailuresAreErrorValues) {
  RecordingServer slow;
  // The answer is held back for 5 s, far beyond the 200 ms that the timeout case allows, so the
  // client has to give up first.
  slow.setHandler([](const ServerRequest&) { return ServerResponse{200, {}, "too late"}; }, 5s);
  struct Case {
    std::string name;
    std::string url;
    std::chrono::milliseconds timeout;
    CURLcode curlCode;
    // The loops' client hands URLs that are not plain http to curl.
    std::optional<LoopHttpError> ownCode;
    TransportFailure failure;
  };
  const std::vector<Case> cases = {
      {"connection refused", unusedLoopbackUrl(), 10s, CURLE_COULDNT_CONNECT, LoopHttpError::couldNotConnect,
       TransportFailure::couldNotConnect},
      {"timeout", slow.url(), 200ms, CURLE_OPERATION_TIMEDOUT, LoopHttpError::timedOut, TransportFailure::timedOut},
      {"scheme other than http", "file:///etc/hostname", 10s, CURLE_UNSUPPORTED_PROTOCOL, std::nullopt,
       TransportFailure::other},
      {"malformed address", "http://", 10s, CURLE_URL_MALFORMAT, std::nullopt, TransportFailure::other},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    Completions completions;
    HttpRequest request = postTo(c.url);
    request.timeout = c.timeout;
    client->send(request, completions.add());
    const HttpResult result = completions.waitForOne();
    ASSERT_FALSE(result.ok()) << c.name;
    // transportFailureOf sorts the errors of both clients into the same few kinds, so one expected
    // value per case serves both runs.
    EXPECT_EQ(transportFailureOf(result.error()), c.failure) << c.name;
    if (result.error().domain == "curl") {
      // rfind with position 0 matches only at the start. The description must begin with curl's
      // own text for the code but may go on with details.
      EXPECT_EQ(result.error().description.rfind(curl_easy_strerror(c.curlCode), 0), 0u)
          << c.name << ": " << result.error().description;
    }
    if (c.ownCode) {
      expectError(result.error(), c.curlCode, *c.ownCode, c.name);
    } else {
      // Without a code of its own in the table, the case must end in a curl error whichever client
      // is being tested.
      EXPECT_EQ(result.error().domain, "curl") << c.name;
      EXPECT_EQ(result.error().code, c.curlCode) << c.name << ": " << result.error().description;
    }
  }
}

TEST_P(HttpClientTest, RefusesMalformedRequestsWithoutSendingThem) {
  struct Case {
    std::string name;
    HttpRequest request;
  };
  RecordingServer server;
  // Puts a sound header before the bad one, so a check that looked only at the first header would
  // let these cases through.
  const auto withHeader = [&](std::string name, std::string value) {
    HttpRequest request = postTo(server.url());
    request.headers = {{"X-API-Service", "openai-gpt"}, {std::move(name), std::move(value)}};
    return request;
  };
  HttpRequest badMethod = postTo(server.url());
  // The method is written into the request line, where its CR LF would end that line early and
  // turn the rest into a header.
  badMethod.method = "POST / HTTP/1.1\r\nX-Injected: 1\r\n";
  HttpRequest noTimeout = postTo(server.url());
  noTimeout.timeout = 0ms;
  const std::vector<Case> cases = {
      {"CR LF in a value", withHeader("X-API-Key", "key\r\nX-Injected: 1")},
      {"bare LF in a value", withHeader("X-API-Key", "key\nX-Injected: 1")},
      {"NUL in a value", withHeader("X-API-Key", std::string("key\0X", 5))},
      {"colon in a name", withHeader("X-Injected: 1\r\nX-API-Key", "key")},
      {"space in a name", withHeader("X API Key", "key")},
      {"empty name", withHeader("", "key")},
      {"method with a line break", badMethod},
      {"timeout that is not positive", noTimeout},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    Completions completions;
    client->send(c.request, completions.add());
    const HttpResult result = completions.waitForOne();
    ASSERT_FALSE(result.ok()) << c.name;
    // Both clients report a refusal with -1, which cannot be taken for a curl code, since those
    // are not negative.
    EXPECT_EQ(result.error().code, -1) << c.name;
    // Even a request that is refused outright completes on another thread, so the callback does
    // not run inside the caller's send.
    EXPECT_NE(completions.threads().front(), std::this_thread::get_id()) << c.name;
  }
  // The same client must still work after the eight refusals. The count of 1 below then shows that
  // this request alone reached the server.
  Completions sound;
  client->send(postTo(server.url()), sound.add());
  ASSERT_TRUE(sound.waitForOne().ok());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_P(HttpClientTest, ResponseBodyOverTheLimitIsAnError) {
  RecordingServer server;
  server.setHandler([](const ServerRequest&) { return ServerResponse{200, {}, std::string(4096, 'a')}; });
  auto client = makeClient();
  // The limit is inclusive: a body of 4096 bytes fits a limit of 4096 and fails one of 4095.
  for (const auto& [limit, fits] : std::vector<std::pair<std::size_t, bool>>{{4096, true}, {4095, false}}) {
    Completions completions;
    HttpRequest request = postTo(server.url());
    request.maxResponseBytes = limit;
    client->send(request, completions.add());
    const HttpResult result = completions.waitForOne();
    EXPECT_EQ(result.ok(), fits) << limit;
    if (!fits) expectError(result.error(), CURLE_FILESIZE_EXCEEDED, LoopHttpError::responseTooLarge);
  }
}

// What a request with onBodyPart saw: its parts and the status they came with.
struct BodyParts {
  std::mutex mutex;
  std::vector<std::string> parts;
  std::vector<long> statuses;
};

TEST_P(HttpClientTest, BodyPartsArriveAsThePeerWritesThemAndTheCompletionFollows) {
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> parts;
    std::vector<std::string> expected;
    bool completes;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"chunked", chunked, {chunkOf("data: one\n\n"), chunkOf("data: two\n\n"), chunkOf("")},
       {"data: one\n\n", "data: two\n\n"}, true},
      {"by length", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", {"abc", "def"}, {"abc", "def"}, true},
      {"lost mid-answer", chunked, {chunkOf("data: one\n\n"), "garbage that ends"}, {"data: one\n\n"}, false},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    testing::StreamingPeer peer({c.head, c.parts});
    auto seen = std::make_shared<BodyParts>();
    Completions completions;
    HttpRequest request = postTo(peer.url() + "/", "{}");
    // The peer writes each next part only once the client handed the last one on.
    request.onBodyPart = [seen, &peer](const HttpResponse& head, std::string_view part) {
      {
        // The lock has its own scope so that it is released before peer.allow() is called, and the
        // peer is not set going while the lock is held.
        std::lock_guard lock(seen->mutex);
        seen->parts.emplace_back(part);
        seen->statuses.push_back(head.status);
      }
      peer.allow();
    };
    client->send(std::move(request), completions.add());
    const HttpResult result = completions.waitForOne();
    EXPECT_EQ(peer.waitsInVain(), 0u) << c.name << ": a part waited for the answer's end";
    std::lock_guard lock(seen->mutex);
    // Only the joined text is compared, because a client may split or merge the bytes on their
    // way. "abc" and "def" must give "abcdef", the 6 bytes that the Content-Length promises,
    // however they are cut.
    std::string joined;
    for (const auto& part : seen->parts) joined += part;
    std::string expected;
    for (const auto& part : c.expected) expected += part;
    EXPECT_EQ(joined, expected) << c.name;
    // Each part has to come with status 200, which means the head was already parsed when the
    // first part was handed on.
    EXPECT_EQ(seen->statuses, std::vector<long>(seen->parts.size(), 200)) << c.name;
    // In the last case "garbage that ends" stands where a chunk size belongs, and g is not a hex
    // digit. The transfer fails although its first part has already been delivered.
    ASSERT_EQ(result.ok(), c.completes) << c.name;
    if (result.ok()) {
      EXPECT_EQ(result.value().status, 200) << c.name;
      // What went to onBodyPart is not gathered in the result as well, so the body stays empty.
      EXPECT_EQ(result.value().body, "") << c.name;
    }
  }
}

TEST_P(HttpClientTest, ManyConcurrentRequestsEachCompleteOnceWithTheirOwnAnswer) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 25;
  RecordingServer server({.threads = 2});
  server.setHandler([](const ServerRequest& request) { return ServerResponse{200, {}, "echo " + request.body}; });
  auto client = makeClient();
  Completions completions;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // `s` is captured by value because the loop changes it while the thread runs. The other
    // captures are references to objects that outlive the join below.
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        const std::string tag = std::to_string(s) + "-" + std::to_string(i);
        client->send(postTo(server.url(), tag), completions.add(tag));
      }
    });
  }
  for (auto& sender : senders) sender.join();

  const auto results = completions.waitFor(kSenders * kPerSender);
  // Counting by tag tells a duplicate from a loss. If one answer came twice and another not at
  // all, there would still be 100 results, but only 99 tags.
  std::map<std::string, int> seen;
  for (const auto& [tag, result] : results) {
    ++seen[tag];
    ASSERT_TRUE(result.ok()) << tag << ": " << result.error().description;
    EXPECT_EQ(result.value().body, "echo " + tag);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kPerSender));
  for (const auto& [tag, count] : seen) EXPECT_EQ(count, 1) << tag;
  EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kSenders * kPerSender));
}

// Holds every request until `count` have arrived, then answers them all, so
// that many transfers are in flight on the client's one loop at once (more
// than one of its curl pools takes).
class HeldAnswers {
 public:
  // A constructor has no result to return, so a server that fails to start is reported by
  // throwing, which gtest records as a failure of the test.
  explicit HeldAnswers(std::size_t count) : count_(count) {
    auto started = startHttpServer({}, [this](ServerRequest request, Responder respond) {
      std::lock_guard lock(mutex_);
      held_.emplace_back(std::move(request.body), std::move(respond));
      // Returning without calling the responder leaves the request open. It is kept in held_ with
      // its body until the last one arrives.
      if (held_.size() < count_) return;
      // The request that makes up the count answers all of them, itself included, with the lock
      // held. Clearing the list afterwards readies the server for another round of `count_`.
      for (auto& [body, waiting] : held_) waiting(ServerResponse{200, {}, "answer to " + body});
      held_.clear();
    });
    if (!started) throw std::runtime_error(started.error().description);
    server_ = std::move(started).value();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/"; }

 private:
  const std::size_t count_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, Responder>> held_;  // guarded by mutex_
  // Declared last and so destroyed first, because its handler reaches the mutex and the held
  // requests through `this`.
  std::unique_ptr<HttpServer> server_;
};

TEST_P(HttpClientTest, HundredsInFlightOnOneLoopEachCompleteOnceRoundAfterRound) {
  // No answer goes out until all 300 requests have arrived. A client that kept some back until
  // others finished would stall here, and waitFor would give up after 20 s.
  constexpr int kInFlight = 300;
  HeldAnswers server(kInFlight);
  auto client = makeClient();
  // The second round uses the same client and server, so it also meets whatever state the first
  // one left in them.
  for (const std::string round : {"first", "second"}) {
    Completions completions;
    for (int i = 0; i < kInFlight; ++i) {
      const std::string tag = round + "-" + std::to_string(i);
      client->send(postTo(server.url(), tag), completions.add(tag));
    }
    const auto results = completions.waitFor(kInFlight);
    std::map<std::string, int> seen;
    for (const auto& [tag, result] : results) {
      ++seen[tag];
      ASSERT_TRUE(result.ok()) << tag << ": " << result.error().description;
      EXPECT_EQ(result.value().body, "answer to " + tag);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kInFlight)) << round;
    for (const auto& [tag, count] : seen) EXPECT_EQ(count, 1) << tag;
  }
}

// The server closes each connection once it has idled for its read timeout;
// the client finds the cached connection dead, closes it and opens another,
// which may get the closed socket's number. Every request still completes.
TEST_P(HttpClientTest, ConnectionsTheServerClosedWhileIdleAreReplaced) {
  RecordingServer server({.readTimeout = 50ms});
  auto client = makeClient();
  for (int i = 0; i < 4; ++i) {
    Completions completions;
    client->send(postTo(server.url(), std::to_string(i)), completions.add());
    const HttpResult result = completions.waitForOne();
    ASSERT_TRUE(result.ok()) << i << ": " << result.error().description;
    std::this_thread::sleep_for(200ms);  // four read timeouts: the server has closed it
  }
  // A request that reached the server twice while a dead connection was being replaced would raise
  // this above 4.
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST_P(HttpClientTest, AThrowingCompletionDoesNotStopLaterTransfers) {
  RecordingServer server;
  auto client = makeClient();
  // The completion runs on the client's thread, where an exception that escaped the thread's
  // function would end the whole process. The client has to catch it and carry on.
  client->send(postTo(server.url()), [](HttpResult) { throw std::runtime_error("careless caller"); });
  Completions completions;
  client->send(postTo(server.url()), completions.add());
  EXPECT_TRUE(completions.waitForOne().ok());
}

TEST_P(HttpClientTest, DestroyingTheClientCancelsRunningTransfersOnce) {
  RecordingServer server;
  // Holding the answer back for 10 s keeps the transfer unfinished when the client is destroyed.
  server.setHandler([](const ServerRequest&) { return ServerResponse{}; }, 10s);
  Completions completions;
  auto client = makeClient();
  client->send(postTo(server.url()), completions.add());
  // Once the server has the request, the transfer is known to be under way and not merely queued,
  // which is the case meant here.
  ASSERT_TRUE(server.waitForRequests(1));
  client.reset();

  const auto results = completions.waitFor(1);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results.front().second.ok());
  // The curl client reports the cancellation with the code libcurl uses when a callback stops a
  // transfer.
  expectError(results.front().second.error(), CURLE_ABORTED_BY_CALLBACK, LoopHttpError::cancelled);
}

TEST(RecordingServerTest, AnswersFromItsScriptThenHandlerThenDefault) {
  RecordingServer server;
  server.enqueue({202, {}, "first"});
  server.enqueue({203, {}, "second"}, 50ms);
  auto client = makeCurlHttpClient();
  // A transport failure is returned as status 0 with its description, so a failed comparison shows
  // the reason.
  const auto exchange = [&] {
    Completions completions;
    client->send(postTo(server.url()), completions.add());
    HttpResult result = completions.waitForOne();
    return result.ok() ? std::make_pair(result.value().status, result.value().body)
                       : std::make_pair(0L, result.error().description);
  };
  EXPECT_EQ(exchange(), std::make_pair(202L, std::string("first")));
  EXPECT_EQ(exchange(), std::make_pair(203L, std::string("second")));
  // The two scripted answers are used up and no handler is set yet, so the third request gets the
  // default, 200 with an empty body.
  EXPECT_EQ(exchange(), std::make_pair(200L, std::string()));
  server.setHandler([](const ServerRequest&) { return ServerResponse{204, {}, ""}; });
  EXPECT_EQ(exchange(), std::make_pair(204L, std::string()));
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST(RecordingServerTest, DelaysOneAnswerWithoutHoldingUpOthers) {
  RecordingServer server;  // one I/O thread
  // The 60 s delay is longer than the 20 s for which waitFor is patient, so the second answer can
  // arrive in time only if it does not wait for the first.
  server.enqueue({200, {}, "slow"}, 60s);
  Completions slow;
  Completions quick;
  auto client = makeCurlHttpClient();
  client->send(postTo(server.url(), "first"), slow.add());
  // Ensures that the first request takes the slow scripted answer. If the second overtook it, the
  // two would swap answers.
  ASSERT_TRUE(server.waitForRequests(1));

  client->send(postTo(server.url(), "second"), quick.add());
  const HttpResult result = quick.waitForOne();
  ASSERT_TRUE(result.ok()) << result.error().description;
  // The empty default body shows that the second request did not get the scripted "slow".
  EXPECT_EQ(result.value().body, "");
  EXPECT_EQ(slow.threads().size(), 0u);
}

TEST(HttpHeadersTest, FindHeaderIgnoresCaseAndTakesTheFirst) {
  const HttpHeaders headers = {{"Content-Type", "application/json"}, {"x-api-key", "one"}, {"X-API-Key", "two"}};
  ASSERT_NE(findHeader(headers, "content-type"), nullptr);
  EXPECT_EQ(*findHeader(headers, "content-type"), "application/json");
  // Two entries match when case is ignored, x-api-key and X-API-Key, and the earlier one gives
  // "one".
  EXPECT_EQ(*findHeader(headers, "X-Api-Key"), "one");
  // A name has to match in full: X-API is only the beginning of X-API-Key.
  EXPECT_EQ(findHeader(headers, "X-API"), nullptr);
}

}  // namespace
}  // namespace velmora::platform
