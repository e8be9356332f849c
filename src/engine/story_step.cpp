/*
 * Chooses and delivers the opening that the character speaks first. speakFirst picks one of three
 * paths; each builds a prompt, sends it through the host and hands the result to the completion.
 * Both greetings share greetingAnswer and deliverGreeting, while a drama answer goes through
 * handleDrama, which falls back to greetAgain when no episode comes out. An answer that arrives
 * after a character switch is dropped, and a delivered opening adds one to the conversation count.
 */
#include "engine/story_step.h"

#include "engine/response_text.h"
#include "engine/story_prompts.h"
#include "engine/text_lines.h"

namespace velmora::engine {
namespace {

// Story lines a drama episode continues from.
constexpr int USE_LAST_STORYLINES_FOR_DRAMA = 6;

}  // namespace

StoryStep::StoryStep(StepHost& host, const platform::Platform& platform, store::MessageStore& messageStore,
                     MemoryArchive& archive)
    : host_(host), platform_(platform), messageStore_(messageStore), archive_(archive) {}

void StoryStep::speakFirst(int limit, ReplyCompletion completion) {
  const AgentSettings& settings = host_.settings();
  const std::string key = settings.messagesKey();
  // Only the presence of a stored conversation counts, in whatever form; a
  // store that cannot be read says nothing either way and gets the returning
  // greeting, which writes nothing the first greeting would not.
  auto stored = platform_.prefs.read(key);
  if (!stored) platform_.log.line("Error: " + stored.error().description);
  if (stored && !stored.value()) {
    platform_.log.line("No messages data found for key: " + key);
    greetFirstTime(limit, std::move(completion));
    return;
  }
  const double draw = platform_.random.uniform01();
  // The comparison is strict: at a probability of 0.3, a draw of 0.25 plays a drama if both
  // settings permit, while a draw of 0.3 gives the greeting.
  if (!settings.allowNSFW.get() && settings.allowStory.get() && draw < settings.VelmoraStoryProb.get()) {
    playDrama(limit, std::move(completion));
  } else {
    greetAgain(limit, std::move(completion));
  }
}

void StoryStep::greetFirstTime(int limit, ReplyCompletion completion) {
  const AgentSettings& settings = host_.settings();
  std::string prompt = firstGreetingPrompt(settings.persona(), limit);
  platform_.log.line(prompt);
  host_.showStatus("Thinking...may take some time");
  const bool sent = host_.requestChat(std::move(prompt), settings.model.get(), settings.modelTemperature.get(),
                                      greetingAnswer(completion));
  // False means the host will not run the completion, so the empty reply is given here; without it
  // the caller would hear nothing. This is why greetingAnswer gets a copy of the completion.
  if (!sent) completion({});
}

void StoryStep::greetAgain(int limit, ReplyCompletion completion) {
  const AgentSettings& settings = host_.settings();
  platform_.log.line(">>>>>>>>>No drama<<<<<<<<<<<<");
  host_.showStatus(host_.weightedStatusText(AgentStatus::think));
  const std::string memories = joinLines(archive_.recentMemories(settings.memoriesKey(), 3));
  // False keeps the newest message in: unlike in a reply prompt, no current user message is quoted
  // separately.
  const std::string chatLines = messageStore_.recentChatText(4, false);
  platform_.log.line(chatLines);
  std::string prompt =
      returningGreetingPrompt(settings.persona(), memories, chatLines, dateText(platform_.clock), limit);
  logPrompt(platform_.log, prompt);
  const bool sent = host_.requestChat(std::move(prompt), settings.model.get(), settings.modelTemperature.get(),
                                      greetingAnswer(completion));
  if (!sent) completion({});
}

StepHost::ChatCompletion StoryStep::greetingAnswer(ReplyCompletion completion) {
  // The name is captured while the request is being built, so the check on arrival compares the
  // character asked with the one current by then.
  return [this, completion = std::move(completion), character = host_.settings().agentName.get()](std::string answer) {
    if (askedForCharacterLeft(host_.settings(), platform_.log, character, "A greeting")) return completion({});
    deliverGreeting(std::move(answer), completion);
  };
}

void StoryStep::deliverGreeting(std::string answer, const ReplyCompletion& completion) {
  const AgentSettings& settings = host_.settings();
  std::string cleaned = cleanResponse(answer, settings.agentName.get(), platform_.log);
  if (cleaned.empty()) return completion({});
  // Counted only after the empty check, so a failed greeting does not bring the next summary
  // closer.
  settings.currentConverstaionCount.update([](std::int64_t replies) { return replies + 1; });
  host_.showStatus(host_.weightedStatusText(AgentStatus::speak));
  completion(std::move(cleaned));
}

void StoryStep::playDrama(int limit, ReplyCompletion completion) {
  const AgentSettings& settings = host_.settings();
  platform_.log.line(">>>>>>>>>Have drama<<<<<<<<<<<<");
  host_.showStatus("Many things happened while you were away...");
  const std::string memories = joinLines(archive_.recentMemories(settings.memoriesKey(), 3));
  // This counts text lines, not episodes, so an episode containing line breaks takes up more than
  // one of the six.
  const std::string pastStory = lastLines(settings.fullStory.get(), USE_LAST_STORYLINES_FOR_DRAMA);
  std::string prompt = dramaPrompt(settings.persona(), pastStory, memories, settings.VelmoraStoryTheme.get(), limit);
  platform_.log.line(prompt);
  // The prompt is copied, not moved, since the lambda captures it too and the arguments are
  // evaluated in no fixed order.
  const bool sent =
      host_.requestChat(prompt, settings.model.get(), 0.1,
                        [this, prompt, limit, completion, character = settings.agentName.get()](std::string answer) {
                          if (askedForCharacterLeft(host_.settings(), platform_.log, character, "A story episode")) {
                            return completion({});
                          }
                          handleDrama(std::move(answer), prompt, limit, completion);
                        });
  if (!sent) completion({});
}

void StoryStep::handleDrama(std::string answer, const std::string& prompt, int limit,
                            const ReplyCompletion& completion) {
  // Must come before parsing: a "</s>" after the closing brace would make the answer invalid JSON
  // and lose the episode.
  answer = removeAll(answer, "</s>");
  host_.showStatus(host_.weightedStatusText(AgentStatus::think));
  std::string episode;
  if (const std::optional<Answers> values = parseAnswers(answer, platform_.log); !values) {
    platform_.log.line("Failed to extract values from JSON.");
  } else {
    platform_.log.line("agentThinking: " + (*values)[0].value_or(""));
    platform_.log.line("agentPlanning: " + (*values)[1].value_or(""));
    platform_.log.line("agentDrama: " + (*values)[2].value_or(""));
    episode = (*values)[2].value_or("");
  }
  episode = trimWhitespace(episode);
  platform_.log.line(prompt);
  platform_.log.line("Drama: " + episode);

  const AgentSettings& settings = host_.settings();
  std::string cleaned = cleanResponse(episode, settings.agentName.get(), platform_.log);
  // Empty covers a failed request, text that is not JSON, a missing answer3 and an episode that
  // cleans to nothing. greetAgain then sends a second request with the same limit and takes over
  // the completion.
  if (cleaned.empty()) {
    // Nothing happened after all: no empty story line, no empty narration.
    greetAgain(limit, completion);
    return;
  }
  // parseMilestones reads this format back: it needs "Date: " at the start of the line and the
  // date ahead of the text. The episode is stored uncleaned; only the narration handed on is
  // cleaned.
  const std::string line = "\nDate: " + dateText(platform_.clock) + " " + episode;
  settings.fullStory.update([&line](std::string story) { return story + line; });
  settings.currentConverstaionCount.update([](std::int64_t replies) { return replies + 1; });
  host_.showStatus(host_.weightedStatusText(AgentStatus::speak));
  completion(std::string(kNarrationPrefix) + cleaned);
}

}  // namespace velmora::engine
