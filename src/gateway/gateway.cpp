/*
 * Takes a request from a listener to a provider and brings one answer back. Gateway::handle runs
 * the cheap checks on the headers and sizes, finds the provider in the route table, and then calls
 * serve() directly or posts it to the worker when the body is large. An Exchange, shared by the
 * callbacks that may answer, joins these paths: its first finish() writes the access line and
 * sends the response, and later calls do nothing. answerUnread uses the same Exchange for requests
 * refused before their body was read, so both kinds get the same log line and error form.
 */
#include "gateway/gateway.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <simdjson.h>

#include "gateway/json_body.h"
#include "platform/host_header.h"
#include "platform/json_text.h"

namespace velmora::gateway {

namespace {

// Bounds the whole label, prefix included: "unknown:" takes 8 characters, which leaves 56 for the
// client's text.
constexpr std::size_t kLoggedServiceLimit = 64;

// How a service name appears in the access log: known names as they are,
// anything a client made up reduced to a short run of safe characters so no
// peer can forge or break log lines.
std::string serviceLabel(const std::string* header) {
  if (header == nullptr) return "-";
  if (findService(*header) != nullptr) return *header;
  std::string label = "unknown:";
  for (const char c : *header) {
    if (label.size() >= kLoggedServiceLimit) break;
    // Each other byte, such as a space or a line break, becomes '?', so "a b" is logged as
    // "unknown:a?b".
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    label += safe ? c : '?';
  }
  return label;
}

// One request in flight: answers at most once and writes its access line.
// When the last reference goes away unanswered (a provider dropped its reply)
// the request still gets a 500 rather than hanging.
class Exchange {
 public:
  Exchange(platform::Responder respond, platform::Log* log, Endpoint endpoint, std::string service,
           std::size_t requestBytes)
      : respond_(std::move(respond)),
        log_(log),
        endpoint_(endpoint),
        service_(std::move(service)),
        requestBytes_(requestBytes),
        start_(std::chrono::steady_clock::now()) {}

  ~Exchange() {
    // Reached unanswered when the last callback holding the exchange is destroyed without having
    // been called.
    if (!answered_.load()) finish(GatewayFailure::internal("the provider gave no answer").toResponse());
  }

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  void finish(platform::ServerResponse response) {
    // The atomic exchange lets exactly one caller through, even when a provider's reply and
    // another answer race on different threads.
    if (answered_.exchange(true)) return;
    // The line has to be written before the response is moved into respond_, since it reads the
    // status and the body size.
    writeAccessLine(response);
    respond_(std::move(response));
  }

 private:
  // One line built in one buffer: this runs for every request.
  void writeAccessLine(const platform::ServerResponse& response) const {
    if (log_ == nullptr) return;
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    std::string line;
    line.reserve(160 + service_.size());
    line += "gateway endpoint=";
    line += endpointName(endpoint_);
    line += " service=";
    line += service_;
    line += " status=";
    platform::appendNumber(line, response.status);
    line += " duration_ms=";
    // Milliseconds with one decimal, counted from the construction of the Exchange, so time spent
    // waiting for the worker is included.
    platform::appendNumber(line, elapsed.count(), std::chars_format::fixed, 1);
    line += " request_bytes=";
    platform::appendNumber(line, requestBytes_);
    line += " response_bytes=";
    platform::appendNumber(line, response.body.size());
    log_->line(line);
  }

  platform::Responder respond_;
  platform::Log* log_;
  Endpoint endpoint_;
  std::string service_;
  std::size_t requestBytes_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> answered_{false};
};

GatewayFailure foreignHost() { return GatewayFailure::forbidden("this gateway answers only to its own address"); }

platform::ServerResponse toResponse(ProviderOutcome outcome) {
  if (auto* failure = std::get_if<GatewayFailure>(&outcome)) return failure->toResponse();
  return std::get<platform::ServerResponse>(std::move(outcome));
}

// The model endpoint's bodies are JSON objects of bounded depth, so no
// provider ever walks a text that could exhaust its stack.
std::optional<GatewayFailure> checkJsonBody(const std::string& body) {
  // The parse serves as a check alone; the document is dropped on return and the provider receives
  // the original text.
  const auto parsed = JsonDocument::parse(body);
  if (const auto* refusal = std::get_if<std::string>(&parsed)) return GatewayFailure::badRequest(*refusal);
  if (!std::get<JsonDocument>(parsed).root().is_object()) {
    return GatewayFailure::badRequest("the body must be a JSON object");
  }
  return std::nullopt;
}

// The last steps of a request, on whichever thread serves it.
void serve(Endpoint endpoint, Provider& provider, ProviderRequest request, const std::shared_ptr<Exchange>& exchange) {
  // Speech bodies skip the JSON check and reach the provider as they came.
  if (endpoint == Endpoint::model) {
    if (auto refusal = checkJsonBody(request.body)) return exchange->finish(refusal->toResponse());
  }
  try {
    // The callback holds its own reference to the exchange, so a provider may answer after serve()
    // has returned.
    provider.serve(std::move(request),
                   [exchange](ProviderOutcome outcome) { exchange->finish(toResponse(std::move(outcome))); });
  } catch (...) {
    // If the provider had already answered before it threw, this finish() changes nothing.
    exchange->finish(GatewayFailure::internal("the provider failed").toResponse());
  }
}

}  // namespace

Gateway::Gateway(RouteTable routes, GatewayLimits limits, std::string host, platform::Log* accessLog)
    : routes_(std::move(routes)),
      limits_(limits),
      host_(std::move(host)),
      accessLog_(accessLog),
      largeBodies_(std::make_unique<platform::BoundedWorker>(limits.largeBodyQueue)) {}

Gateway::~Gateway() { stop(); }

// Destroys the worker. A second call, such as the destructor's after an explicit stop(), finds a
// null pointer and does nothing. handle() would dereference that null pointer for a large body,
// hence the rule that no handle() may follow.
void Gateway::stop() { largeBodies_.reset(); }

bool Gateway::namesThisGateway(const platform::ServerRequest& request) const {
  const std::string* host = platform::findHeader(request.headers, "Host");
  return host != nullptr && platform::hostHeaderNamesServer(*host, host_);
}

// This bound depends on the endpoint alone, so it must admit the largest body of its services.
// With the default limits the speech endpoint gets 4 MiB, and handle() then applies the narrower
// limit of the service: a 100 KiB body for a service held to speechBodyLimit passes here and gets
// 413 there.
std::size_t Gateway::bodyLimit(Endpoint endpoint) const {
  return endpoint == Endpoint::model ? limits_.modelBodyLimit
                                     : std::max(limits_.speechBodyLimit, limits_.recordingBodyLimit);
}

std::size_t Gateway::bodyLimit(const ServiceInfo& service) const {
  // Transcription is told apart by name, because it takes whole recordings where other speech
  // services take short texts.
  if (service.name == kTranscriptionService) return limits_.recordingBodyLimit;
  return service.endpoint == Endpoint::model ? limits_.modelBodyLimit : limits_.speechBodyLimit;
}

platform::ServerResponse Gateway::answerUnread(Endpoint endpoint, int status, std::string message,
                                               const platform::ServerRequest& head) const {
  // The body was never read; its announced length is what the line can tell.
  std::size_t announcedBytes = 0;
  if (const std::string* length = platform::findHeader(head.headers, "Content-Length")) {
    // from_chars leaves the value untouched when it fails, so a length that is not a number or
    // does not fit is logged as 0.
    std::from_chars(length->data(), length->data() + length->size(), announcedBytes);
  }
  platform::ServerResponse answer;
  // The responder captures a local by reference, which is sound because finish() runs it before
  // this function returns.
  Exchange exchange([&answer](platform::ServerResponse response) { answer = std::move(response); }, accessLog_,
                    endpoint, serviceLabel(platform::findHeader(head.headers, "X-API-Service")), announcedBytes);
  // A malformed request stays a 400 whatever it holds; a well-formed one is
  // checked for its Host first, as handle() does.
  if (status != 413) {
    exchange.finish(GatewayFailure::badRequest(std::move(message)).toResponse());
  } else if (!namesThisGateway(head)) {
    exchange.finish(foreignHost().toResponse());
  } else {
    exchange.finish(GatewayFailure::bodyTooLarge(std::move(message)).toResponse());
  }
  return answer;
}

void Gateway::handle(Endpoint endpoint, platform::ServerRequest request, platform::Responder respond) const {
  const std::string* serviceHeader = platform::findHeader(request.headers, "X-API-Service");
  // Created before the first check, so refusals are logged too, and while the request is still
  // whole, since its body is moved away further down.
  auto exchange =
      std::make_shared<Exchange>(std::move(respond), accessLog_, endpoint, serviceLabel(serviceHeader), request.body.size());
  const auto fail = [&](GatewayFailure failure) { exchange->finish(failure.toResponse()); };

  if (!namesThisGateway(request)) return fail(foreignHost());
  if (request.target != "/") return fail(GatewayFailure::notFound("the gateway serves only the path /"));
  if (request.method != "POST") {
    auto response = GatewayFailure::methodNotAllowed("the gateway takes only POST").toResponse();
    response.headers.emplace_back("Allow", "POST");
    return exchange->finish(std::move(response));
  }
  if (serviceHeader == nullptr) return fail(GatewayFailure::badRequest("missing X-API-Service header"));
  const ServiceInfo* service = findService(*serviceHeader);
  if (service == nullptr) return fail(GatewayFailure::badRequest("unknown X-API-Service"));
  // The service is known but belongs to the other endpoint; the message tells the client which one
  // serves it.
  if (service->endpoint != endpoint) {
    return fail(GatewayFailure::badRequest("service " + std::string(service->name) + " is served by the " +
                                           std::string(endpointName(service->endpoint)) + " endpoint"));
  }
  if (request.body.size() > bodyLimit(*service)) {
    return fail(GatewayFailure::bodyTooLarge("request body over " + std::to_string(bodyLimit(*service)) + " bytes"));
  }
  // A shared_ptr, so the provider stays alive while a queued job holds it.
  const std::shared_ptr<Provider> provider = routes_.provider(service->name);
  if (provider == nullptr) {
    return fail(GatewayFailure::missingCredentials("service " + std::string(service->name) +
                                                   " has no provider configured on this gateway"));
  }

  // Moves the headers out of the request, so serviceHeader must not be used from here on; the key
  // is looked up in the moved headers instead.
  ProviderRequest providerRequest{std::string(service->name), std::move(request.headers), std::move(request.body), {}};
  // A missing or empty key leaves apiKey at its initial value.
  if (const std::string* key = platform::findHeader(providerRequest.headers, "X-API-Key"); key != nullptr && !key->empty()) {
    providerRequest.apiKey = *key;
  }
  // The limit is inclusive: with the default of 64 KiB, a body of exactly 65536 bytes is served on
  // the calling thread and one byte more goes to the worker.
  if (providerRequest.body.size() <= limits_.inlineBodyLimit) {
    return serve(endpoint, *provider, std::move(providerRequest), exchange);
  }
  // Captured values are const inside the lambda; going through a pointer still allows the request
  // to be moved out without copying its body.
  auto shared = std::make_shared<ProviderRequest>(std::move(providerRequest));
  // The job comes as a pair: the first function serves the request, the second answers 503 when
  // the worker ends before reaching it.
  const bool queued = largeBodies_->post(
      {[endpoint, provider, shared, exchange] { serve(endpoint, *provider, std::move(*shared), exchange); },
       [exchange] { exchange->finish(GatewayFailure::unavailable("the gateway is stopping").toResponse()); }});
  // The worker did not take the job, so the request is answered here, on the calling thread.
  if (!queued) fail(GatewayFailure::unavailable("the gateway is busy with large requests; try again"));
}

}  // namespace velmora::gateway
