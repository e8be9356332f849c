#include "gateway/offline_embedding.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "gateway/companion_text.h"
#include "gateway/text_hash.h"

namespace velmora::gateway {

namespace {

constexpr double kUnigramWeight = 1.0;
constexpr double kBigramWeight = 0.7;
constexpr double kTrigramWeight = 0.3;
constexpr std::uint64_t kUnigramSeed = 1;
constexpr std::uint64_t kBigramSeed = 2;
constexpr std::uint64_t kTrigramSeed = 3;
constexpr std::uint64_t kEmptySeed = 4;

void addFeature(std::vector<double>& vector, std::string_view feature, std::uint64_t seed, double weight) {
  const std::uint64_t hash = textHash(feature, seed);
  const double sign = (hash >> 63) != 0 ? -1.0 : 1.0;
  vector[hash % kEmbeddingDimensions] += sign * weight;
}

std::size_t countTokens(const nlohmann::json& input) {
  if (input.is_string()) return lowerWords(input.get<std::string>()).size();
  std::size_t total = 0;
  for (const auto& item : input) total += lowerWords(item.get<std::string>()).size();
  return total;
}

}  // namespace

std::vector<float> offlineEmbedding(std::string_view text) {
  std::vector<double> vector(kEmbeddingDimensions, 0.0);
  const std::vector<std::string> tokens = lowerWords(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    addFeature(vector, tokens[i], kUnigramSeed, kUnigramWeight);
    if (i + 1 < tokens.size()) addFeature(vector, tokens[i] + ' ' + tokens[i + 1], kBigramSeed, kBigramWeight);
    const std::string padded = '#' + tokens[i] + '#';
    for (std::size_t at = 0; at + 3 <= padded.size(); ++at) {
      addFeature(vector, std::string_view(padded).substr(at, 3), kTrigramSeed, kTrigramWeight);
    }
  }
  if (tokens.empty()) addFeature(vector, "", kEmptySeed, 1.0);

  double squares = 0.0;
  for (const double value : vector) squares += value * value;
  const double norm = std::sqrt(squares);
  std::vector<float> result(kEmbeddingDimensions);
  for (std::size_t i = 0; i < kEmbeddingDimensions; ++i) result[i] = static_cast<float>(vector[i] / norm);
  return result;
}

void OfflineEmbeddingProvider::serve(ProviderRequest request, ProviderReply reply) {
  using nlohmann::json;
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return reply(GatewayFailure::badRequest("the body must be a JSON object"));
  const auto input = body.find("input");
  const bool textList = input != body.end() && input->is_array() && !input->empty() &&
                        std::all_of(input->begin(), input->end(), [](const json& item) { return item.is_string(); });
  if (input == body.end() || !(input->is_string() || textList)) {
    return reply(GatewayFailure::badRequest("\"input\" must be a text or a list of texts"));
  }

  json data = json::array();
  const auto addEmbedding = [&](const std::string& text) {
    data.push_back({{"object", "embedding"}, {"index", data.size()}, {"embedding", offlineEmbedding(text)}});
  };
  if (input->is_string()) {
    addEmbedding(input->get<std::string>());
  } else {
    for (const json& item : *input) addEmbedding(item.get<std::string>());
  }
  const std::size_t tokens = countTokens(*input);
  const json model = body.value("model", json("text-embedding-ada-002"));
  const json answer = {{"object", "list"},
                       {"data", std::move(data)},
                       {"model", model.is_string() ? model : json("text-embedding-ada-002")},
                       {"usage", {{"prompt_tokens", tokens}, {"total_tokens", tokens}}}};
  reply(jsonResponse(answer.dump()));
}

}  // namespace velmora::gateway
