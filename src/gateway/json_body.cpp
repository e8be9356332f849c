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

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain);
  out += '"';
}

void appendJsonValue(std::string& out, simdjson::dom::element value) { out += simdjson::to_string(value); }

}  // namespace velmora::gateway
