/*
 * Turns text into a hashed feature vector and serves such vectors as embedding answers.
 * offlineEmbedding adds up the features of the words through addFeature, then scales the sums to
 * unit length. serve checks the body, embeds the texts in their order and writes the JSON straight
 * into one string.
 */
#include "gateway/offline_embedding.h"

#include <cmath>
#include <string>

#include <simdjson.h>

#include "companion/companion_text.h"
#include "companion/text_hash.h"
#include "gateway/embedding_request.h"
#include "gateway/json_body.h"
#include "platform/json_text.h"

namespace velmora::gateway {

namespace {

constexpr double kUnigramWeight = 1.0;
constexpr double kBigramWeight = 0.7;
constexpr double kTrigramWeight = 0.3;
// Each kind of feature has its own seed, so the word "cat" and the trigram "cat" are hashed as
// different features.
constexpr std::uint64_t kUnigramSeed = 1;
constexpr std::uint64_t kBigramSeed = 2;
constexpr std::uint64_t kTrigramSeed = 3;
constexpr std::uint64_t kEmptySeed = 4;
constexpr std::string_view kDefaultEmbeddingModel = "text-embedding-ada-002";

// One hash gives both parts: the remainder picks the bucket, the top bit the sign. With signs,
// different features that meet in a bucket can cancel as well as add up.
void addFeature(std::vector<double>& vector, std::string_view feature, std::uint64_t seed, double weight) {
  const std::uint64_t hash = companion::textHash(feature, seed);
  const double sign = (hash >> 63) != 0 ? -1.0 : 1.0;
  vector[hash % kEmbeddingDimensions] += sign * weight;
}

// Appends the vector as a JSON array; each number in its shortest form that
// reads back as the same float.
void appendNumbers(std::string& out, const std::vector<float>& vector) {
  out += '[';
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (i > 0) out += ',';
    platform::appendNumber(out, vector[i]);
  }
  out += ']';
}

}  // namespace

std::vector<float> offlineEmbedding(std::string_view text) {
  std::vector<double> vector(kEmbeddingDimensions, 0.0);
  const std::vector<std::string> tokens = companion::lowerWords(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    addFeature(vector, tokens[i], kUnigramSeed, kUnigramWeight);
    if (i + 1 < tokens.size()) addFeature(vector, tokens[i] + ' ' + tokens[i + 1], kBigramSeed, kBigramWeight);
    const std::string padded = '#' + tokens[i] + '#';
    // The # marks make word edges part of the trigrams: "#cat#" gives "#ca", "cat" and "at#". A
    // one-letter word still gives one, such as "#a#".
    for (std::size_t at = 0; at + 3 <= padded.size(); ++at) {
      addFeature(vector, std::string_view(padded).substr(at, 3), kTrigramSeed, kTrigramWeight);
    }
  }
  // Without this feature a text with no words would have norm 0, and the division below would give
  // NaN.
  if (tokens.empty()) addFeature(vector, "", kEmptySeed, 1.0);

  double squares = 0.0;
  for (const double value : vector) squares += value * value;
  const double norm = std::sqrt(squares);
  std::vector<float> result(kEmbeddingDimensions);
  for (std::size_t i = 0; i < kEmbeddingDimensions; ++i) result[i] = static_cast<float>(vector[i] / norm);
  return result;
}

void OfflineEmbeddingProvider::serve(ProviderRequest request, ProviderReply reply) {
  // parsed must stay alive until the answer is written, because body, texts and model are views
  // that depend on it.
  const auto parsed = JsonDocument::parse(request.body);
  if (const auto* refusal = std::get_if<std::string>(&parsed)) return reply(GatewayFailure::badRequest(*refusal));
  simdjson::dom::object body;
  if (std::get<JsonDocument>(parsed).root().get_object().get(body) != simdjson::SUCCESS) {
    return reply(GatewayFailure::badRequest("the body must be a JSON object"));
  }
  auto texts = embeddingTexts(body);
  if (auto* failure = std::get_if<GatewayFailure>(&texts)) return reply(std::move(*failure));

  std::string answer = "{\"object\":\"list\",\"data\":[";
  std::size_t tokens = 0;
  std::size_t index = 0;
  for (const std::string_view text : std::get<std::vector<std::string_view>>(texts)) {
    // Usage counts words as lowerWords splits them, the same split the vector is built from.
    tokens += companion::lowerWords(text).size();
    if (index > 0) answer += ',';
    answer += "{\"object\":\"embedding\",\"index\":" + std::to_string(index++) + ",\"embedding\":";
    appendNumbers(answer, offlineEmbedding(text));
    answer += '}';
  }
  std::string_view model;
  // A model that is absent or not a string is answered with the default name instead of a refusal.
  if (body.at_key("model").get(model) != simdjson::SUCCESS) model = kDefaultEmbeddingModel;
  answer += "],\"model\":";
  appendJsonString(answer, model);
  answer += ",\"usage\":{\"prompt_tokens\":" + std::to_string(tokens) + ",\"total_tokens\":" + std::to_string(tokens) + "}}";
  reply(jsonResponse(std::move(answer)));
}

}  // namespace velmora::gateway
