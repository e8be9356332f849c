// The stored conversation's decoder on any bytes: it fails cleanly, or what
// it decodes encodes to a document that decodes to the same messages, and
// merging a list with itself changes nothing.
#include "fuzz/fuzz_check.h"
#include "platform/text.h"
#include "store/message_json.h"
#include "store/message_merge.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  auto decoded = store::decodeMessages(bytes);
  if (!decoded) return 0;
  const std::vector<store::Message>& messages = decoded.value();

  const std::string encoded = store::encodeMessages(messages);
  FUZZ_CHECK(platform::text::isValidUtf8(encoded), "an encoded conversation is UTF-8");
  auto again = store::decodeMessages(encoded);
  FUZZ_CHECK(again.ok(), "an encoded conversation decodes");
  FUZZ_CHECK(again.value().size() == messages.size(), "decoding keeps every message");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    FUZZ_CHECK(store::sameMessage(again.value()[i], messages[i]), "a round trip keeps every field");
  }
  const auto merged = store::mergeMessages(messages, messages, again.value());
  FUZZ_CHECK(merged.size() == messages.size(), "merging unchanged lists keeps the list");
  return 0;
}
