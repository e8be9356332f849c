// HttpClient: outgoing HTTP requests with a per-request timeout.
//
// send() may be called from any thread and returns at once. The completion
// runs exactly once, on the client's own transfer thread (the "background
// queue" of the HTTP client), with the response or a transport error
// (connection refused, timeout, TLS failure, ...). A completion must return
// quickly and must not throw; callers that touch main-thread state post to
// the MainQueue themselves.
//
// A request stays alive inside the client until it completes, whatever the
// caller does with its own objects. TLS peer and host verification are on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace velmora::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup; the first match, or nullptr.
const std::string* findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string url;
  std::string method = "POST";
  HttpHeaders headers;
  std::string body;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;
};

using HttpResult = Result<HttpResponse>;
using HttpCompletion = std::function<void(HttpResult)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void send(HttpRequest request, HttpCompletion completion) = 0;
};

// libcurl's multi interface on one transfer thread. The destructor aborts
// transfers still running (their completions get a "cancelled" error) and
// joins the thread.
std::unique_ptr<HttpClient> makeCurlHttpClient();

}  // namespace velmora::platform
