// The loops' own HTTP/1.1 client for plain http:// URLs (makeLoopHttpClient).
//
// Why not curl for these: a gateway in front of a local model server opens
// an upstream connection for every request in flight, and curl's share of
// that (its address look-ups on each socket, liveness polls, re-registering
// its sockets, its per-transfer state and buffers) was a fifth of the
// gateway's CPU and most of its memory when thousands of requests arrived
// at once. Here a new connection costs a socket, its registration, connect,
// and one write of the head and body; a kept one the write and the read.
// An idle connection is watched by a pending one-byte read, so a peer's
// close is noticed without a poll before reuse.
//
// Everything of a loop's share (LoopExchanges) runs on that loop's thread.
// An exchange is owned by the handlers that wait for it and by its loop's
// list of running exchanges; handlers that run after their exchange finished
// do nothing.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/io_loops.h"

namespace velmora::platform {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A kept connection idle longer than this is closed instead of reused: a
// peer or a middlebox may have dropped it without a word. curl's figure.
constexpr auto kMaxIdleAge = std::chrono::seconds(118);
// How long a resolved host name is reused.
constexpr auto kResolvedLifetime = std::chrono::seconds(60);
// Idle connections kept per loop and host; a connection beyond is closed.
constexpr std::size_t kIdlePerOrigin = 10000;
// A response's status line and header fields together.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// What an exchange first reads into: most answers fit in one read.
constexpr std::size_t kFirstRead = 4096;
// Up to this many exchanges in flight on a loop, an answer's read (and its
// buffer) starts as soon as the request is written.
constexpr std::size_t kReadAtOnce = 64;
// The most a longer answer reads at once.
constexpr std::size_t kLargestRead = 1 << 20;

Error loopError(LoopHttpError code, std::string description) {
  return Error{static_cast<int>(code), std::string(kLoopHttpDomain), std::move(description)};
}

Error cancelledError() {
  return loopError(LoopHttpError::cancelled, "Request cancelled: the HTTP client shut down");
}

// Where a plain http:// URL points. Anything this client does not take
// (another scheme, credentials, an IPv6 literal, a port out of range,
// characters that need escaping) gives none, and curl handles the URL.
struct Target {
  std::string host;       // a name or a dotted IPv4 address
  std::string port;       // decimal, 1 to 65535
  std::string authority;  // host[:port] as the URL wrote it: the Host field
  std::string path;       // origin form: "/" at least, with the query
  std::string origin;     // "host:port": which kept connections may serve it
};

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::optional<Target> plainHttpTarget(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!equalsIgnoringCase(url.substr(0, scheme.size()), scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
  const std::string_view authority = url.substr(0, authorityEnd);
  std::string_view rest = url.substr(authorityEnd);
  rest = rest.substr(0, rest.find('#'));

  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) return std::nullopt;
  std::string_view port = "80";
  if (colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
  }
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c > 0x20 && c < 0x7f; })) return std::nullopt;

  Target target;
  target.host = host;
  target.port = port;
  target.authority = authority;
  target.path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  target.origin = target.host + ":" + target.port;
  return target;
}

// The request line and header fields, framed by this client: the caller's
// own framing fields are dropped, a Host and an Accept are added unless the
// caller gave them, and a body's length is always sent except for a GET or
// HEAD without one.
std::string requestHead(const HttpRequest& request, const Target& target) {
  std::string head;
  std::size_t size = request.method.size() + target.path.size() + target.authority.size() + 64;
  for (const auto& [name, value] : request.headers) size += name.size() + value.size() + 4;
  head.reserve(size);
  head.append(request.method).append(" ").append(target.path).append(" HTTP/1.1\r\n");
  if (findHeader(request.headers, "Host") == nullptr) head.append("Host: ").append(target.authority).append("\r\n");
  for (const auto& [name, value] : request.headers) {
    if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding")) continue;
    head.append(name).append(value.empty() ? ":" : ": ").append(value).append("\r\n");
  }
  if (findHeader(request.headers, "Accept") == nullptr) head.append("Accept: */*\r\n");
  const bool bodyless = (request.method == "GET" || request.method == "HEAD") && request.body.empty();
  if (!bodyless) head.append("Content-Length: ").append(std::to_string(request.body.size())).append("\r\n");
  head.append("\r\n");
  return head;
}

// One TCP connection to an origin, in use by one exchange or kept idle.
struct Connection {
  explicit Connection(net::io_context& loop) : socket(loop) {}
  tcp::socket socket;
  Clock::time_point idleSince;
  // Counts the idle spells, so the watch of an earlier one knows it is stale.
  std::uint64_t idleSpell = 0;
  char probe = 0;  // the idle watch reads into it
};

class LoopExchanges;

// One request on its way, from send() to its completion.
struct Exchange {
  Exchange(net::io_context& loop, HttpRequest req, HttpCompletion done, Target where)
      : request(std::move(req)), completion(std::move(done)), target(std::move(where)), deadline(loop) {}

  HttpRequest request;
  HttpCompletion completion;
  Target target;
  std::string head;
  std::shared_ptr<Connection> connection;
  std::vector<tcp::endpoint> endpoints;  // of a new connection, tried in turn
  std::size_t endpointTried = 0;
  bool reused = false;   // the connection was kept from an earlier exchange
  bool resent = false;   // already sent once more on a new connection
  bool answerStarted = false;  // a status line arrived (an interim one counts)
  bool finished = false;
  std::list<std::shared_ptr<Exchange>>::iterator running;  // its place in its loop's running list
  net::steady_timer deadline;
  std::optional<tcp::resolver> resolver;
  std::optional<http::response_parser<http::string_body>> parser;
  beast::flat_buffer buffer;
  // The status and headers handed with each body part (onBodyPart).
  std::optional<HttpResponse> answerHead;
};

// Sends the completion once; one that throws must not end the loop.
void complete(HttpCompletion completion, HttpResult result) {
  if (!completion) return;
  try {
    completion(std::move(result));
  } catch (...) {
  }
}

// One loop's share of the client. Everything here runs on the loop's thread.
// Handlers hold the exchange they serve and a weak reference to this, so a
// handler still queued when the loop's share shuts down does nothing.
class LoopExchanges : public std::enable_shared_from_this<LoopExchanges> {
 public:
  explicit LoopExchanges(net::io_context& loop) : loop_(loop) {}

  ~LoopExchanges() {
    for (auto& [origin, idle] : idle_) {
      for (const auto& connection : idle) closeSocket(*connection);
    }
  }
  LoopExchanges(const LoopExchanges&) = delete;
  LoopExchanges& operator=(const LoopExchanges&) = delete;

  void start(std::shared_ptr<Exchange> exchange) {
    if (stopping_) return complete(std::move(exchange->completion), cancelledError());
    if (auto checked = checkRequest(exchange->request); !checked) {
      // Never inside the send() that started it.
      net::post(loop_, [exchange, error = checked.error()]() mutable {
        complete(std::move(exchange->completion), std::move(error));
      });
      return;
    }
    exchange->head = requestHead(exchange->request, exchange->target);
    exchange->running = running_.insert(running_.end(), exchange);
    exchange->deadline.expires_after(exchange->request.timeout);
    exchange->deadline.async_wait([weak = weak_from_this(), exchange](const boost::system::error_code& ec) {
      const auto self = weak.lock();
      if (!self || ec || exchange->finished) return;
      self->finish(*exchange, loopError(LoopHttpError::timedOut, "No answer within " +
                                                                     std::to_string(exchange->request.timeout.count()) + " ms"));
    });
    if (auto kept = takeIdle(exchange->target.origin)) {
      exchange->connection = std::move(kept);
      exchange->reused = true;
      return write(exchange);
    }
    connect(exchange);
  }

  // Cancels every running exchange; later start() calls are cancelled at once.
  void cancelEverything() {
    stopping_ = true;
    while (!running_.empty()) finish(*running_.front(), cancelledError());
  }

 private:
  // --- connecting -----------------------------------------------------------

  void connect(const std::shared_ptr<Exchange>& exchange) {
    const Target& target = exchange->target;
    boost::system::error_code notAnAddress;
    const auto address = net::ip::make_address_v4(target.host, notAnAddress);
    if (!notAnAddress) {
      const auto port = static_cast<unsigned short>(std::stoi(target.port));
      return connectTo(exchange, std::vector<tcp::endpoint>{tcp::endpoint(address, port)});
    }
    if (const auto cached = resolved_.find(target.origin); cached != resolved_.end() && Clock::now() < cached->second.until) {
      return connectTo(exchange, cached->second.endpoints);
    }
    // getaddrinfo runs on Asio's resolver thread, not on the loop.
    exchange->resolver.emplace(loop_);
    exchange->resolver->async_resolve(
        target.host, target.port,
        [weak = weak_from_this(), exchange](const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
          const auto self = weak.lock();
          if (!self || exchange->finished) return;
          if (ec || results.empty()) {
            return self->finish(*exchange, loopError(LoopHttpError::hostNotFound, "Could not resolve host " +
                                                                                     exchange->target.host + ": " +
                                                                                     (ec ? ec.message() : "no address")));
          }
          std::vector<tcp::endpoint> endpoints;
          for (const auto& entry : results) endpoints.push_back(entry.endpoint());
          self->resolved_[exchange->target.origin] = Resolved{endpoints, Clock::now() + kResolvedLifetime};
          self->connectTo(exchange, std::move(endpoints));
        });
  }

  // Tries the addresses in turn until one takes the connection. The request
  // is written as soon as connect() has started: on loopback the handshake
  // is done by then and the write goes out at once; elsewhere the write
  // waits for the connection. Either way the loop never waits for the
  // connect itself, which saves a wake-up and three system calls on every
  // new connection. A write that fails before any byte went out is the
  // connect's failure.
  void connectTo(const std::shared_ptr<Exchange>& exchange, std::vector<tcp::endpoint> endpoints) {
    exchange->endpoints = std::move(endpoints);
    exchange->endpointTried = 0;
    connectNext(exchange);
  }

  void connectNext(const std::shared_ptr<Exchange>& exchange) {
    exchange->connection = std::make_shared<Connection>(loop_);
    auto& socket = exchange->connection->socket;
    const tcp::endpoint& endpoint = exchange->endpoints[exchange->endpointTried];
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (!ec) socket.non_blocking(true, ec);
    // One write per request; without this a body larger than the socket
    // takes could wait for an ACK.
    if (!ec) socket.set_option(tcp::no_delay(true), ec);
    if (!ec && ::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 &&
        errno != EINPROGRESS) {
      ec.assign(errno, boost::system::system_category());
    }
    if (ec) return failConnecting(exchange, ec);
    write(exchange);
  }

  void failConnecting(const std::shared_ptr<Exchange>& exchange, const boost::system::error_code& ec) {
    closeSocket(*exchange->connection);
    exchange->connection.reset();
    if (++exchange->endpointTried < exchange->endpoints.size()) return connectNext(exchange);
    finish(*exchange, loopError(LoopHttpError::couldNotConnect,
                                "Could not connect to " + exchange->target.origin + ": " + ec.message()));
  }

  // --- the exchange ---------------------------------------------------------

  void write(const std::shared_ptr<Exchange>& exchange) {
    const std::array<net::const_buffer, 2> message = {net::buffer(exchange->head), net::buffer(exchange->request.body)};
    net::async_write(exchange->connection->socket, message,
                     [weak = weak_from_this(), exchange](const boost::system::error_code& ec, std::size_t written) {
                       const auto self = weak.lock();
                       if (!self || exchange->finished) return;
                       // Nothing went out on a new connection: it never connected.
                       if (ec && !exchange->reused && written == 0) return self->failConnecting(exchange, ec);
                       if (ec) return self->failBeforeAnswer(exchange, ec);
                       // Only a kept connection may need the request again;
                       // thousands of requests in flight need not hold it.
                       // Swapped out, not assigned: a moved-in empty string
                       // leaves the old buffer allocated.
                       if (!exchange->reused) {
                         std::string().swap(exchange->head);
                         std::string().swap(exchange->request.body);
                       }
                       self->awaitAnswer(exchange);
                     });
  }

  // The handler of a read of the answer: `next` once it succeeded.
  auto afterReading(const std::shared_ptr<Exchange>& exchange, void (LoopExchanges::*next)(const std::shared_ptr<Exchange>&)) {
    return [weak = weak_from_this(), exchange, next](const boost::system::error_code& ec, std::size_t) {
      const auto self = weak.lock();
      if (!self || exchange->finished) return;
      if (ec) return self->failReading(exchange, ec);
      ((*self).*next)(exchange);
    };
  }

  // With many requests in flight on this loop, an answer's buffer is taken
  // once the answer is there, so thousands waiting on a slow upstream hold
  // none; with few, the read starts at once, as the wait costs a system call
  // and a turn of the loop. Asio re-arms the socket's registration for a
  // wait, so bytes that came before it still wake it.
  void awaitAnswer(const std::shared_ptr<Exchange>& exchange) {
    if (running_.size() <= kReadAtOnce) return readHeader(exchange);
    auto next = afterReading(exchange, &LoopExchanges::readHeader);
    exchange->connection->socket.async_wait(
        tcp::socket::wait_read, [next = std::move(next)](const boost::system::error_code& waited) { next(waited, 0); });
  }

  void readHeader(const std::shared_ptr<Exchange>& exchange) {
    auto& parser = exchange->parser.emplace();
    parser.header_limit(kHeaderLimit);
    parser.body_limit(exchange->request.maxResponseBytes);
    if (exchange->request.method == "HEAD") parser.skip(true);
    if (exchange->buffer.capacity() == 0) exchange->buffer.reserve(kFirstRead);
    http::async_read_header(exchange->connection->socket, exchange->buffer, parser,
                            afterReading(exchange, &LoopExchanges::onHeader));
  }

  void onHeader(const std::shared_ptr<Exchange>& exchange) {
    auto& parser = *exchange->parser;
    exchange->answerStarted = true;
    const unsigned status = parser.get().result_int();
    // An interim answer (100 Continue, 103 Early Hints): the real one follows.
    if (status >= 100 && status < 200 && status != 101) return readHeader(exchange);
    if (parser.is_done()) return onAnswer(exchange);
    if (exchange->request.onBodyPart) return readPart(exchange);
    // A longer body reads in larger pieces than the first read: what is left
    // of a declared length (the parser has checked it), else 64 KB at a time.
    std::size_t wanted = kLargestRead / 16;
    const auto declared = parser.get()[http::field::content_length];
    std::uint64_t length = 0;
    if (!parser.chunked() && std::from_chars(declared.data(), declared.data() + declared.size(), length).ec == std::errc()) {
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length - parser.get().body().size(), kLargestRead));
    }
    if (wanted > exchange->buffer.capacity()) exchange->buffer.reserve(wanted);
    http::async_read(exchange->connection->socket, exchange->buffer, parser, afterReading(exchange, &LoopExchanges::onAnswer));
  }

  // Reads what the peer has sent so far and hands the body's new part on,
  // until the answer is complete.
  void readPart(const std::shared_ptr<Exchange>& exchange) {
    auto& parser = *exchange->parser;
    std::string& body = parser.get().body();
    if (!body.empty()) {
      if (!exchange->answerHead) {
        auto& head = exchange->answerHead.emplace();
        head.status = parser.get().result_int();
        for (const auto& field : parser.get()) head.headers.emplace_back(field.name_string(), field.value());
      }
      try {
        exchange->request.onBodyPart(*exchange->answerHead, body);
      } catch (...) {
      }
      body.clear();
    }
    if (parser.is_done()) return onAnswer(exchange);
    http::async_read_some(exchange->connection->socket, exchange->buffer, parser,
                          afterReading(exchange, &LoopExchanges::readPart));
  }

  void onAnswer(const std::shared_ptr<Exchange>& exchange) {
    auto& parser = *exchange->parser;
    // A kept connection must hold nothing after the answer, or the next
    // answer read on it would not be its own.
    const bool keep = parser.keep_alive() && exchange->buffer.size() == 0;
    auto message = parser.release();
    HttpResponse response;
    response.status = message.result_int();
    response.headers.reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
    for (const auto& field : message) response.headers.emplace_back(field.name_string(), field.value());
    response.body = std::move(message.body());
    if (keep) {
      keepIdle(exchange->target.origin, std::move(exchange->connection));
      exchange->connection.reset();
    }
    finish(*exchange, std::move(response));
  }

  // A kept connection may have been closed by its peer just as it was
  // reused: the request goes once more on a new connection, as long as no
  // part of an answer came.
  void failBeforeAnswer(const std::shared_ptr<Exchange>& exchange, const boost::system::error_code& ec) {
    if (exchange->reused && !exchange->resent) {
      exchange->resent = true;
      exchange->reused = false;
      closeSocket(*exchange->connection);
      exchange->connection.reset();
      exchange->parser.reset();
      exchange->buffer.clear();
      return connect(exchange);
    }
    finish(*exchange, loopError(LoopHttpError::connectionLost,
                                "Connection to " + exchange->target.origin + " lost: " + ec.message()));
  }

  void failReading(const std::shared_ptr<Exchange>& exchange, const boost::system::error_code& ec) {
    if (ec == http::error::body_limit) {
      return finish(*exchange, loopError(LoopHttpError::responseTooLarge,
                                         "Response body exceeds " + std::to_string(exchange->request.maxResponseBytes) +
                                             " bytes"));
    }
    const bool endedEarly = ec == http::error::end_of_stream || ec == http::error::partial_message;
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category() && !endedEarly) {
      return finish(*exchange, loopError(LoopHttpError::malformedResponse,
                                         "Malformed answer from " + exchange->target.origin + ": " + ec.message()));
    }
    // The connection ended or failed.
    if (!exchange->answerStarted && !exchange->parser->got_some()) return failBeforeAnswer(exchange, ec);
    finish(*exchange, loopError(LoopHttpError::connectionLost,
                                "Connection to " + exchange->target.origin + " lost: " + ec.message()));
  }

  // Completes the exchange once: its timer stops, a connection it still
  // holds is closed (it may be mid-answer), and it leaves the running list.
  void finish(Exchange& exchange, HttpResult result) {
    if (exchange.finished) return;
    exchange.finished = true;
    exchange.deadline.cancel();
    if (exchange.resolver) exchange.resolver->cancel();
    if (exchange.connection) closeSocket(*exchange.connection);
    HttpCompletion completion = std::move(exchange.completion);
    running_.erase(exchange.running);  // may destroy the exchange
    complete(std::move(completion), std::move(result));
  }

  // --- kept connections -----------------------------------------------------

  void keepIdle(const std::string& origin, std::shared_ptr<Connection> connection) {
    auto& idle = idle_[origin];
    if (idle.size() >= kIdlePerOrigin || stopping_) return closeSocket(*connection);
    connection->idleSince = Clock::now();
    const std::uint64_t spell = ++connection->idleSpell;
    // Anything that arrives on an idle connection (its peer closing it, or
    // bytes no request asked for) ends it.
    connection->socket.async_read_some(
        net::buffer(&connection->probe, 1),
        [weak = weak_from_this(), connection, spell, origin](const boost::system::error_code& ec, std::size_t) {
          const auto self = weak.lock();
          if (!self || ec == net::error::operation_aborted || connection->idleSpell != spell) return;
          self->dropIdle(origin, *connection);
        });
    idle.push_back(std::move(connection));
  }

  // The most recently kept connection that is young enough; older ones on the
  // way are closed.
  std::shared_ptr<Connection> takeIdle(const std::string& origin) {
    const auto found = idle_.find(origin);
    if (found == idle_.end()) return nullptr;
    auto& idle = found->second;
    const auto now = Clock::now();
    while (!idle.empty()) {
      std::shared_ptr<Connection> connection = std::move(idle.back());
      idle.pop_back();
      ++connection->idleSpell;  // its watch is stale from here on
      if (now - connection->idleSince > kMaxIdleAge) {
        closeSocket(*connection);
        continue;
      }
      // Ends the watch's read without a system call; its handler sees it aborted.
      boost::system::error_code ignored;
      connection->socket.cancel(ignored);
      return connection;
    }
    return nullptr;
  }

  void dropIdle(const std::string& origin, Connection& connection) {
    const auto found = idle_.find(origin);
    if (found == idle_.end()) return;
    auto& idle = found->second;
    const auto position = std::find_if(idle.begin(), idle.end(), [&](const auto& kept) { return kept.get() == &connection; });
    if (position == idle.end()) return;
    closeSocket(connection);
    idle.erase(position);
  }

  static void closeSocket(Connection& connection) {
    boost::system::error_code ignored;
    connection.socket.close(ignored);
  }

  struct Resolved {
    std::vector<tcp::endpoint> endpoints;
    Clock::time_point until;
  };

  net::io_context& loop_;
  bool stopping_ = false;
  // A list, not a map: no hashing or re-hashing while thousands start at once.
  std::list<std::shared_ptr<Exchange>> running_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Connection>>> idle_;  // newest last
  std::unordered_map<std::string, Resolved> resolved_;                              // by origin
};

class LoopHttpClient final : public HttpClient {
 public:
  explicit LoopHttpClient(std::shared_ptr<IoLoops> loops) : loops_(std::move(loops)), others_(makeCurlHttpClient(loops_)) {
    perLoop_.resize(loops_->size());
    for (std::size_t i = 0; i < loops_->size(); ++i) {
      loops_->runOn(i, [&, i] { perLoop_[i] = std::make_shared<LoopExchanges>(loops_->loop(i)); });
    }
  }

  ~LoopHttpClient() override {
    for (std::size_t i = 0; i < perLoop_.size(); ++i) {
      loops_->runOn(i, [&, i] {
        perLoop_[i]->cancelEverything();
        perLoop_[i].reset();
      });
    }
  }

  LoopHttpClient(const LoopHttpClient&) = delete;
  LoopHttpClient& operator=(const LoopHttpClient&) = delete;

  void send(HttpRequest request, HttpCompletion completion) override {
    auto target = plainHttpTarget(request.url);
    if (!target) return others_->send(std::move(request), std::move(completion));
    const auto here = loops_->current();
    const std::size_t index = here ? *here : loops_->next();
    auto exchange = std::make_shared<Exchange>(loops_->loop(index), std::move(request), std::move(completion),
                                               std::move(*target));
    if (here) return perLoop_[index]->start(std::move(exchange));
    net::post(loops_->loop(index), [weak = std::weak_ptr(perLoop_[index]), exchange = std::move(exchange)]() mutable {
      if (const auto exchanges = weak.lock()) return exchanges->start(std::move(exchange));
      complete(std::move(exchange->completion), cancelledError());  // the client shut down meanwhile
    });
  }

 private:
  std::shared_ptr<IoLoops> loops_;
  std::unique_ptr<HttpClient> others_;  // every URL that is not plain http
  // One per loop, each touched only on its loop's thread.
  std::vector<std::shared_ptr<LoopExchanges>> perLoop_;
};

}  // namespace

std::unique_ptr<HttpClient> makeLoopHttpClient(std::shared_ptr<IoLoops> loops) {
  return std::make_unique<LoopHttpClient>(std::move(loops));
}

}  // namespace velmora::platform
