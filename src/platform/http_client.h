// HttpClient: outgoing HTTP requests with a per-request timeout.
//
// send() may be called from any thread and returns at once. The completion
// runs exactly once, on the client's transfer thread (the "background queue"
// of the HTTP client; with shared IoLoops, the loop that ran the transfer),
// with the response or a transport error
// (connection refused, timeout, TLS failure, ...). A completion must return
// quickly and must not throw; callers that touch main-thread state post to
// the MainQueue themselves.
//
// A request stays alive inside the client until it completes, whatever the
// caller does with its own objects. TLS peer and host verification are on.
// A request whose method or headers are malformed (see checkHeaders) is not
// sent; its completion gets the error.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace velmora::platform {

class IoLoops;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether two ASCII texts (header names, schemes) are equal, ignoring case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Case-insensitive lookup; the first match, or nullptr.
const std::string* findHeader(const HttpHeaders& headers, std::string_view name);

// An error when a header name is not an HTTP token (empty, or holding a
// separator such as ':' or white space) or a value holds CR, LF or NUL, any of
// which would let the pair inject further header lines; ok otherwise.
Status checkHeaders(const HttpHeaders& headers);

struct HttpResponse;

// A part of a response body as it arrives, with the status and headers of
// the answer it belongs to (its body empty). Runs on the transfer thread, as
// the completion does; must return quickly and must not throw.
using HttpBodyPart = std::function<void(const HttpResponse& head, std::string_view part)>;

struct HttpRequest {
  std::string url;
  std::string method = "POST";
  HttpHeaders headers;
  std::string body;
  // The whole exchange, connecting included; one that is not positive is
  // refused as an error.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // A longer response body ends the transfer with an error.
  std::size_t maxResponseBytes = std::size_t{64} << 20;
  // Set: the body is handed to it in parts as they arrive instead of being
  // collected, and the completion's response has an empty body (an error
  // may still follow parts: a connection lost mid-answer). Interim answers
  // (1xx) hand over nothing.
  HttpBodyPart onBodyPart = nullptr;
};

// An error when the request must not be sent: a method that is not a plain
// token, a timeout that is not positive, or malformed headers (checkHeaders).
Status checkRequest(const HttpRequest& request);

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;
};

using HttpResult = Result<HttpResponse>;

// What kept a request from getting any answer, in the terms a user can act
// on; `other` for errors that are not transport failures of this client.
enum class TransportFailure { couldNotConnect, hostNotFound, timedOut, other };
TransportFailure transportFailureOf(const Error& error);
using HttpCompletion = std::function<void(HttpResult)>;

// The errors of the loops' own HTTP/1.1 connections (makeLoopHttpClient):
// domain kLoopHttpDomain, code one of LoopHttpError.
inline constexpr std::string_view kLoopHttpDomain = "http";
enum class LoopHttpError {
  couldNotConnect = 1,
  hostNotFound,
  timedOut,
  cancelled,
  responseTooLarge,
  malformedResponse,
  connectionLost,
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void send(HttpRequest request, HttpCompletion completion) = 0;
};

// libcurl's multi interface on one transfer thread of its own. Only http and https
// URLs; redirects are not followed (a 3xx is handed back as it is); proxy
// settings in the environment are ignored; curl's own "Expect" and default
// "Content-Type" headers are not sent. Connections are reused between
// requests. A completion that throws anyway is caught and ignored so the
// transfer thread survives. The destructor aborts transfers still running
// and requests not yet started (their completions get a "cancelled" error,
// on the transfer thread) and joins the thread. Not destroyed from a
// completion, nor while another thread still calls send().
std::unique_ptr<HttpClient> makeCurlHttpClient();

// The same client on shared loops: a request sent from a loop's thread runs
// and completes on that loop (no thread hand-off); one sent from any other
// thread goes to the loops in turn. The destructor cancels what still runs,
// on each loop, and leaves the loops running. The loops must keep running
// until the client is destroyed.
std::unique_ptr<HttpClient> makeCurlHttpClient(std::shared_ptr<IoLoops> loops);

// A client on shared loops that speaks plain HTTP/1.1 itself: a request to an
// http:// URL is connected, written, read and completed on the loop it was
// sent from (or the next loop, from another thread), and its connection is
// kept on that loop for the next request to the same host and port. A kept
// connection the peer closed meanwhile is replaced, and a request whose kept
// connection fails before any answer arrives is sent once more on a new one.
// Host names are resolved off the loop and remembered for a minute. Any other
// URL (https, credentials or an IPv6 address in it) goes to a curl client on
// the same loops, with that client's behaviour. Otherwise as the curl client:
// redirects are handed back, no proxy, "Accept: */*" unless the caller sets
// one, errors in kLoopHttpDomain, and the same destructor contract.
std::unique_ptr<HttpClient> makeLoopHttpClient(std::shared_ptr<IoLoops> loops);

}  // namespace velmora::platform
