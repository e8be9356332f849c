#include "engine/reflection_step.h"

#include "engine/reflection_history.h"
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
  auto answered = [this, character = settings.agentName.get(), done = std::move(done)](std::string answer) {
    platform_.log.line(answer);
    // What the answer says is about the character left; the one now current
    // keeps its summaries, and its importance sum.
    if (askedForCharacterLeft(host_.settings(), platform_.log, character, "A reflection")) return;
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
  };
  host_.requestChat(std::move(prompt), settings.model.get(), 0.5, std::move(answered));
}

void ReflectionStep::applyReflection(const Answers& values) {
  // An answer that failed or left a value out keeps what was there: a
  // summary is not wiped and no date-only milestone line is added.
  ReflectionResult result;
  if (const std::string* agent = usable(values[0])) result.agentSummary = *agent;
  if (const std::string* user = usable(values[1])) result.userSummary = *user;
  if (const std::string* event = usable(values[2])) {
    result.milestoneLine = "\nDate: " + dateText(platform_.clock) + " " + *event;
  }
  // The summaries, the milestone and the history's record move together.
  auto applied = engine::applyReflection(platform_.prefs, host_.settings().reflectionsKey(), result,
                                         services::referenceSeconds(platform_.clock.now()));
  if (!applied) {
    platform_.log.line("Error storing the reflection: " + applied.error().description);
  } else if (!applied.value()) {
    platform_.log.line("The reflection history cannot be read; this reflection is not recorded in it");
  }
}

}  // namespace velmora::engine
