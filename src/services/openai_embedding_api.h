// OpenAIEmbeddingAPI: turns one text into an embedding vector through the
// model gateway (service "openai-embedding", model "text-embedding-ada-002")
// and hands back a ready memory record along with the bare vector.
//
// requestEmbedding() may be called from any thread and returns at once. Its
// completion runs exactly once: on the HTTP client's transfer thread for
// every answered or failed transfer, synchronously inside the call when the
// request cannot even be built (bad gateway address, text that is not valid
// UTF-8). Callers that touch main-thread state post there themselves.
//
// Failures are values: the client's own errors have code -1, an empty domain
// and the description "Invalid URL", "No data" or "Failed to parse JSON";
// transport errors come through unchanged; an answer that does not decode
// gives an error with domain "JSON" (and the console line
// "Error during JSON decoding: " + its description).
//
// The client is stateless; the referenced platform objects must outlive every
// request it started.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/result.h"
#include "services/embedding_data.h"

namespace velmora::services {

struct Embedding {
  std::vector<float> vector;
  // context = the input text, embedding = vector, createdAt = when the answer
  // was processed, importance = the caller's.
  EmbeddingData record;
};

using EmbeddingResult = platform::Result<Embedding>;
using EmbeddingCompletion = std::function<void(EmbeddingResult)>;

class OpenAIEmbeddingAPI {
 public:
  // `gatewayUrl`: the model gateway's address (its root).
  OpenAIEmbeddingAPI(platform::HttpClient& http, platform::Log& log, const platform::Clock& clock,
                     std::string gatewayUrl);

  // `apiKey`: the user's own key when the key routing rule allows it; absent,
  // the gateway uses its own. `importance` is copied into the record (a
  // query passes 0).
  void requestEmbedding(std::string text, std::optional<std::string> apiKey, float importance,
                        EmbeddingCompletion completion);

 private:
  platform::HttpClient& http_;
  platform::Log& log_;
  const platform::Clock& clock_;
  const std::string gatewayUrl_;
};

// The answer of the embedding service, every field required.
struct EmbeddingResponse {
  struct Item {
    std::string object;
    long long index = 0;
    std::vector<float> embedding;
  };
  struct Usage {
    long long promptTokens = 0;
    long long totalTokens = 0;
  };
  std::string object;
  std::vector<Item> data;
  std::string model;
  Usage usage;
};

// Decodes an answer body; numbers that do not fit a 32-bit float fail.
platform::Result<EmbeddingResponse> decodeEmbeddingResponse(std::string_view body);

}  // namespace velmora::services
