// The curl-backed HttpClient. Transfers run on event loops (IoLoops): each
// loop has its own curl multi handle driven through curl's socket interface
// on that loop's io_context, so a transfer started on a loop is sent, read
// and completed there without waking another thread, and the work per
// wake-up follows the sockets that are ready, not the transfers in flight.
// Requests from threads outside the loops are posted to a loop.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/http_client.h"
#include "platform/io_loops.h"

namespace velmora::platform {
namespace {

namespace net = boost::asio;

constexpr std::string_view kCurlDomain = "curl";
// Idle connections kept for reuse. curl's own default follows the number of
// transfers in flight and shrinks as they finish, which closed most
// connections after a burst and reopened them for the next.
constexpr long kCachedConnections = 10000;
// Easy handles kept for reuse between transfers.
constexpr std::size_t kSpareHandles = 256;

// One request on its way: what was asked, what has arrived so far, and the
// curl resources bound to it. Owned by the loop that runs it.
class LoopTransfers;
struct Pool;

struct Transfer {
  HttpRequest request;
  HttpCompletion completion;
  // Set when the request is refused before sending.
  std::optional<Error> refusal;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  Pool* pool = nullptr;  // the multi handle running it, once it runs
  HttpResponse response;
  std::size_t bodyBytes = 0;  // received so far, also those handed on in parts
  bool bodyTooLarge = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer(HttpRequest req, HttpCompletion done) : request(std::move(req)), completion(std::move(done)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    curl_slist_free_all(headerList);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

using Clock = std::chrono::steady_clock;

Error curlError(CURLcode code, std::string description) {
  return Error{static_cast<int>(code), std::string(kCurlDomain), std::move(description)};
}

}  // namespace

TransportFailure transportFailureOf(const Error& error) {
  if (error.domain == kLoopHttpDomain) {
    switch (static_cast<LoopHttpError>(error.code)) {
      case LoopHttpError::couldNotConnect:
        return TransportFailure::couldNotConnect;
      case LoopHttpError::hostNotFound:
        return TransportFailure::hostNotFound;
      case LoopHttpError::timedOut:
        return TransportFailure::timedOut;
      default:
        return TransportFailure::other;
    }
  }
  if (error.domain != kCurlDomain) return TransportFailure::other;
  switch (static_cast<CURLcode>(error.code)) {
    case CURLE_COULDNT_CONNECT:
      return TransportFailure::couldNotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransportFailure::hostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::timedOut;
    default:
      return TransportFailure::other;
  }
}

namespace {

Error cancelledError() { return curlError(CURLE_ABORTED_BY_CALLBACK, "Request cancelled: the HTTP client shut down"); }

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

size_t onBody(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  const size_t length = size * count;
  if (length > transfer.request.maxResponseBytes - std::min(transfer.bodyBytes, transfer.request.maxResponseBytes)) {
    transfer.bodyTooLarge = true;
    return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
  }
  transfer.bodyBytes += length;
  if (!transfer.request.onBodyPart) {
    transfer.response.body.append(data, length);
    return length;
  }
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  try {
    transfer.request.onBodyPart(transfer.response, std::string_view(data, length));
  } catch (...) {
  }
  return length;
}

constexpr std::size_t kExpectedHeaderLines = 12;

size_t onHeaderLine(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer): start afresh.
    transfer.response.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // An answer's handful of header lines, without regrowing the list for each.
    if (transfer.response.headers.empty()) transfer.response.headers.reserve(kExpectedHeaderLines);
    transfer.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

// curl drops a header given as "Name:" and sends an empty one given as "Name;".
std::string headerLine(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

bool appendHeader(curl_slist*& list, const std::string& line) {
  curl_slist* extended = curl_slist_append(list, line.c_str());
  if (extended == nullptr) return false;
  list = extended;
  return true;
}

bool buildHeaderList(Transfer& transfer) {
  const HttpHeaders& headers = transfer.request.headers;
  for (const auto& [name, value] : headers) {
    if (!appendHeader(transfer.headerList, headerLine(name, value))) return false;
  }
  // Suppress what curl would add on its own: "Expect: 100-continue" (a
  // one-second stall with servers that do not answer it) and a form
  // "Content-Type" the caller never asked for.
  for (const char* ownHeader : {"Expect", "Content-Type"}) {
    if (findHeader(headers, ownHeader) == nullptr && !appendHeader(transfer.headerList, std::string(ownHeader) + ":")) {
      return false;
    }
  }
  return true;
}

CURLcode setMethodAndBody(CURL* easy, const HttpRequest& request) {
  if (request.method == "HEAD") return curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (request.method == "GET" && request.body.empty()) return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  CURLcode code = curl_easy_setopt(easy, CURLOPT_POST, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  if (code == CURLE_OK && request.method != "POST") code = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  return code;
}

// Fills in the easy handle of `transfer`; the first failing option's code.
CURLcode configure(Transfer& transfer) {
  CURL* easy = transfer.easy;
  const HttpRequest& request = transfer.request;
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
  set(CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::size_t>(request.maxResponseBytes, static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HTTPHEADER, transfer.headerList);
  if (code == CURLE_OK) code = setMethodAndBody(easy, request);
  return code;
}

HttpResult resultOf(Transfer& transfer, CURLcode code) {
  if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return curlError(CURLE_FILESIZE_EXCEEDED, "Response body exceeds " +
                                                  std::to_string(transfer.request.maxResponseBytes) + " bytes");
  }
  if (code != CURLE_OK) {
    std::string description = curl_easy_strerror(code);
    if (transfer.errorBuffer[0] != '\0') description += std::string(": ") + transfer.errorBuffer;
    // The system's reason ("Connection refused") says more than curl's.
    long osError = 0;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
      description += ": " + std::error_code(static_cast<int>(osError), std::generic_category()).message();
    }
    return curlError(code, std::move(description));
  }
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  return std::move(transfer.response);
}

// Sends `transfer`'s completion exactly once; the transfer and its handle go
// with it. Completions must not throw; one that does must not end the loop.
void complete(std::unique_ptr<Transfer> transfer, HttpResult result) {
  HttpCompletion completion = std::move(transfer->completion);
  transfer.reset();
  if (!completion) return;
  try {
    completion(std::move(result));
  } catch (...) {
  }
}

// What curl waits for on one socket, and which waits are armed.
//
// The sockets of upstream connections are opened and closed through the
// pool's own callbacks, so their watch lasts as long as the socket: curl
// stops watching a connection between two transfers, and registering it with
// epoll anew for every request cost four system calls. Other sockets curl
// may watch (a resolver's wake-up pipe) are closed by curl itself, so their
// watch ends as soon as curl stops watching them, before their number can
// be reused.
struct Watch {
  Watch(net::io_context& loop, curl_socket_t socket, bool openedByPool)
      : descriptor(loop, socket), untilClosed(openedByPool) {}
  net::posix::stream_descriptor descriptor;
  const bool untilClosed;  // opened by the pool: kept until the pool closes it
  int wanted = 0;          // CURL_POLL_IN / CURL_POLL_OUT bits
  bool readArmed = false;
  bool writeArmed = false;
};

// One multi handle of a loop (see LoopTransfers), its sockets and its timer.
// Pools live as long as their LoopTransfers, so handlers may hold a plain
// pointer to one beside their weak reference to the owner.
struct Pool {
  Pool(LoopTransfers& transfers, net::io_context& loop) : owner(transfers), timer(loop) {}
  LoopTransfers& owner;
  CURLM* multi = nullptr;
  std::size_t inFlight = 0;
  std::unordered_map<curl_socket_t, std::unique_ptr<Watch>> watches;
  net::steady_timer timer;
  std::optional<Clock::time_point> deadline;       // when curl wants its timer action
  std::optional<Clock::time_point> timerArmedFor;  // what `timer` waits for, when it waits
  bool timeoutPosted = false;
};

// One loop's share of the client: curl multi handles ("pools") driven by
// curl's socket interface on that loop's io_context. Everything here runs on
// the loop's thread. Handlers hold a weak reference, so one still queued when
// the loop's transfers shut down does nothing.
//
// Why several pools: curl 7.88 walks every connection its multi handle holds
// when a transfer starts (looking for one to reuse) and again when it is
// removed, so with thousands of connections in one multi handle every
// request pays for all of them (a quarter of the gateway's CPU with 5,000
// requests in flight). A transfer goes to the pool
// with the fewest transfers in flight, and a new pool opens when all of them
// hold kTransfersPerPool; each pool keeps about as many connections as it
// has transfers at its peak.
class LoopTransfers : public std::enable_shared_from_this<LoopTransfers> {
 public:
  explicit LoopTransfers(net::io_context& loop) : loop_(loop) {}

  ~LoopTransfers() {
    // Closes the cached connections; curl removes their sockets through onSocket.
    for (const auto& pool : pools_) curl_multi_cleanup(pool->multi);
    for (CURL* easy : spareHandles_) curl_easy_cleanup(easy);
  }
  LoopTransfers(const LoopTransfers&) = delete;
  LoopTransfers& operator=(const LoopTransfers&) = delete;

  bool open() { return openPool() != nullptr; }

  void start(std::unique_ptr<Transfer> transfer) {
    if (stopping_) return complete(std::move(transfer), cancelledError());
    if (transfer->refusal) {
      Error refusal = std::move(*transfer->refusal);
      return completeLater(std::move(transfer), std::move(refusal));
    }
    transfer->easy = takeHandle();
    if (transfer->easy == nullptr || !buildHeaderList(*transfer)) {
      return completeLater(std::move(transfer), curlError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    if (const CURLcode code = configure(*transfer); code != CURLE_OK) {
      HttpResult failure = resultOf(*transfer, code);
      return completeLater(std::move(transfer), std::move(failure));
    }
    Pool& pool = choosePool();
    // A connection keeps the callbacks of the transfer that opened it, and
    // stays in that transfer's pool.
    curl_easy_setopt(transfer->easy, CURLOPT_OPENSOCKETFUNCTION, &LoopTransfers::onOpenSocket);
    curl_easy_setopt(transfer->easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(&pool));
    curl_easy_setopt(transfer->easy, CURLOPT_CLOSESOCKETFUNCTION, &LoopTransfers::onCloseSocket);
    curl_easy_setopt(transfer->easy, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&pool));
    if (const CURLMcode code = curl_multi_add_handle(pool.multi, transfer->easy); code != CURLM_OK) {
      return completeLater(std::move(transfer), curlError(CURLE_FAILED_INIT, curl_multi_strerror(code)));
    }
    transfer->pool = &pool;
    ++pool.inFlight;
    CURL* easy = transfer->easy;
    running_.emplace(easy, std::move(transfer));
  }

  // Cancels every running transfer; later start() calls are cancelled at once.
  void cancelEverything() {
    stopping_ = true;
    while (!running_.empty()) complete(takeRunning(running_.begin()->first), cancelledError());
  }

 private:
  // Transfers in flight on one pool before the loop opens another.
  static constexpr std::size_t kTransfersPerPool = 128;
  // Beyond this many pools per loop, the existing ones grow instead.
  static constexpr std::size_t kMaxPools = 64;

  // A new pool, or null when curl cannot make one.
  Pool* openPool() {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return nullptr;
    auto pool = std::make_unique<Pool>(*this, loop_);
    pool->multi = multi;
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &LoopTransfers::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(pool.get()));
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &LoopTransfers::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(pool.get()));
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kCachedConnections);
    pools_.push_back(std::move(pool));
    return pools_.back().get();
  }

  // The pool with the fewest transfers in flight; a new one when every pool
  // is full and the loop may open more (or cannot: then the least busy).
  // REQUIRES: open() succeeded.
  Pool& choosePool() {
    Pool* least = pools_.front().get();
    for (const auto& pool : pools_) {
      if (pool->inFlight < least->inFlight) least = pool.get();
    }
    if (least->inFlight >= kTransfersPerPool && pools_.size() < kMaxPools) {
      if (Pool* opened = openPool()) return *opened;
    }
    return *least;
  }

  // A request that never went out completes from the loop's queue, never
  // inside the send() that started it.
  void completeLater(std::unique_ptr<Transfer> transfer, HttpResult result) {
    net::post(loop_, [transfer = std::move(transfer), result = std::move(result)]() mutable {
      complete(std::move(transfer), std::move(result));
    });
  }

  static int onSocket(CURL*, curl_socket_t socket, int what, void* pool, void*) {
    auto& target = *static_cast<Pool*>(pool);
    target.owner.watch(target, socket, what);
    return 0;
  }

  static curl_socket_t onOpenSocket(void* pool, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket == CURL_SOCKET_BAD) return socket;
    auto& target = *static_cast<Pool*>(pool);
    std::unique_ptr<Watch>& slot = target.watches[socket];
    if (slot) slot->descriptor.release();  // a socket curl closed itself had this number
    slot = std::make_unique<Watch>(target.owner.loop_, socket, true);
    return socket;
  }

  static int onCloseSocket(void* pool, curl_socket_t socket) {
    auto& watches = static_cast<Pool*>(pool)->watches;
    const auto found = watches.find(socket);
    if (found == watches.end()) return ::close(socket);
    // Leaves epoll and closes; armed waits end with operation_aborted.
    boost::system::error_code ec;
    found->second->descriptor.close(ec);
    watches.erase(found);
    return ec ? 1 : 0;
  }

  static int onTimer(CURLM*, long milliseconds, void* pool) {
    auto& target = *static_cast<Pool*>(pool);
    target.owner.setTimer(target, milliseconds);
    return 0;
  }

  void watch(Pool& pool, curl_socket_t socket, int what) {
    const auto found = pool.watches.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (found == pool.watches.end()) return;
      // A wait still armed may fire; curl ignores a socket it does not watch.
      found->second->wanted = 0;
      if (found->second->untilClosed) return;
      // Stops watching without closing: the socket is curl's. Armed waits end
      // with operation_aborted and do nothing.
      found->second->descriptor.release();
      pool.watches.erase(found);
      return;
    }
    Watch* entry = nullptr;
    if (found != pool.watches.end()) {
      entry = found->second.get();
    } else {
      entry = pool.watches.emplace(socket, std::make_unique<Watch>(loop_, socket, false)).first->second.get();
    }
    entry->wanted = what;
    arm(pool, socket, *entry);
  }

  void arm(Pool& pool, curl_socket_t socket, Watch& entry) {
    if ((entry.wanted & CURL_POLL_IN) != 0 && !entry.readArmed) {
      // curl reads until the socket has nothing left (or asks to be run
      // again through its timer), so waiting for the next edge loses nothing.
      entry.readArmed = true;
      entry.descriptor.async_wait(net::posix::descriptor_base::wait_read,
                                  [weak = weak_from_this(), &pool, socket](const boost::system::error_code& ec) {
                                    if (const auto self = weak.lock(); self && !ec) self->onReady(pool, socket, CURL_CSELECT_IN);
                                  });
    }
    if ((entry.wanted & CURL_POLL_OUT) != 0 && !entry.writeArmed) {
      entry.writeArmed = true;
      // Asio waits for an edge: a socket that can take data already (curl
      // stopped writing before it filled up) gets its turn at once instead.
      pollfd probe{socket, POLLOUT, 0};
      if (::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        net::post(loop_, [weak = weak_from_this(), &pool, socket] {
          if (const auto self = weak.lock()) self->onReady(pool, socket, CURL_CSELECT_OUT);
        });
      } else {
        entry.descriptor.async_wait(net::posix::descriptor_base::wait_write,
                                    [weak = weak_from_this(), &pool, socket](const boost::system::error_code& ec) {
                                      if (const auto self = weak.lock(); self && !ec) self->onReady(pool, socket, CURL_CSELECT_OUT);
                                    });
      }
    }
  }

  void onReady(Pool& pool, curl_socket_t socket, int action) {
    const auto found = pool.watches.find(socket);
    if (found == pool.watches.end()) return;  // curl stopped watching it meanwhile
    (action == CURL_CSELECT_IN ? found->second->readArmed : found->second->writeArmed) = false;
    // An idle connection between transfers: curl checks it before reuse.
    if (found->second->wanted == 0) return;
    act(pool, socket, action);
    // curl only calls onSocket when what it waits for changes: re-arm the
    // wait that just ended if curl still wants it.
    if (const auto still = pool.watches.find(socket); still != pool.watches.end()) arm(pool, socket, *still->second);
  }

  // curl's timer: -1 none, 0 act as soon as possible (never from inside this
  // callback), else after that many milliseconds. The steady timer is only
  // re-armed when the deadline comes earlier than the one it is armed for;
  // a later deadline is checked when it fires.
  void setTimer(Pool& pool, long milliseconds) {
    if (milliseconds < 0) {
      pool.deadline.reset();
      return;
    }
    if (milliseconds == 0) {
      pool.deadline.reset();
      if (pool.timeoutPosted) return;
      pool.timeoutPosted = true;
      net::post(loop_, [weak = weak_from_this(), &pool] {
        if (const auto self = weak.lock()) {
          pool.timeoutPosted = false;
          self->act(pool, CURL_SOCKET_TIMEOUT, 0);
        }
      });
      return;
    }
    pool.deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (!pool.timerArmedFor || *pool.deadline < *pool.timerArmedFor) armTimer(pool, *pool.deadline);
  }

  void armTimer(Pool& pool, Clock::time_point when) {
    pool.timerArmedFor = when;
    pool.timer.expires_at(when);
    pool.timer.async_wait([weak = weak_from_this(), &pool](const boost::system::error_code& ec) {
      if (const auto self = weak.lock(); self && !ec) self->onTimerFired(pool);
    });
  }

  void onTimerFired(Pool& pool) {
    pool.timerArmedFor.reset();
    if (!pool.deadline) return;
    if (Clock::now() < *pool.deadline) return armTimer(pool, *pool.deadline);
    pool.deadline.reset();
    act(pool, CURL_SOCKET_TIMEOUT, 0);
  }

  void act(Pool& pool, curl_socket_t socket, int action) {
    int stillRunning = 0;
    curl_multi_socket_action(pool.multi, socket, action, &stillRunning);
    finishDone(pool);
  }

  void finishDone(Pool& pool) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(pool.multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode code = message->data.result;
      std::unique_ptr<Transfer> transfer = takeRunning(message->easy_handle);
      HttpResult result = resultOf(*transfer, code);
      recycleHandle(*transfer);
      complete(std::move(transfer), std::move(result));
    }
  }

  std::unique_ptr<Transfer> takeRunning(CURL* easy) {
    const auto found = running_.find(easy);
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    running_.erase(found);
    curl_multi_remove_handle(transfer->pool->multi, easy);
    --transfer->pool->inFlight;
    return transfer;
  }

  CURL* takeHandle() {
    if (spareHandles_.empty()) return curl_easy_init();
    CURL* easy = spareHandles_.back();
    spareHandles_.pop_back();
    return easy;
  }

  // Keeps the easy handle of a finished transfer for the next one.
  void recycleHandle(Transfer& transfer) {
    if (transfer.easy == nullptr || spareHandles_.size() >= kSpareHandles) return;
    curl_easy_reset(transfer.easy);
    spareHandles_.push_back(transfer.easy);
    transfer.easy = nullptr;
  }

  net::io_context& loop_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Pool>> pools_;  // at least one after open(); never shrinks
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
  std::vector<CURL*> spareHandles_;
};

class CurlHttpClient final : public HttpClient {
 public:
  // `ownLoops`: the loops are the client's own and stop with it.
  CurlHttpClient(std::shared_ptr<IoLoops> loops, bool ownLoops) : loops_(std::move(loops)), ownLoops_(ownLoops) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    perLoop_.resize(loops_->size());
    bool opened = true;
    for (std::size_t i = 0; i < loops_->size(); ++i) {
      loops_->runOn(i, [&, i] {
        perLoop_[i] = std::make_shared<LoopTransfers>(loops_->loop(i));
        opened = perLoop_[i]->open() && opened;
      });
    }
    if (!opened) {
      shutDown();
      throw std::bad_alloc();
    }
  }

  ~CurlHttpClient() override { shutDown(); }

  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void send(HttpRequest request, HttpCompletion completion) override {
    auto transfer = std::make_unique<Transfer>(std::move(request), std::move(completion));
    if (auto checked = checkRequest(transfer->request); !checked) transfer->refusal = checked.error();
    if (const auto here = loops_->current()) return perLoop_[*here]->start(std::move(transfer));
    const std::size_t there = loops_->next();
    net::post(loops_->loop(there), [weak = std::weak_ptr(perLoop_[there]), transfer = std::move(transfer)]() mutable {
      if (const auto transfers = weak.lock()) return transfers->start(std::move(transfer));
      complete(std::move(transfer), cancelledError());  // the client shut down meanwhile
    });
  }

 private:
  // On each loop: cancels what runs there and closes its connections.
  void shutDown() {
    for (std::size_t i = 0; i < perLoop_.size(); ++i) {
      loops_->runOn(i, [&, i] {
        if (perLoop_[i]) perLoop_[i]->cancelEverything();
        perLoop_[i].reset();
      });
    }
    perLoop_.clear();
    if (ownLoops_) loops_->stop();
    curl_global_cleanup();
  }

  std::shared_ptr<IoLoops> loops_;
  const bool ownLoops_;
  // One per loop, each touched only on its loop's thread.
  std::vector<std::shared_ptr<LoopTransfers>> perLoop_;
};

}  // namespace

std::unique_ptr<HttpClient> makeCurlHttpClient() {
  return std::make_unique<CurlHttpClient>(std::make_shared<IoLoops>(1), true);
}

std::unique_ptr<HttpClient> makeCurlHttpClient(std::shared_ptr<IoLoops> loops) {
  return std::make_unique<CurlHttpClient>(std::move(loops), false);
}

}  // namespace velmora::platform
