// The offline embedding model: a deterministic vector for any text, without
// network, and the provider that answers embedding requests with it.
//
// Word unigrams, word bigrams and character trigrams of each word are hashed
// into kEmbeddingDimensions signed buckets and the vector is L2-normalised,
// so texts that share words lie nearer (higher cosine) than texts that do
// not. Text without any word maps to one fixed unit vector, never to zeros.
// Pure functions; the provider is stateless and thread-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "gateway/provider.h"

namespace velmora::gateway {

inline constexpr std::size_t kEmbeddingDimensions = 1536;

std::vector<float> offlineEmbedding(std::string_view text);

// Answers {"model", "input": text or list of at most kMaxEmbeddingInputs
// texts} in the OpenAI embeddings form: {"object":"list","data":[{"object":"embedding","index":i,
// "embedding":[...]}],"model":...,"usage":{"prompt_tokens","total_tokens"}}.
class OfflineEmbeddingProvider final : public Provider {
 public:
  void serve(ProviderRequest request, ProviderReply reply) override;
};

}  // namespace velmora::gateway
