// The curl-backed HttpClient. One transfer thread owns the multi handle and
// every easy handle and drives them through curl's socket interface on an
// epoll set, so its work per wake-up follows the sockets that are ready, not
// the number of transfers in flight. Other threads only touch `incoming_`
// under `mutex_` and wake the transfer thread through an eventfd.
#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http_client.h"

namespace velmora::platform {
namespace {

constexpr std::string_view kCurlDomain = "curl";
// Idle connections kept for reuse. curl's own default follows the number of
// transfers in flight and shrinks as they finish, which closed most
// connections after a burst and reopened them for the next.
constexpr long kCachedConnections = 10000;
// Easy handles kept for reuse between transfers.
constexpr std::size_t kSpareHandles = 256;

// One request on its way: what was asked, what has arrived so far, and the
// curl resources bound to it. Owned by the transfer thread once taken from
// the incoming queue.
struct Transfer {
  HttpRequest request;
  HttpCompletion completion;
  // Set when the request is refused before sending.
  std::optional<Error> refusal;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpResponse response;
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

// A method goes on the request line as it is, so it must be a plain token.
bool isValidMethod(std::string_view method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<Error> refusalOf(const HttpRequest& request) {
  if (!isValidMethod(request.method)) return Error::own("Invalid HTTP method");
  if (request.timeout.count() <= 0) return Error::own("Invalid HTTP timeout: it must be positive");
  if (auto checked = checkHeaders(request.headers); !checked) return checked.error();
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

size_t onBody(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  const size_t length = size * count;
  std::string& body = transfer.response.body;
  if (length > transfer.request.maxResponseBytes - std::min(body.size(), transfer.request.maxResponseBytes)) {
    transfer.bodyTooLarge = true;
    return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
  }
  body.append(data, length);
  return length;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer): start afresh.
    transfer.response.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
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

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = wake_;
    if (multi_ == nullptr || epoll_ < 0 || wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wakeEvent) != 0) {
      releaseHandles();
      throw std::bad_alloc();
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlHttpClient::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlHttpClient::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, static_cast<void*>(this));
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kCachedConnections);
    thread_ = std::thread([this] { run(); });
  }

  ~CurlHttpClient() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeUp();
    thread_.join();
    for (CURL* easy : spareHandles_) curl_easy_cleanup(easy);
    releaseHandles();
  }

  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void send(HttpRequest request, HttpCompletion completion) override {
    auto transfer = std::make_unique<Transfer>(std::move(request), std::move(completion));
    transfer->refusal = refusalOf(transfer->request);
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    wakeUp();
  }

 private:
  void releaseHandles() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
    curl_global_cleanup();
  }

  void wakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }

  // curl's socket callback: watch `socket` for what curl waits for.
  static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    if (what == CURL_POLL_REMOVE) {
      epoll_ctl(client.epoll_, EPOLL_CTL_DEL, socket, nullptr);
      return 0;
    }
    epoll_event event{};
    event.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    event.data.fd = socket;
    if (epoll_ctl(client.epoll_, EPOLL_CTL_MOD, socket, &event) != 0) {
      epoll_ctl(client.epoll_, EPOLL_CTL_ADD, socket, &event);
    }
    return 0;
  }

  // curl's timer callback: call back after `milliseconds` (-1: no timer).
  static int onTimer(CURLM*, long milliseconds, void* self) {
    auto& client = *static_cast<CurlHttpClient*>(self);
    client.deadline_ = milliseconds < 0 ? std::nullopt
                                        : std::optional(Clock::now() + std::chrono::milliseconds(milliseconds));
    return 0;
  }

  // The transfer thread.
  void run() {
    while (startIncoming()) {
      waitAndAct();
      finishDone();
    }
    cancelEverything();
  }

  // Waits until a socket is ready, curl's timer runs out or send() wakes the
  // thread, and lets curl act on what happened.
  void waitAndAct() {
    int timeout = -1;
    if (deadline_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
    }
    std::array<epoll_event, 256> events;
    const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    int stillRunning = 0;
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(wake_, &count, sizeof count);
        continue;
      }
      const std::uint32_t happened = events[i].events;
      const int action = (happened & EPOLLIN ? CURL_CSELECT_IN : 0) | (happened & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                         (happened & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
      curl_multi_socket_action(multi_, fd, action, &stillRunning);
    }
    if (deadline_ && Clock::now() >= *deadline_) {
      deadline_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &stillRunning);
    }
  }

  // Starts what send() queued; false once the client is shutting down.
  bool startIncoming() {
    std::deque<std::unique_ptr<Transfer>> fresh;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      fresh.swap(incoming_);
    }
    for (auto& transfer : fresh) start(std::move(transfer));
    return true;
  }

  void start(std::unique_ptr<Transfer> transfer) {
    if (transfer->refusal) {
      Error refusal = std::move(*transfer->refusal);
      complete(std::move(transfer), std::move(refusal));
      return;
    }
    transfer->easy = takeHandle();
    if (transfer->easy == nullptr || !buildHeaderList(*transfer)) {
      complete(std::move(transfer), curlError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
      return;
    }
    if (const CURLcode code = configure(*transfer); code != CURLE_OK) {
      HttpResult failure = resultOf(*transfer, code);
      complete(std::move(transfer), std::move(failure));
      return;
    }
    if (const CURLMcode code = curl_multi_add_handle(multi_, transfer->easy); code != CURLM_OK) {
      complete(std::move(transfer), curlError(CURLE_FAILED_INIT, curl_multi_strerror(code)));
      return;
    }
    CURL* easy = transfer->easy;
    running_.emplace(easy, std::move(transfer));
  }

  void finishDone() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode code = message->data.result;
      std::unique_ptr<Transfer> transfer = takeRunning(message->easy_handle);
      HttpResult result = resultOf(*transfer, code);
      recycleHandle(*transfer);
      complete(std::move(transfer), std::move(result));
    }
  }

  std::unique_ptr<Transfer> takeRunning(CURL* easy) {
    curl_multi_remove_handle(multi_, easy);
    const auto found = running_.find(easy);
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    running_.erase(found);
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

  // Completions may send() further requests while the client shuts down;
  // those are cancelled too, until nothing is left.
  void cancelEverything() {
    while (!running_.empty()) complete(takeRunning(running_.begin()->first), cancelledError());
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> left;
      {
        std::lock_guard lock(mutex_);
        left.swap(incoming_);
      }
      if (left.empty()) return;
      for (auto& transfer : left) complete(std::move(transfer), cancelledError());
    }
  }

  // Runs the completion exactly once; the transfer and its handle go with it.
  static void complete(std::unique_ptr<Transfer> transfer, HttpResult result) {
    HttpCompletion completion = std::move(transfer->completion);
    transfer.reset();
    if (!completion) return;
    try {
      completion(std::move(result));
    } catch (...) {
      // Completions must not throw; one that does must not end the thread.
    }
  }

  CURLM* multi_ = nullptr;
  int epoll_ = -1;
  int wake_ = -1;  // eventfd: send() and the destructor wake the transfer thread
  std::thread thread_;

  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_

  // Transfer thread only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
  std::vector<CURL*> spareHandles_;
  std::optional<Clock::time_point> deadline_;  // when curl wants its timer action
};

}  // namespace

std::unique_ptr<HttpClient> makeCurlHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace velmora::platform
