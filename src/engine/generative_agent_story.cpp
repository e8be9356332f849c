// Openings the character speaks first with, and the story line they grow.
#include "engine/generative_agent.h"
#include "engine/response_text.h"
#include "engine/story_prompts.h"
#include "engine/text_lines.h"

namespace velmora::engine {

// Picks one of three openings for a turn with empty input: a first greeting when nothing is
// stored, otherwise drama or a returning greeting. Each branch hands `completion` on to exactly
// one of them, which must end the turn with it.
void GenerativeAgent::speakFirst(int limit, ReplyCompletion completion) {
  const std::string key = messagesKey();
  // Only the presence of a stored conversation counts, in whatever form; a
  // store that cannot be read says nothing either way and gets the returning
  // greeting, which writes nothing the first greeting would not.
  auto stored = platform_.prefs.read(key);
  if (!stored) platform_.log.line("Error: " + stored.error().description);
  // Two layers are tested: the read succeeded, and it found no value. A failed read skips this
  // branch.
  if (stored && !stored.value()) {
    platform_.log.line("No messages data found for key: " + key);
    greetFirstTime(limit, std::move(completion));
    return;
  }
  const double draw = platform_.random.uniform01();
  // The comparison is strict and the draw lies in [0, 1), so a probability of 0 never plays drama
  // and 1 does whenever both settings permit. At 0.3, a draw of 0.29 plays it and 0.3 does not.
  if (!allowNSFW.get() && allowStory.get() && draw < VelmoraStoryProb.get()) {
    playDrama(limit, std::move(completion));
  } else {
    greetAgain(limit, std::move(completion));
  }
}

void GenerativeAgent::greetFirstTime(int limit, ReplyCompletion completion) {
  std::string prompt = firstGreetingPrompt(persona(), limit);
  platform_.log.line(prompt);
  statusText.set("Thinking...may take some time");
  const bool sent = requestChat(std::move(prompt), model.get(), modelTemperature.get(),
                                [this, completion](std::string answer) {
                                  deliverGreeting(std::move(answer), completion);
                                });
  // A request stopped by the own-key rule never calls its callback, so the turn has to be ended
  // here; the empty text makes respond report a failure and restore the resting status.
  if (!sent) completion({});
}

void GenerativeAgent::greetAgain(int limit, ReplyCompletion completion) {
  platform_.log.line(">>>>>>>>>No drama<<<<<<<<<<<<");
  statusText.set(weightedStatusText(Status::think));
  const std::string memories = joinLines(memoryStream.archive().recentMemories(memoriesKey(), 3));
  // Passes false where composeReply passes true: the user has said nothing this turn, so there is
  // no current message for the prompt to quote separately.
  const std::string chatLines = messageStore.recentChatText(4, false);
  platform_.log.line(chatLines);
  std::string prompt = returningGreetingPrompt(persona(), memories, chatLines, dateText(), limit);
  logPrompt(prompt);
  const bool sent = requestChat(std::move(prompt), model.get(), modelTemperature.get(),
                                [this, completion](std::string answer) {
                                  deliverGreeting(std::move(answer), completion);
                                });
  if (!sent) completion({});
}

// Shared ending of both greetings. Unlike handleReply it starts neither a summary nor a mood
// request, but the greeting still counts, so it brings the next summary closer.
void GenerativeAgent::deliverGreeting(std::string answer, const ReplyCompletion& completion) {
  std::string cleaned = cleanResponse(answer);
  if (cleaned.empty()) return completion({});
  currentConverstaionCount.update([](std::int64_t replies) { return replies + 1; });
  statusText.set(weightedStatusText(Status::speak));
  completion(std::move(cleaned));
}

void GenerativeAgent::playDrama(int limit, ReplyCompletion completion) {
  platform_.log.line(">>>>>>>>>Have drama<<<<<<<<<<<<");
  statusText.set("Many things happened while you were away...");
  const std::string memories = joinLines(memoryStream.archive().recentMemories(memoriesKey(), 3));
  const std::string pastStory = lastLines(fullStory.get(), USE_LAST_STORYLINES_FOR_DRAMA);
  std::string prompt = dramaPrompt(persona(), pastStory, memories, VelmoraStoryTheme.get(), limit);
  platform_.log.line(prompt);
  // The prompt is copied into the request and the callback, not moved, because handleDrama logs it
  // again beside the episode.
  const bool sent = requestChat(prompt, model.get(), 0.1, [this, prompt, limit, completion](std::string answer) {
    handleDrama(std::move(answer), prompt, limit, completion);
  });
  if (!sent) completion({});
}

// Takes the third parsed value as the episode. An unparsable answer, a missing value and a blank
// one all leave it empty and lead to the fallback below.
void GenerativeAgent::handleDrama(std::string answer, const std::string& prompt, int limit,
                                  const ReplyCompletion& completion) {
  answer = removeAll(answer, "</s>");
  statusText.set(weightedStatusText(Status::think));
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

  std::string cleaned = cleanResponse(episode);
  if (cleaned.empty()) {
    // Nothing happened after all: no empty story line, no empty narration.
    greetAgain(limit, completion);
    return;
  }
  // The story keeps the trimmed episode, while the reader gets the cleaned one. The leading
  // newline starts a new line, which matters because playDrama reads the story back by its last
  // lines.
  const std::string line = "\nDate: " + dateText() + " " + episode;
  fullStory.update([&line](std::string story) { return story + line; });
  currentConverstaionCount.update([](std::int64_t replies) { return replies + 1; });
  statusText.set(weightedStatusText(Status::speak));
  // The prefix goes on after cleaning and the empty check, so both judge the episode's text alone.
  completion(std::string(kNarrationPrefix) + cleaned);
}

std::vector<StoryMilestone> GenerativeAgent::parseMilestones(std::string_view text) const {
  // The qualifier is needed: the bare name would find this member before the free function.
  return engine::parseMilestones(text, platform_.random);
}

}  // namespace velmora::engine
