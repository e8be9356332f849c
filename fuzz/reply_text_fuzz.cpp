// What the engine does with a model's answer, on any text: reply cleaning,
// the three-answer JSON, the importance rating and the milestone lines.
// Valid UTF-8 in gives valid UTF-8 out.
#include "engine/memory_prompts.h"
#include "engine/response_text.h"
#include "engine/story_milestone.h"
#include "fuzz/fuzz_check.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/text.h"

using namespace velmora;

namespace {

class NoLog final : public platform::Log {
 public:
  void line(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::text::setLocalTimeZone("UTC");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const bool valid = platform::text::isValidUtf8(text);
  NoLog log;

  const std::string cleaned = engine::cleanResponse(text, "Velmora", log);
  FUZZ_CHECK(!valid || platform::text::isValidUtf8(cleaned), "cleaning keeps text UTF-8");
  FUZZ_CHECK(cleaned.size() <= text.size(), "cleaning only removes");

  if (auto answers = engine::parseAnswers(text, log)) {
    for (const auto& answer : *answers) {
      FUZZ_CHECK(!answer || platform::text::isValidUtf8(*answer), "a parsed answer is UTF-8");
    }
  }

  const float importance = engine::importanceFromRating(text);
  FUZZ_CHECK(importance == importance, "a rating is a number");

  auto random = platform::makeSeededRandom(1);
  for (const engine::StoryMilestone& milestone : engine::parseMilestones(text, *random)) {
    FUZZ_CHECK(!valid || platform::text::isValidUtf8(milestone.storyText), "a milestone's story is UTF-8");
  }
  return 0;
}
