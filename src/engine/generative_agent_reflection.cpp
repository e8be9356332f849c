// Reflection: the character's picture of itself and of the user evolves, and
// the story gains a dated milestone.
#include "engine/generative_agent.h"
#include "engine/reflection_prompts.h"
#include "engine/response_text.h"
#include "engine/text_lines.h"

namespace velmora::engine {
namespace {

// A value worth writing: present and not blank.
const std::string* usable(const std::optional<std::string>& value) {
  return value && !trimWhitespace(*value).empty() ? &*value : nullptr;
}

}  // namespace

void GenerativeAgent::reflect(std::function<void()> completion) {
  platform_.log.line(">>>>>Start to summary characteristic...");
  composeReflection([this, completion = std::move(completion)] {
    platform_.log.line("Agent Summary: " + agentSummary.get() + "\n User Summary: " + userSummary.get() +
                       "\n Story Milestone: " + storyMilestone.get());
    completion();
  });
}

void GenerativeAgent::composeReflection(std::function<void()> done) {
  const std::string conversations = joinLines(memoryStream.archive().recentMemories(memoriesKey(), 20));
  const std::string lastStoryLine = lastLines(fullStory.get(), USE_LAST_STORYLINES_FOR_IMPRESSION);
  std::string prompt =
      reflectionPrompt(agentName.get(), userName.get(), languageName(language.get()), lastStoryLine, conversations);
  platform_.log.line(prompt);
  requestChat(std::move(prompt), model.get(), 0.5, [this, done = std::move(done)](std::string answer) {
    platform_.log.line(answer);
    Answers values;
    if (std::optional<Answers> parsed = parseAnswers(answer, platform_.log); !parsed) {
      platform_.log.line("Failed to extract values from JSON.");
    } else {
      values = *parsed;
      platform_.log.line("agentCharacteristic: " + values[0].value_or(""));
      platform_.log.line("userCharacteristic: " + values[1].value_or(""));
      platform_.log.line("storyMilestone: " + values[2].value_or(""));
    }
    applyReflection(values);
    done();
  });
}

void GenerativeAgent::applyReflection(const Answers& values) {
  // An answer that failed or left a value out keeps what was there: a
  // summary is not wiped and no date-only milestone line is added.
  if (const std::string* agent = usable(values[0])) agentSummary.set(*agent);
  if (const std::string* user = usable(values[1])) userSummary.set(*user);
  if (const std::string* event = usable(values[2])) {
    const std::string line = "\nDate: " + dateText() + " " + *event;
    storyMilestone.update([&line](std::string milestones) { return milestones + line; });
  }
}

}  // namespace velmora::engine
