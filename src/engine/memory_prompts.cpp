/*
 * Builds the prompt that asks for a memory's rating and turns the model's free-form answer into an
 * importance, falling back to a fixed value when no number can be read.
 */
#include "engine/memory_prompts.h"

#include <charconv>
#include <cstdint>

#include "engine/prompt_texts.h"
#include "engine/text_lines.h"
#include "platform/text.h"

namespace velmora::engine {

namespace texts = prompt_texts;

std::string importancePrompt(std::string_view memoryText) {
  return std::string(texts::kImportanceOpen) +
         " (e.g., say hello or a normal question) and 10 very unique information (e.g., a break up, cat died, "
         "college acceptance), rate the information importance of the following piece of memory. Respond with a "
         "single integer." +
         std::string(texts::kImportanceMemory) + std::string(memoryText) + std::string(texts::kImportanceRating);
}

float importanceFromRating(std::string_view answer) {
  static const auto leadingNumber = platform::text::Regex::compile(R"(^\D*(\d+))");
  if (!leadingNumber) return kUnratedImportance;
  const std::string cleaned = removeAll(answer, "</s>");
  const auto match = leadingNumber.value().findFirst(cleaned);
  // An answer without digits ends here.
  if (!match || match->groups.size() < 2 || !match->groups[1]) return kUnratedImportance;
  const std::string& digits = *match->groups[1];
  std::int64_t rating = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rating);
  // A number beyond 64 bits sets error, and the end check refuses a run that was read only in
  // part.
  if (error != std::errc() || end != digits.data() + digits.size()) return kUnratedImportance;
  // A rating of 7 gives 0.7 × 0.15 = 0.105; a minus sign is skipped as a non-digit.
  return static_cast<float>(rating) / 10.0f * kImportanceWeight;
}

}  // namespace velmora::engine
