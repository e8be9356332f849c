#include "gateway/json_body.h"

#include <array>
#include <utility>

namespace velmora::gateway {

std::variant<JsonDocument, std::string> JsonDocument::parse(std::string_view text) {
  JsonDocument document;
  document.parser_ = std::make_unique<simdjson::dom::parser>();
  if (document.parser_->allocate(text.size(), kMaxJsonDepth) != simdjson::SUCCESS) {
    return std::string("the JSON text is too large");
  }
  const simdjson::error_code error = document.parser_->parse(text.data(), text.size()).get(document.root_);
  if (error == simdjson::DEPTH_ERROR) {
    return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  }
  if (error != simdjson::SUCCESS) return std::string("not valid JSON: ") + simdjson::error_message(error);
  return document;
}

void appendJsonValue(std::string& out, simdjson::dom::element value) { out += simdjson::to_string(value); }

}  // namespace velmora::gateway
