#include "gateway/json_body.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "platform/json_text.h"

namespace velmora::gateway {

namespace {

// Readers a thread keeps between documents; more than one document of a
// thread is rarely alive at once.
constexpr std::size_t kKeptReaders = 2;

std::vector<std::unique_ptr<simdjson::dom::parser>>& keptReaders() {
  thread_local std::vector<std::unique_ptr<simdjson::dom::parser>> readers;
  return readers;
}

simdjson::dom::parser* takeReader() {
  auto& kept = keptReaders();
  if (kept.empty()) return new simdjson::dom::parser();
  simdjson::dom::parser* reader = kept.back().release();
  kept.pop_back();
  return reader;
}

}  // namespace

void JsonDocument::KeepReader::operator()(simdjson::dom::parser* reader) const {
  std::unique_ptr<simdjson::dom::parser> owned(reader);
  auto& kept = keptReaders();
  if (owned->capacity() <= kKeptReaderText && kept.size() < kKeptReaders) kept.push_back(std::move(owned));
}

std::variant<JsonDocument, std::string> JsonDocument::parse(std::string_view text) {
  JsonDocument document;
  document.parser_.reset(takeReader());
  // A kept reader grows to the largest text it has read and stays that size:
  // re-sizing it to every text would re-make its buffers each time.
  simdjson::dom::parser& reader = *document.parser_;
  if (reader.max_depth() != kMaxJsonDepth || reader.capacity() < text.size()) {
    if (reader.allocate(std::max(text.size(), reader.capacity()), kMaxJsonDepth) != simdjson::SUCCESS) {
      return std::string("the JSON text is too large");
    }
  }
  simdjson::dom::element root;
  const simdjson::error_code error = document.parser_->parse(text.data(), text.size()).get(root);
  if (error == simdjson::DEPTH_ERROR) {
    return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  }
  if (error != simdjson::SUCCESS) return std::string("not valid JSON: ") + simdjson::error_message(error);
  return document;
}

// The reader keeps the document it parsed last, which is this one's.
simdjson::dom::element JsonDocument::root() const { return parser_->doc.root(); }

void appendJsonValue(std::string& out, simdjson::dom::element value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::OBJECT: {
      const simdjson::dom::object fields(value);
      out += '{';
      bool first = true;
      for (const auto field : fields) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, field.key);
        out += ':';
        appendJsonValue(out, field.value);  // as deep as the document, which is at most kMaxJsonDepth
      }
      out += '}';
      return;
    }
    case element_type::ARRAY: {
      const simdjson::dom::array items(value);
      out += '[';
      bool first = true;
      for (const auto item : items) {
        if (!first) out += ',';
        first = false;
        appendJsonValue(out, item);
      }
      out += ']';
      return;
    }
    case element_type::STRING:
      return appendJsonString(out, std::string_view(value));
    case element_type::INT64:
      return platform::appendNumber(out, std::int64_t(value));
    case element_type::UINT64:
      return platform::appendNumber(out, std::uint64_t(value));
    case element_type::BOOL:
      out += bool(value) ? "true" : "false";
      return;
    case element_type::NULL_VALUE:
      out += "null";
      return;
    case element_type::DOUBLE:
      // simdjson's own shortest form, so a number goes on as it has always been written.
      out += simdjson::to_string(value);
      return;
  }
}

}  // namespace velmora::gateway
