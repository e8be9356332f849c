/*
 * Posts a text to the gateway as JSON and turns the answer into a vector plus a record built
 * around it. requestEmbedding checks the address, builds the body and sends; the handler it leaves
 * with the HTTP client passes the answer to decodeEmbeddingResponse, which reads the fields in a
 * fixed order and stops at the first one that is missing or of the wrong type. Each early exit
 * calls the completion and returns at once, so it does not run twice. The decoding helpers share
 * no state and pass the key path down so that errors can name it.
 */
#include "services/openai_embedding_api.h"

#include <cctype>
#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "services/request_checks.h"

namespace velmora::services {

using nlohmann::json;
using platform::Error;
using platform::Result;

namespace {

constexpr const char* kModel = "text-embedding-ada-002";

Error jsonError(std::string description) { return Error{1, "JSON", std::move(description)}; }

// Field readers that name the missing or mistyped key.
Result<const json*> required(const json& object, const std::string& path, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return jsonError("no value for key \"" + path + key + "\"");
  // The pointer refers into the given object, so it holds only while the parsed document is alive
  // and unchanged; the callers here copy what they need before the root goes.
  return &*found;
}

Result<std::string> requiredText(const json& object, const std::string& path, const char* key) {
  auto value = required(object, path, key);
  if (!value) return value.error();
  if (!value.value()->is_string()) return jsonError("\"" + path + key + "\" is not a string");
  return value.value()->get<std::string>();
}

Result<long long> requiredInteger(const json& object, const std::string& path, const char* key) {
  auto value = required(object, path, key);
  if (!value) return value.error();
  if (!value.value()->is_number_integer()) return jsonError("\"" + path + key + "\" is not an integer");
  return value.value()->get<long long>();
}

Result<std::vector<float>> floatArray(const json& list, const std::string& path) {
  if (!list.is_array()) return jsonError("\"" + path + "\" is not an array");
  std::vector<float> values;
  values.reserve(list.size());
  for (const json& number : list) {
    if (!number.is_number()) return jsonError("\"" + path + "\" holds a value that is not a number");
    const double value = number.get<double>();
    // The negated comparison also turns away NaN, for which the comparison is false. 1e39 exceeds
    // FLT_MAX (about 3.4e38) and fails the whole answer before the cast; 0.1 passes and merely
    // loses precision.
    if (!(std::fabs(value) <= FLT_MAX)) return jsonError("\"" + path + "\" holds a number that does not fit a Float");
    values.push_back(static_cast<float>(value));
  }
  return values;
}

// Reads one element of data. The path carries its position, so a bad index in the third element is
// reported as "data[2].index".
Result<EmbeddingResponse::Item> decodeItem(const json& object, const std::string& path) {
  if (!object.is_object()) return jsonError("\"" + path + "\" is not an object");
  EmbeddingResponse::Item item;
  auto kind = requiredText(object, path + ".", "object");
  if (!kind) return kind.error();
  item.object = std::move(kind).value();
  auto index = requiredInteger(object, path + ".", "index");
  if (!index) return index.error();
  item.index = index.value();
  auto embedding = required(object, path + ".", "embedding");
  if (!embedding) return embedding.error();
  auto vector = floatArray(*embedding.value(), path + ".embedding");
  if (!vector) return vector.error();
  item.embedding = std::move(vector).value();
  return item;
}

Result<EmbeddingResponse::Usage> decodeUsage(const json& root) {
  auto usage = required(root, "", "usage");
  if (!usage) return usage.error();
  if (!usage.value()->is_object()) return jsonError("\"usage\" is not an object");
  auto prompt = requiredInteger(*usage.value(), "usage.", "prompt_tokens");
  if (!prompt) return prompt.error();
  auto total = requiredInteger(*usage.value(), "usage.", "total_tokens");
  if (!total) return total.error();
  return EmbeddingResponse::Usage{prompt.value(), total.value()};
}

}  // namespace

Result<EmbeddingResponse> decodeEmbeddingResponse(std::string_view body) {
  json root = json::parse(body, nullptr, false);
  if (root.is_discarded()) return jsonError("the data is not valid JSON");
  if (!root.is_object()) return jsonError("the data is not a JSON object");
  EmbeddingResponse response;
  auto kind = requiredText(root, "", "object");
  if (!kind) return kind.error();
  response.object = std::move(kind).value();

  auto data = required(root, "", "data");
  if (!data) return data.error();
  if (!data.value()->is_array()) return jsonError("\"data\" is not an array");
  // One bad element fails the whole answer, even when the first one, which is all that
  // requestEmbedding uses, is complete.
  for (std::size_t i = 0; i < data.value()->size(); ++i) {
    auto item = decodeItem((*data.value())[i], "data[" + std::to_string(i) + "]");
    if (!item) return item.error();
    response.data.push_back(std::move(item).value());
  }

  auto model = requiredText(root, "", "model");
  if (!model) return model.error();
  response.model = std::move(model).value();

  auto usage = decodeUsage(root);
  if (!usage) return usage.error();
  response.usage = usage.value();
  return response;
}

OpenAIEmbeddingAPI::OpenAIEmbeddingAPI(platform::HttpClient& http, platform::Log& log,
                                       const platform::Clock& clock, std::string gatewayUrl)
    : http_(http), log_(log), clock_(clock), gatewayUrl_(std::move(gatewayUrl)) {}

void OpenAIEmbeddingAPI::requestEmbedding(std::string text, std::optional<std::string> apiKey, float importance,
                                          EmbeddingCompletion completion) {
  if (!isValidHttpAddress(gatewayUrl_)) {
    completion(Error::own("Invalid URL"));
    return;
  }

  platform::HttpRequest request;
  request.url = gatewayUrl_;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"X-API-Service", "openai-embedding"}};
  if (apiKey) {
    log_.line(">>>>Embedding....using my own api key<<<<<<");
    request.headers.emplace_back("X-API-Key", *apiKey);
  }

  try {
    // dump throws on text that is not valid UTF-8, and the catch turns that into an error value.
    // The body takes its own copy of the text, which must happen before the text is moved into the
    // handler below.
    request.body = json{{"model", kModel}, {"input", text}}.dump();
  } catch (const json::exception& e) {
    completion(jsonError(e.what()));
    return;
  }

  // The answer may come after this client is gone; only the platform objects
  // are promised to outlive the request.
  http_.send(std::move(request), [&log = log_, &clock = clock_, text = std::move(text), importance,
                                  completion = std::move(completion)](platform::HttpResult result) {
    if (!result) {
      completion(result.error());
      return;
    }
    const std::string& body = result.value().body;
    if (body.empty()) {
      completion(Error::own("No data"));
      return;
    }
    auto decoded = decodeEmbeddingResponse(body);
    if (!decoded) {
      log.line("Error during JSON decoding: " + decoded.error().description);
      completion(decoded.error());
      return;
    }
    // An empty data array decodes without error, so it needs its own check here: front() on an
    // empty vector is undefined.
    if (decoded.value().data.empty()) {
      completion(Error::own("Failed to parse JSON"));
      return;
    }
    // One text was sent, so only the first item is taken; its index is not looked at.
    std::vector<float> vector = std::move(decoded.value().data.front().embedding);
    // The record takes a copy of the vector, so it has to be built before the vector is moved into
    // the result.
    EmbeddingData record{text, vector, clock.now(), importance};
    completion(Embedding{std::move(vector), std::move(record)});
  });
}

}  // namespace velmora::services
