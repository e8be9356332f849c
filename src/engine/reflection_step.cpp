#include "engine/reflection_step.h"

#include "engine/reflection_prompts.h"
#include "engine/response_text.h"
#include "engine/text_lines.h"

namespace velmora::engine {
namespace {

// Story lines the reflection sees.
constexpr int USE_LAST_STORYLINES_FOR_IMPRESSION = 1;

// A value worth writing: present and not blank.
const std::string* usable(const std::optional<std::string>& value) {
  return value && !trimWhitespace(*value).empty() ? &*value : nullptr;
}

}  // namespace

ReflectionStep::ReflectionStep(StepHost& host, const platform::Platform& platform, MemoryArchive& archive)
    : host_(host), platform_(platform), archive_(archive) {}

void ReflectionStep::reflect(std::function<void()> completion) {
  platform_.log.line(">>>>>Start to summary characteristic...");
  composeReflection([this, completion = std::move(completion)] {
    const AgentSettings& settings = host_.settings();
    platform_.log.line("Agent Summary: " + settings.agentSummary.get() + "\n User Summary: " +
                       settings.userSummary.get() + "\n Story Milestone: " + settings.storyMilestone.get());
    completion();
  });
}

void ReflectionStep::composeReflection(std::function<void()> done) {
  const AgentSettings& settings = host_.settings();
  const std::string conversations = joinLines(archive_.recentMemories(settings.memoriesKey(), 20));
  const std::string lastStoryLine = lastLines(settings.fullStory.get(), USE_LAST_STORYLINES_FOR_IMPRESSION);
  std::string prompt = reflectionPrompt(settings.agentName.get(), settings.userName.get(),
                                        languageName(settings.language.get()), lastStoryLine, conversations);
  platform_.log.line(prompt);
  host_.requestChat(std::move(prompt), settings.model.get(), 0.5, [this, done = std::move(done)](std::string answer) {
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

void ReflectionStep::applyReflection(const Answers& values) {
  // An answer that failed or left a value out keeps what was there: a
  // summary is not wiped and no date-only milestone line is added.
  const AgentSettings& settings = host_.settings();
  if (const std::string* agent = usable(values[0])) settings.agentSummary.set(*agent);
  if (const std::string* user = usable(values[1])) settings.userSummary.set(*user);
  if (const std::string* event = usable(values[2])) {
    const std::string line = "\nDate: " + dateText(platform_.clock) + " " + *event;
    settings.storyMilestone.update([&line](std::string milestones) { return milestones + line; });
  }
}

}  // namespace velmora::engine
