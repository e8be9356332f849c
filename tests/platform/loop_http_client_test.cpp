// The loops' own HTTP/1.1 client against a peer that speaks raw bytes: how
// answers are framed, when a connection is kept, what is sent once more, and
// what the request looks like on the wire. The behaviour it shares with the
// curl client is in http_client_test.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/io_loops.h"

namespace velmora::platform {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// A loopback peer on its own thread, one connection at a time: it reads a
// request (head, then a body of its Content-Length), sends the next scripted
// answer byte for byte, and keeps the connection or closes it. An answer with
// no bytes and `close` drops the request unanswered. Records every request
// head it read and counts the connections it accepted.
class ScriptedPeer {
 public:
  struct Answer {
    std::string bytes;
    bool close = false;
  };

  // Port 0 lets the system pick a free one. Listening starts before the thread does, so url() is
  // valid at once and an early connection waits in the backlog until it is accepted.
  explicit ScriptedPeer(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address_v4("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedPeer() {
    {
      // serve() may be blocked in a read or an accept without a time limit. Shutting down the
      // current connection ends the read, and shutting down the listener ends the accept, so the
      // join below can return.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
    }
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
  }

  std::string url(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(acceptor_.local_endpoint().port());
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      {
        std::lock_guard lock(mutex_);
        // A connection accepted while the destructor runs is dropped here, because the destructor
        // did not see its handle and could not wake a read on it.
        if (stopping_) return;
        ++connections_;
        current_ = socket.native_handle();
      }
      while (answerOne(socket)) {
      }
      // Reset before the socket closes at the end of this pass, so the destructor never shuts down
      // a handle number that has been closed and perhaps given to something else.
      std::lock_guard lock(mutex_);
      current_ = -1;
    }
  }

  // False once the connection is done with.
  bool answerOne(tcp::socket& socket) {
    boost::system::error_code ec;
    std::string received;
    // read_until may take in more than the head, so received can already hold part of the body.
    // headEnd counts up to and including the blank line.
    const std::size_t headEnd = net::read_until(socket, net::dynamic_buffer(received), "\r\n\r\n", ec);
    if (ec) return false;
    const std::string head = received.substr(0, headEnd);
    std::size_t length = 0;
    if (const auto field = head.find("Content-Length: "); field != std::string::npos) {
      // 16 is the length of "Content-Length: ". The search is case-sensitive, and a request
      // without the field is taken to have no body.
      length = std::stoul(head.substr(field + 16));
    }
    if (received.size() < headEnd + length) {
      // Reads only what is missing: with a head of 100 bytes, a length of 3 and 101 bytes
      // received, that is 2 more.
      net::read(socket, net::dynamic_buffer(received), net::transfer_exactly(headEnd + length - received.size()), ec);
      if (ec) return false;
    }
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the script is consulted, so a request for which no answer is left still
      // counts in heads().
      heads_.push_back(head);
      if (answers_.empty()) return false;
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    net::write(socket, net::buffer(answer.bytes), ec);
    // An answer without bytes writes nothing, and with close set the connection then ends without
    // a reply.
    return !ec && !answer.close;
  }

  net::io_context io_;
  tcp::acceptor acceptor_{io_};
  // Declared ahead of the mutex and the data it guards, which is fine because the thread is
  // started in the constructor's body, after every member exists.
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;     // guarded by mutex_
  std::vector<std::string> heads_;  // guarded by mutex_
  std::size_t connections_ = 0;     // guarded by mutex_
  // The native handle of the connection being served, or -1 between connections.
  int current_ = -1;                // guarded by mutex_
  bool stopping_ = false;           // guarded by mutex_
};

class LoopHttpClientTest : public ::testing::Test {
 protected:
  // Sends one request and waits (bounded) for its completion.
  HttpResult exchange(HttpRequest request) {
    // Shared with the completion, so that one arriving after the wait has given up still finds its
    // promise.
    auto promise = std::make_shared<std::promise<HttpResult>>();
    auto future = promise->get_future();
    client_->send(std::move(request), [promise](HttpResult result) { promise->set_value(std::move(result)); });
    if (future.wait_for(20s) != std::future_status::ready) return Error::own("no completion");
    return future.get();
  }

  HttpResult get(const std::string& url, std::string method = "GET") {
    HttpRequest request;
    request.url = url;
    request.method = std::move(method);
    return exchange(std::move(request));
  }

  // Declared before the client, which is built from it and is destroyed first.
  std::shared_ptr<IoLoops> loops_ = std::make_shared<IoLoops>(1);
  std::unique_ptr<HttpClient> client_ = makeLoopHttpClient(loops_);
};

const std::string kNext = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";

TEST_F(LoopHttpClientTest, AnswersFramedEveryWayArriveWholeAndKeepTheirConnectionWhenTheyMay) {
  struct Case {
    std::string name;
    std::string method;
    std::string answer;
    bool peerCloses;
    long status;
    std::string body;
    bool kept;
  };
  // The chunks of 5 and 6 bytes join to the 11 of "hello world". An answer with neither length nor
  // chunks ends when the peer closes, so its connection cannot be kept. The interim 100 is skipped
  // and the 201 reported. The answer to HEAD announces 100 bytes that never follow, so waiting for
  // them would hang.
  const std::vector<Case> cases = {
      {"by length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", true},
      {"chunked", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
       false, 200, "hello world", true},
      {"until the peer closes", "GET", "HTTP/1.1 200 OK\r\n\r\nto the end", true, 200, "to the end", false},
      {"with Connection: close", "GET", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", true, 200,
       "ok", false},
      {"after an interim answer", "POST",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\ndone", false, 201, "done", true},
      {"without content", "DELETE", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", true},
      {"HTTP/1.0", "GET", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold", true, 200, "old", false},
      {"to a HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", false, 200, "", true},
  };
  for (const Case& c : cases) {
    // The second scripted answer serves the follow-up request, on whichever connection it arrives.
    ScriptedPeer peer({{c.answer, c.peerCloses}, {kNext}});
    const HttpResult first = get(peer.url() + "/", c.method);
    ASSERT_TRUE(first.ok()) << c.name << ": " << first.error().description;
    EXPECT_EQ(first.value().status, c.status) << c.name;
    EXPECT_EQ(first.value().body, c.body) << c.name;

    const HttpResult second = get(peer.url() + "/");
    ASSERT_TRUE(second.ok()) << c.name << ": " << second.error().description;
    EXPECT_EQ(second.value().body, "next") << c.name;
    // One connection means the second request reused the first one's, two that a new one was
    // opened.
    EXPECT_EQ(peer.connections(), c.kept ? 1u : 2u) << c.name;
  }
}

TEST_F(LoopHttpClientTest, ARequestAKeptConnectionLostUnansweredIsSentOnceMoreOnANewOne) {
  // The first answer leaves the connection open, the second drops the next request on it without a
  // word, and the third is for the repeat on a new connection.
  ScriptedPeer peer({{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"}, {"", true}, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"}});
  ASSERT_TRUE(get(peer.url() + "/first").ok());
  const HttpResult second = get(peer.url() + "/second");

  ASSERT_TRUE(second.ok()) << second.error().description;
  EXPECT_EQ(second.value().body, "two");
  EXPECT_EQ(peer.connections(), 2u);
  const auto heads = peer.heads();
  // One head for /first and two for /second: the lost attempt and its repeat, which must be
  // identical.
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[1].rfind("GET /second ", 0), 0u);
  EXPECT_EQ(heads[2], heads[1]);
}

TEST_F(LoopHttpClientTest, FailedAnswersAreErrorsAndANewConnectionIsNotTriedAgain) {
  struct Case {
    std::string name;
    std::string answer;
    bool peerCloses;
    LoopHttpError error;
  };
  const std::vector<Case> cases = {
      {"dropped unanswered", "", true, LoopHttpError::connectionLost},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true, LoopHttpError::connectionLost},
      {"garbled", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n", false, LoopHttpError::malformedResponse},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, LoopHttpError::malformedResponse},
  };
  for (const Case& c : cases) {
    // A good answer stands ready behind the bad one, so a client that tried again would succeed
    // and be noticed.
    ScriptedPeer peer({{c.answer, c.peerCloses}, {kNext}});
    const HttpResult result = get(peer.url() + "/");
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().domain, kLoopHttpDomain) << c.name;
    EXPECT_EQ(result.error().code, static_cast<int>(c.error)) << c.name << ": " << result.error().description;
    EXPECT_EQ(transportFailureOf(result.error()), TransportFailure::other) << c.name;
    // Each case starts with a fresh connection, where even a request dropped unanswered must be
    // sent only once.
    EXPECT_EQ(peer.heads().size(), 1u) << c.name;
  }
}

TEST_F(LoopHttpClientTest, TheClientFramesTheRequestItself) {
  ScriptedPeer peer({{kNext}, {kNext}});
  HttpRequest post;
  post.url = peer.url() + "/v1/chat?stream=false#ignored";
  // The caller's length of 999 must give way to the real one, 3 for "abc". The header with an
  // empty value has to be sent all the same.
  post.headers = {{"Content-Length", "999"}, {"X-API-Key", "key"}, {"X-Empty", ""}};
  post.body = "abc";
  ASSERT_TRUE(exchange(post).ok());
  // A URL without a path must ask for "/", and a GET without a body carries no Content-Length.
  ASSERT_TRUE(get(peer.url()).ok());

  const auto heads = peer.heads();
  ASSERT_EQ(heads.size(), 2u);
  const std::string authority = "127.0.0.1:" + std::to_string(peer.port());
  // The part of the URL after # is not sent, and the port belongs in Host because it is not the
  // default one.
  EXPECT_EQ(heads[0], "POST /v1/chat?stream=false HTTP/1.1\r\nHost: " + authority +
                          "\r\nX-API-Key: key\r\nX-Empty:\r\nAccept: */*\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(heads[1], "GET / HTTP/1.1\r\nHost: " + authority + "\r\nAccept: */*\r\n\r\n");
}

TEST_F(LoopHttpClientTest, HostNamesAreResolvedAndOtherSchemesGoToCurl) {
  ScriptedPeer peer({{kNext}});
  // The peer listens on IPv4 only, so if the name also resolves to an IPv6 address, failing there
  // must not end the attempt.
  const HttpResult named = get(peer.url("localhost") + "/");
  ASSERT_TRUE(named.ok()) << named.error().description;
  EXPECT_EQ(named.value().body, "next");

  // The peer never answers the TLS handshake: curl gives up after a second.
  HttpRequest secureRequest;
  secureRequest.url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
  // Well below the 20 seconds exchange() waits, so the result is the client's own error and not
  // "no completion".
  secureRequest.timeout = 1s;
  const HttpResult secure = exchange(std::move(secureRequest));
  ASSERT_FALSE(secure.ok());
  // The error's domain shows which client carried the request, since the loops' own one reports
  // kLoopHttpDomain.
  EXPECT_EQ(secure.error().domain, "curl") << secure.error().description;
}

}  // namespace
}  // namespace velmora::platform
