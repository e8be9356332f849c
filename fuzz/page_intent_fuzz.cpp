// The page-intent reader on any text a page's WebSocket may carry: it never
// crashes, whatever the nesting; a text nested past the bound is refused; a
// refusal says why; an intent has a name, and its arguments are a JSON
// object that reads back within the bound.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "platform/bounded_json.h"
#include "server/page_intents.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const auto parsed = server::parsePageIntent(text);
  if (const auto* refusal = std::get_if<server::IntentRefusal>(&parsed)) {
    FUZZ_CHECK(!refusal->message.empty(), "a refusal says why");
    return 0;
  }
  FUZZ_CHECK(platform::nestsAtMost(text, platform::kMaxJsonDepth), "only texts within the depth are taken");
  const auto& intent = std::get<server::PageIntent>(parsed);
  FUZZ_CHECK(!intent.name.empty(), "an intent has a name");
  const auto arguments = platform::parseBoundedJson(intent.arguments);
  FUZZ_CHECK(arguments && arguments.value().is_object(), "an intent's arguments are a JSON object");
  return 0;
}
