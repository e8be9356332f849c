// The "input" of an embeddings request and its bounds.
//
// "input" is one text or a list of texts (or, for upstreams that take them,
// token lists); every item costs a vector of 1536 numbers in the answer, so
// a request may carry at most kMaxEmbeddingInputs items. The app sends one.
// Pure functions; any thread. simdjson is only declared here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "gateway/gateway_failure.h"

namespace simdjson::dom {
class object;
}  // namespace simdjson::dom

namespace velmora::gateway {

inline constexpr std::size_t kMaxEmbeddingInputs = 256;

// A 400 when "input" holds more than kMaxEmbeddingInputs items; nullopt
// otherwise (what the items are is the upstream's to judge).
std::optional<GatewayFailure> checkEmbeddingInputs(const simdjson::dom::object& body);

// The texts of "input": one text, or a non-empty list of at most
// kMaxEmbeddingInputs texts; a 400 for anything else. The views point into
// the body's document.
std::variant<std::vector<std::string_view>, GatewayFailure> embeddingTexts(const simdjson::dom::object& body);

}  // namespace velmora::gateway
