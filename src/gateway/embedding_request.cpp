/*
 * Reads "input" from an embeddings body in two ways. checkEmbeddingInputs bounds just the item
 * count and lets other shapes through, while embeddingTexts demands texts and hands back views
 * into the parsed document.
 */
#include "gateway/embedding_request.h"

#include <string>

#include <simdjson.h>

namespace velmora::gateway {

namespace {

GatewayFailure tooManyInputs() {
  return GatewayFailure::badRequest("\"input\" may hold at most " + std::to_string(kMaxEmbeddingInputs) + " items");
}

}  // namespace

std::optional<GatewayFailure> checkEmbeddingInputs(const simdjson::dom::object& body) {
  simdjson::dom::array items;
  // A missing "input" and one that is not a list both end here, because simdjson carries the first
  // error along the chain.
  if (body.at_key("input").get_array().get(items) != simdjson::SUCCESS) return std::nullopt;
  // A list of token numbers is one input; a list of texts or token lists is one per item.
  if (items.size() > 0 && items.at(0).is_number()) return std::nullopt;
  // 256 items pass and 257 are refused.
  if (items.size() > kMaxEmbeddingInputs) return tooManyInputs();
  return std::nullopt;
}

std::variant<std::vector<std::string_view>, GatewayFailure> embeddingTexts(const simdjson::dom::object& body) {
  const GatewayFailure notTexts = GatewayFailure::badRequest("\"input\" must be a text or a list of texts");
  simdjson::dom::element input;
  if (body.at_key("input").get(input) != simdjson::SUCCESS) return notTexts;
  std::string_view text;
  // A single text becomes a list of one, even when it is empty.
  if (input.get_string().get(text) == simdjson::SUCCESS) return std::vector<std::string_view>{text};
  simdjson::dom::array items;
  if (input.get_array().get(items) != simdjson::SUCCESS || items.size() == 0) return notTexts;
  if (items.size() > kMaxEmbeddingInputs) return tooManyInputs();
  std::vector<std::string_view> texts;
  texts.reserve(items.size());
  for (const simdjson::dom::element item : items) {
    // One item that is not a text refuses the whole list, so [1, 2] fails here although
    // checkEmbeddingInputs passes it.
    if (item.get_string().get(text) != simdjson::SUCCESS) return notTexts;
    texts.push_back(text);
  }
  return texts;
}

}  // namespace velmora::gateway
