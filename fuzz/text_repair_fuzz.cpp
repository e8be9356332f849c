// UTF-8 repair and the user-perceived characters on any bytes: repair gives
// valid text, leaves valid text alone and is idempotent; character splitting
// of repaired text joins back to it.
#include "fuzz/fuzz_check.h"
#include "platform/text.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  const std::string repaired = platform::text::repairUtf8(bytes);
  FUZZ_CHECK(platform::text::isValidUtf8(repaired), "repaired text is UTF-8");
  FUZZ_CHECK(platform::text::isValidUtf8(bytes) == (repaired == bytes), "only invalid text changes");
  FUZZ_CHECK(platform::text::repairUtf8(repaired) == repaired, "repair is idempotent");
  FUZZ_CHECK(platform::text::fromCodePoints(platform::text::toCodePoints(bytes)) == repaired,
             "repair agrees with decoding to code points");

  std::string joined;
  for (const std::string& character : platform::text::characters(repaired)) joined += character;
  FUZZ_CHECK(joined == repaired, "the characters join back to the text");
  return 0;
}
