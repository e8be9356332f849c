// The chat and embedding answer decoders on any bytes (the first byte picks
// which): they fail cleanly or decode; a decoded text is UTF-8.
#include "fuzz/fuzz_check.h"
#include "platform/text.h"
#include "services/gpt_response.h"
#include "services/openai_embedding_api.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body = fuzz::asText(data + 1, size - 1);
  if (data[0] & 1) {
    auto chat = services::decodeGPTResponse(body);
    if (chat && chat.value().choices) {
      for (const auto& choice : *chat.value().choices) {
        FUZZ_CHECK(platform::text::isValidUtf8(choice.message.content), "a decoded reply is UTF-8");
      }
    }
  } else {
    auto embedding = services::decodeEmbeddingResponse(body);
    (void)embedding;
  }
  return 0;
}
