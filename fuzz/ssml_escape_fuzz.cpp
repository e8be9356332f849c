// SSML escaping on any text: nothing that could open or close markup or an
// attribute is left, and every "&" starts one of the five entities.
#include "fuzz/fuzz_check.h"
#include "gateway/speech_params.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string escaped = gateway::xmlEscaped(fuzz::asText(data, size));
  FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos, "no markup character is left");
  for (std::size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at + 1)) {
    const std::string_view rest = std::string_view(escaped).substr(at);
    const bool entity = rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                        rest.starts_with("&quot;") || rest.starts_with("&apos;");
    FUZZ_CHECK(entity, "every & starts an entity");
  }
  return 0;
}
