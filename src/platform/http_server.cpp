// The Boost.Beast HttpServer. Threads: the loops of an IoLoops, each one
// io_context run by one thread. Every loop accepts from the one listening
// socket (each through its own descriptor of it), so a burst of connections
// is taken by all loops at once and a loop held up in its work leaves new
// ones to the others; an accepted connection goes to the loop with the
// fewest when that loop has clearly fewer than the accepting one, so
// long-lived connections stay spread evenly. A connection
// (an HTTP session, or the WebSocket session an upgrade turns it into) is
// touched only by its loop's thread. The Listener (shared with every
// connection and pending handler, so none of them outlives what it touches)
// owns every live connection in a registry until it ends or the server
// stops; responders and WebSocket handles reach a connection only through a
// weak pointer, checked under the Gate that stop() closes before the loops
// stop. With a certificate every connection speaks TLS: the same sessions
// run over a TLS stream, after a handshake bounded by the read timeout.
//
// The sessions live in their own files, one per stream (http_server_plain.cpp,
// http_server_tls.cpp and the WebSocket pair), so the heavy Beast templates
// compile apart and in parallel; this file holds only the accepting side.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http_server.h"
#include "platform/http_server_parts.h"
#include "platform/io_loops.h"
#include "platform/tls_certificate.h"

namespace velmora::platform {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace http_server_parts;

// How long stop() lets WebSocket peers answer the close frame.
constexpr std::chrono::seconds kCloseHandshakeWait{1};

// A socket descriptor on its way between loops, closed unless released.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&&) = delete;
  ~OwnedDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  void release() { descriptor_ = -1; }

 private:
  int descriptor_;
};

// The accepting side and the registry of connections, shared by the server,
// its connections and every pending handler.
class Listener final : public ConnectionOwner, public std::enable_shared_from_this<Listener> {
 public:
  // `tls` set: every connection speaks TLS with that context.
  Listener(Settings settings, IoLoops& loops, std::size_t maxConnections, std::unique_ptr<net::ssl::context> tls)
      : settings_(std::move(settings)),
        tls_(std::move(tls)),
        gate_(std::make_shared<Gate>()),
        loops_(loops),
        maxConnections_(maxConnections < 1 ? 1 : maxConnections),
        acceptors_(loops.size()),
        acceptRetries_(loops.size()),
        acceptPaused_(loops.size(), false),
        connectionsPerLoop_(loops.size()) {
    for (std::size_t loop = 0; loop < loops.size(); ++loop) {
      acceptors_[loop].emplace(loops.loop(loop));
      acceptRetries_[loop].emplace(loops.loop(loop));
    }
  }

  Status listen(const std::string& host, std::uint16_t port) {
    beast::error_code ec;
    tcp::resolver resolver(loops_.loop(0));
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty()) return failure("Cannot resolve " + host, ec);
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    protocol_ = endpoint.protocol();
    tcp::acceptor& first = *acceptors_.front();
    first.open(endpoint.protocol(), ec);
    if (!ec) first.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) first.bind(endpoint, ec);
    if (!ec) first.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return failure("Cannot listen on " + host + ":" + std::to_string(port), ec);
    for (std::size_t loop = 1; loop < acceptors_.size() && !ec; ++loop) {
      const int descriptor = ::fcntl(first.native_handle(), F_DUPFD_CLOEXEC, 0);
      if (descriptor < 0) return failure("Cannot share the listening socket", beast::error_code(errno, boost::system::system_category()));
      acceptors_[loop]->assign(endpoint.protocol(), descriptor, ec);
      if (ec) ::close(descriptor);
    }
    if (ec) return failure("Cannot share the listening socket", ec);
    port_ = first.local_endpoint().port();
    return okStatus();
  }

  std::uint16_t port() const { return port_; }

  void start() {
    for (std::size_t loop = 0; loop < acceptors_.size(); ++loop) {
      net::post(loops_.loop(loop), [self = shared_from_this(), loop] { self->accept(loop); });
    }
  }

  // Closes the acceptors, says goodbye to the WebSocket peers, then cuts off
  // every connection, each on its own loop, and returns when they are closed.
  // Each acceptor goes while its loop still runs: a connection or handler may
  // keep the Listener until the loops are destroyed. Not from a loop thread.
  void stop() {
    {
      std::lock_guard lock(gate_->mutex);
      if (!gate_->open) return;
    }
    serving_ = false;
    for (std::size_t loop = 0; loop < acceptors_.size(); ++loop) {
      loops_.runOn(loop, [this, loop] {
        acceptors_[loop].reset();
        acceptRetries_[loop].reset();
      });
    }
    sayGoodbye();
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = false;
    }
    for (std::size_t loop = 0; loop < loops_.size(); ++loop) {
      loops_.runOn(loop, [this, loop] {
        for (const auto& connection : connectionsOn(loop)) connection->cutOff();
      });
    }
  }

  const Settings& settings() const override { return settings_; }
  const std::shared_ptr<Gate>& gate() const override { return gate_; }
  bool serving() const override { return serving_; }

  // An upgrade's connection replaces its HTTP session, which is forgotten
  // right after: the count of open connections does not grow.
  void adopt(std::shared_ptr<Connection> connection) override {
    std::lock_guard lock(connectionsMutex_);
    Connection* raw = connection.get();
    ++connectionsPerLoop_[raw->loop()];
    connections_.emplace(raw, std::move(connection));
  }

  // Read without the lock: a session asks for every request, and a count a
  // moment old serves its choice as well.
  std::size_t connectionsServedBy(std::size_t loop) override {
    return connectionsPerLoop_[loop].load(std::memory_order_relaxed);
  }

  WebSocketBudget& webSocketBudget() override { return webSockets_; }

  void forget(Connection* connection) override {
    std::shared_ptr<Connection> last;  // released after the lock: it may be the last owner
    {
      std::lock_guard lock(connectionsMutex_);
      if (const auto found = connections_.find(connection); found != connections_.end()) {
        last = std::move(found->second);
        --connectionsPerLoop_[last->loop()];
        connections_.erase(found);
      }
      if (connections_.size() + acceptsWaiting_ < maxConnections_ && serving_) {
        for (std::size_t loop = 0; loop < acceptPaused_.size(); ++loop) {
          if (!acceptPaused_[loop]) continue;
          acceptPaused_[loop] = false;
          net::post(loops_.loop(loop), [self = shared_from_this(), loop] { self->accept(loop); });
        }
      }
    }
    connectionsChanged_.notify_all();
  }

 private:
  static Error failure(const std::string& what, const beast::error_code& ec) {
    return Error{ec.value(), ec.category().name(), what + ": " + ec.message()};
  }

  // On `loop`, for the loop that has the fewest connections when the accept
  // starts, unless this one is within a thirty-second of it: a few
  // long-lived connections split evenly, while under a burst of thousands,
  // which both loops take at the pace they can, no connection pays a
  // hand-over (two registrations and a wake-up of the other loop) for a
  // balance it barely changes. Each waiting accept holds a place under the
  // cap, so the loops together never exceed it; at the cap the loop pauses
  // until forget() makes room.
  void accept(std::size_t loop) {
    if (!serving_) return;
    std::size_t target = loop;
    {
      std::lock_guard lock(connectionsMutex_);
      if (connections_.size() + acceptsWaiting_ >= maxConnections_) {
        acceptPaused_[loop] = true;
        return;
      }
      ++acceptsWaiting_;
      for (std::size_t other = 0; other < connectionsPerLoop_.size(); ++other) {
        if (connectionsPerLoop_[other] < connectionsPerLoop_[target]) target = other;
      }
      const std::size_t own = connectionsPerLoop_[loop];
      if (connectionsPerLoop_[target] + own / 32 >= own) target = loop;
      ++connectionsPerLoop_[target];  // a place held for the connection to come
    }
    acceptors_[loop]->async_accept([self = shared_from_this(), loop, target](beast::error_code ec, tcp::socket socket) {
      self->onAccepted(ec, std::move(socket), loop, target);
    });
  }

  // The place an accept held goes to its connection in open(), or back here.
  void onAccepted(beast::error_code ec, tcp::socket socket, std::size_t loop, std::size_t target) {
    if (ec || !serving_) {
      releasePlace(target);
      if (ec == net::error::operation_aborted || !serving_) return;
      return acceptLater(loop);  // e.g. out of file descriptors: do not spin
    }
    if (target == loop) {
      serve(std::move(socket), loop);
    } else {
      handOver(std::move(socket), target);
    }
    accept(loop);
  }

  // A connection accepted on one loop for another: its descriptor leaves this
  // loop's reactor and joins the other's. Accepting straight into the other
  // loop's context would leave an accept queued at shutdown holding a socket
  // of a context that may already be gone.
  void handOver(tcp::socket socket, std::size_t target) {
    beast::error_code ec;
    OwnedDescriptor descriptor(socket.release(ec));
    if (ec) return releasePlace(target);  // `socket` still owns it and closes it
    net::post(loops_.loop(target), [self = shared_from_this(), descriptor = std::move(descriptor), target]() mutable {
      if (!self->serving_) return self->releasePlace(target);
      tcp::socket moved(self->loops_.loop(target));
      beast::error_code error;
      moved.assign(self->protocol_, descriptor.get(), error);
      if (error) return self->releasePlace(target);
      descriptor.release();
      self->serve(std::move(moved), target);
    });
  }

  void releasePlace(std::size_t target) {
    std::lock_guard lock(connectionsMutex_);
    --acceptsWaiting_;
    --connectionsPerLoop_[target];
  }

  // On `loop`, the connection's own.
  void serve(tcp::socket socket, std::size_t loop) {
    // Small writes go out at once: with Nagle's algorithm a WebSocket frame
    // sent while the previous one is unacknowledged waits for the peer's
    // delayed ACK, 40 ms on Linux.
    beast::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    if (tls_) {
      open(makeHttpSession(TlsStream(PlainStream(std::move(socket)), *tls_), shared_from_this(), loop));
    } else {
      open(makeHttpSession(PlainStream(std::move(socket)), shared_from_this(), loop));
    }
  }

  // Registers and starts a session, which takes the place its accept held
  // (already counted for its loop).
  void open(std::shared_ptr<HttpSession> session) {
    {
      std::lock_guard lock(connectionsMutex_);
      --acceptsWaiting_;
      connections_.emplace(session.get(), session);
    }
    session->start();
  }

  void acceptLater(std::size_t loop) {
    acceptRetries_[loop]->expires_after(std::chrono::milliseconds(100));
    acceptRetries_[loop]->async_wait([self = shared_from_this(), loop](beast::error_code ec) {
      if (!ec) self->accept(loop);
    });
  }

  // Tells every connection that can say goodbye to do so and waits, a
  // bounded time, for those connections to end.
  void sayGoodbye() {
    std::vector<std::shared_ptr<Connection>> live;
    {
      std::lock_guard lock(connectionsMutex_);
      for (const auto& [raw, connection] : connections_) live.push_back(connection);
    }
    std::vector<Connection*> leaving;
    for (const auto& connection : live) {
      if (connection->closeForShutdown()) leaving.push_back(connection.get());
    }
    live.clear();
    std::unique_lock lock(connectionsMutex_);
    connectionsChanged_.wait_for(lock, kCloseHandshakeWait, [&] {
      return std::none_of(leaving.begin(), leaving.end(),
                          [&](Connection* connection) { return connections_.contains(connection); });
    });
  }

  std::vector<std::shared_ptr<Connection>> connectionsOn(std::size_t loop) {
    std::vector<std::shared_ptr<Connection>> found;
    std::lock_guard lock(connectionsMutex_);
    for (const auto& [raw, connection] : connections_) {
      if (connection->loop() == loop) found.push_back(connection);
    }
    return found;
  }

  const Settings settings_;
  const std::unique_ptr<net::ssl::context> tls_;
  const std::shared_ptr<Gate> gate_;
  IoLoops& loops_;
  const std::size_t maxConnections_;
  std::atomic<bool> serving_{true};
  // One of each per loop, touched on that loop until stop().
  std::vector<std::optional<tcp::acceptor>> acceptors_;
  std::vector<std::optional<net::steady_timer>> acceptRetries_;
  std::uint16_t port_ = 0;
  tcp protocol_ = tcp::v4();  // the listening socket's, set by listen()

  std::mutex connectionsMutex_;
  std::condition_variable connectionsChanged_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;  // guarded by connectionsMutex_
  std::vector<bool> acceptPaused_;   // per loop, at the cap; guarded by connectionsMutex_
  std::size_t acceptsWaiting_ = 0;  // accepts started and not yet completed; guarded by connectionsMutex_
  // Open connections and waiting accepts meant for each loop; changed under
  // connectionsMutex_, read without it by connectionsServedBy().
  std::vector<std::atomic<std::size_t>> connectionsPerLoop_;
  WebSocketBudget webSockets_;
};

class BeastHttpServer final : public HttpServer {
 public:
  BeastHttpServer(std::shared_ptr<IoLoops> loops, bool ownLoops, std::shared_ptr<Listener> listener)
      : loops_(std::move(loops)), ownLoops_(ownLoops), listener_(std::move(listener)) {}

  ~BeastHttpServer() override { stop(); }
  BeastHttpServer(const BeastHttpServer&) = delete;
  BeastHttpServer& operator=(const BeastHttpServer&) = delete;

  std::uint16_t port() const override { return listener_->port(); }

  void stop() override {
    std::lock_guard stopping(stopMutex_);
    listener_->stop();
    if (ownLoops_) loops_->stop();
  }

 private:
  const std::shared_ptr<IoLoops> loops_;
  const bool ownLoops_;
  const std::shared_ptr<Listener> listener_;
  std::mutex stopMutex_;
};

// A server-side TLS context with the certificate chain and key of `files`;
// TLS 1.2 and later only.
Result<std::unique_ptr<net::ssl::context>> tlsContext(const TlsFiles& files) {
  if (auto usable = checkTlsFiles(files); !usable) return usable.error();
  auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  beast::error_code ec;
  context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                           net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                           net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use,
                       ec);
  if (!ec) context->use_certificate_chain_file(files.certificate.string(), ec);
  if (!ec) context->use_private_key_file(files.privateKey.string(), net::ssl::context::pem, ec);
  if (ec) return Error{ec.value(), ec.category().name(), "Cannot use the TLS certificate: " + ec.message()};
  return context;
}

}  // namespace

Result<std::unique_ptr<HttpServer>> startHttpServer(HttpServerOptions options, ServerHandler handler) {
  std::unique_ptr<net::ssl::context> tls;
  if (options.tls) {
    auto made = tlsContext(*options.tls);
    if (!made) return made.error();
    tls = std::move(made).value();
  }
  const bool ownLoops = options.loops == nullptr;
  std::shared_ptr<IoLoops> loops = ownLoops ? std::make_shared<IoLoops>(options.threads) : std::move(options.loops);
  auto listener = std::make_shared<Listener>(Settings{std::move(handler), options.bodyLimit,
                                                      std::move(options.bodyLimitFor), options.readTimeout,
                                                      std::move(options.ownAnswer), std::move(options.upgradeHandler),
                                                      options.webSocket},
                                             *loops, options.maxConnections, std::move(tls));
  if (auto listening = listener->listen(options.host, options.port); !listening) return listening.error();
  listener->start();
  return std::unique_ptr<HttpServer>(std::make_unique<BeastHttpServer>(std::move(loops), ownLoops, std::move(listener)));
}

}  // namespace velmora::platform
