// JSON bodies at the gateway: reading with a bounded nesting depth and
// writing the few forms the gateway builds itself.
//
// Every JSON text a peer sends (a request body, an upstream answer) is read
// through JsonDocument, which refuses a text nested deeper than kMaxJsonDepth
// before anything walks it; the reader itself (simdjson) works iteratively,
// so no text can exhaust a thread's stack. Plain values; any thread.
//
// simdjson is only declared here: a source that walks the elements includes
// <simdjson.h> itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json_text.h"

namespace simdjson::dom {
class element;
class parser;
}  // namespace simdjson::dom

namespace velmora::gateway {

// Arrays and objects inside one another; the app's own bodies nest four deep.
inline constexpr std::size_t kMaxJsonDepth = 64;

// A parsed JSON text. Elements handed out point into the document and live
// as long as it does. Move-only.
//
// A document holds a reader of its own while it lives. Readers of texts up
// to kKeptReaderText are kept per thread for the next document (a reader's
// buffers take about 15 bytes per byte of text, and making them anew cost
// several allocations per text); a document may still end on another thread
// than the one that parsed it, and its reader is then kept there.
class JsonDocument {
 public:
  // The document, or why the text was refused ("not valid JSON", "nested
  // deeper than 64 levels"). Invalid UTF-8 inside strings is refused too.
  static std::variant<JsonDocument, std::string> parse(std::string_view text);

  simdjson::dom::element root() const;

 private:
  // Gives the reader back to the ending thread's spares, or frees it.
  struct KeepReader {
    void operator()(simdjson::dom::parser* reader) const;
  };

  JsonDocument() = default;
  std::unique_ptr<simdjson::dom::parser, KeepReader> parser_;
};

// The largest text whose reader is kept for reuse.
inline constexpr std::size_t kKeptReaderText = std::size_t{64} << 10;

using platform::appendJsonString;

// Appends the compact JSON text of `value`: strings escaped as
// appendJsonString does, numbers as they were read (integers in decimal,
// others in simdjson's shortest form).
void appendJsonValue(std::string& out, simdjson::dom::element value);

}  // namespace velmora::gateway
