/*
 * Checks that prompts built by the engine's own functions can be read back into their parts, and
 * that offlineCompanionAnswer() answers each kind in the form the engine can use. The helpers
 * build prompts from shared sample values. The first tests look at what readEnginePrompt() finds
 * in them, and the later ones only at the answer, often by passing it to engine functions such as
 * cleanResponse() and parseAnswers(). Since the prompts are not copied here, a change of wording
 * in the engine that the reader does not follow fails these tests. The last test sends a prompt
 * through OfflineChatProvider.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/memory_prompts.h"
#include "engine/reflection_prompts.h"
#include "engine/reply_prompts.h"
#include "engine/response_text.h"
#include "engine/story_prompts.h"
#include "engine/summary_prompts.h"
#include "gateway/companion_text.h"
#include "gateway/engine_prompt.h"
#include "gateway/offline_chat_provider.h"
#include "gateway/offline_companion.h"
#include "platform/text.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;

// Later tests look for the names and for "chemistry" from these samples in the answers, so a
// change of wording here has to be carried over to those checks.
constexpr const char* kMemory = "Date: Jan 5, 2024 at 3:04:05 PM, Sam told Velmora about his chemistry exam.";
constexpr const char* kChatLines =
    "Sam: I have a chemistry exam tomorrow\nVelmora: (smiles) \"You will do great.\"\nSam: I hope so";

// The values are given by position, so they must follow the order in which Persona takes them.
engine::Persona persona(bool allowNsfw = false) {
  return engine::Persona{"Velmora",
                         "Cheerful, adorable, full of vitality.",
                         "The part-time intern at the convenience store downstairs, often gives the wrong change",
                         "",
                         "Sam",
                         "A student",
                         "",
                         "English",
                         allowNsfw};
}

std::string replyPrompt(const std::string& input, int wordLimit = 30) {
  engine::ReplyPromptInput reply;
  reply.recentMemories = kMemory;
  reply.chatLog = kChatLines;
  reply.userInput = input;
  reply.wordLimit = wordLimit;
  return engine::replyPrompt(persona(true), reply);
}

// The story text starts with a line break, which must not count as an entry of its own: the
// reading test expects exactly one story line. An empty theme stands for a drama without a given
// topic.
std::string dramaPrompt(const std::string& theme) {
  return engine::dramaPrompt(persona(), "\nDate: Jan 4, 2024 at 9:00:00 AM Velmora found a lost kitten.", kMemory,
                             theme, 30);
}

// The memories run from newest to oldest, Jan 5 before Jan 3. The reflection test depends on this
// when it expects the chemistry exam as the key event.
std::string reflectionPrompt() {
  return engine::reflectionPrompt("Velmora", "Sam", "English",
                                  "Date: Jan 4, 2024 at 9:00:00 AM Velmora found a lost kitten.",
                                  std::string(kMemory) + "\nDate: Jan 3, 2024 at 1:00:00 PM, Sam said hello.");
}

// An in-character line: a stage direction in parentheses, a sentence in
// quotes, optionally a second direction and sentence.
bool isInCharacterForm(const std::string& answer) {
  // The raw string needs its own delimiter, because the pattern contains a closing parenthesis
  // followed by a quote, which would end a plain one. The line (smiles) "You will do great."
  // matches, while a quote inside the spoken sentence does not.
  auto pattern = platform::text::Regex::compile(R"re(^\([^()"]+\) "[^"]+"( \([^()"]+\) "[^"]+")?$)re");
  return pattern.ok() && pattern.value().matchesWhole(answer);
}

TEST(OfflineCompanion, RecognisesEachKindOfEnginePromptAndItsValues) {
  struct Case {
    const char* name;
    std::string prompt;
    PromptKind kind;
    std::string userWords;
    std::size_t wordLimit;
  };
  // The action prompt is built with the default limit of 30 but must be read as 60, and its
  // leading slash is dropped from the user's words. Quotes inside the user's words must survive,
  // though the prompt text around them may hold quotes as well. A prompt that fits no engine form
  // is kept whole as freeform, with a limit of 50.
  const Case cases[] = {
      {"reply", replyPrompt("I failed my \"chemistry\" exam today"), PromptKind::reply,
       "I failed my \"chemistry\" exam today", 30},
      {"action", replyPrompt("/hands Velmora a coffee"), PromptKind::action, "hands Velmora a coffee", 60},
      {"first greeting", engine::firstGreetingPrompt(persona(), 30), PromptKind::firstGreeting, "", 30},
      {"returning greeting", engine::returningGreetingPrompt(persona(), kMemory, kChatLines, "Jan 6, 2024 at 8:00:00 AM", 50),
       PromptKind::returningGreeting, "", 50},
      {"drama", dramaPrompt(""), PromptKind::drama, "", 30},
      {"reflection", reflectionPrompt(), PromptKind::reflection, "", 100},
      {"summary", engine::summaryPrompt("Velmora", "Sam", "English", kChatLines), PromptKind::summary, "", 50},
      {"mood", engine::moodPrompt("(laughs) \"You're funny!\""), PromptKind::mood, "(laughs) \"You're funny!\"", 50},
      {"importance", engine::importancePrompt(kMemory), PromptKind::importance, kMemory, 50},
      {"anything else", "What is the capital of France?", PromptKind::freeform, "What is the capital of France?", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EnginePrompt prompt = readEnginePrompt(c.prompt);
    EXPECT_EQ(prompt.kind, c.kind);
    EXPECT_EQ(prompt.userWords, c.userWords);
    EXPECT_EQ(prompt.wordLimit, c.wordLimit);
    // The mood and importance builders are given no agent or user name, and a freeform prompt has
    // none either, so names are checked for the other kinds only.
    if (c.kind != PromptKind::freeform && c.kind != PromptKind::mood && c.kind != PromptKind::importance) {
      EXPECT_EQ(prompt.agentName, "Velmora");
      EXPECT_EQ(prompt.userName, "Sam");
    }
  }
}

TEST(OfflineCompanion, ReadsProfileMemoriesChatAndStoryFromPrompts) {
  const EnginePrompt reply = readEnginePrompt(replyPrompt("hello"));
  EXPECT_EQ(reply.agentTraits, "Cheerful, adorable, full of vitality.");
  EXPECT_EQ(reply.agentSetting, "The part-time intern at the convenience store downstairs, often gives the wrong change");
  ASSERT_EQ(reply.memories.size(), 1u);
  EXPECT_EQ(reply.memories[0], kMemory);
  ASSERT_EQ(reply.chat.size(), 3u);
  EXPECT_EQ(reply.chat[1].speaker, "Velmora");
  EXPECT_EQ(reply.chat[2].text, "I hope so");

  const EnginePrompt drama = readEnginePrompt(dramaPrompt("a haunted lighthouse"));
  EXPECT_EQ(drama.storyTheme, "a haunted lighthouse");
  ASSERT_EQ(drama.story.size(), 1u);
  EXPECT_EQ(drama.story[0], "Date: Jan 4, 2024 at 9:00:00 AM Velmora found a lost kitten.");
  EXPECT_EQ(drama.memories.size(), 1u);
}

TEST(OfflineCompanion, AnswersRoleplayPromptsInCharacterWithinTheWordLimit) {
  struct Case {
    const char* name;
    std::string prompt;
    std::size_t wordLimit;
  };
  // The limits are those read from each prompt: 30 unless the case passes another, 60 for actions,
  // and 50 for the bare prompts, which state none.
  const Case cases[] = {
      {"sad news", replyPrompt("I failed my chemistry exam today"), 30},
      {"good news", replyPrompt("I passed my driving test!", 50), 50},
      {"question", replyPrompt("What is your favourite food?"), 30},
      {"greeting", replyPrompt("hey"), 30},
      {"affection", replyPrompt("I love you"), 30},
      {"farewell", replyPrompt("I have to go now, goodnight"), 30},
      {"statement", replyPrompt("I went to the park with my dog"), 30},
      {"action", replyPrompt("/hands Velmora a coffee"), 60},
      {"unknown action", replyPrompt("/juggles three oranges"), 60},
      {"first greeting", engine::firstGreetingPrompt(persona(), 30), 30},
      {"returning greeting", engine::returningGreetingPrompt(persona(), kMemory, kChatLines, "Jan 6, 2024", 30), 30},
      // A bare prompt names nobody, so no line may need a name.
      {"bare greeting", "Hello", 50},
      {"bare question", "What is the capital of France?", 50},
      {"bare statement", "I went to the park with my dog", 50},
  };
  platform::CapturingLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = offlineCompanionAnswer(c.prompt);
    EXPECT_TRUE(isInCharacterForm(answer)) << answer;
    EXPECT_LE(wordCount(answer), c.wordLimit) << answer;
    // cleanResponse() must find nothing to strip, so what the companion says is also what remains
    // after the engine has cleaned it.
    EXPECT_EQ(engine::cleanResponse(answer, "Velmora", log), answer) << "cleaning must not eat the answer";
  }
}

TEST(OfflineCompanion, DrawsOnTheCharacterAndTheUsersWords) {
  const std::string first = offlineCompanionAnswer(engine::firstGreetingPrompt(persona(), 50));
  EXPECT_NE(first.find("Velmora"), std::string::npos) << first;

  // Across many different things said, the companion picks up the user's
  // topic at least sometimes and never repeats one line for everything.
  std::set<std::string> answers;
  // The set drops equal answers, so of the twelve topics at most two may lead to a line already
  // given. The topic itself has to turn up in only one answer, because a reply without it is also
  // valid.
  int echoed = 0;
  for (const char* topic : {"chemistry", "guitar", "volcanoes", "pancakes", "astronomy", "knitting", "sailing",
                            "origami", "chess", "gardening", "photography", "skateboarding"}) {
    const std::string answer = offlineCompanionAnswer(replyPrompt(std::string("I spent the evening on ") + topic, 50));
    answers.insert(answer);
    if (answer.find(topic) != std::string::npos) ++echoed;
  }
  EXPECT_GE(answers.size(), 10u);
  EXPECT_GE(echoed, 1);
}

TEST(OfflineCompanion, SameCharacterKeepsItsToneAcrossTurns) {
  // Only the traits differ from the usual persona, so the opening gesture has to follow from them,
  // whatever the user says.
  engine::Persona shy = persona(true);
  shy.agentTraits = "Shy, quiet and bookish.";
  // Lists the gestures accepted as shy. A new shy opening in the companion has to be added here as
  // well, or this test fails when it is chosen.
  const std::set<std::string> shyOpenings = {"(glances up, then quickly away)", "(fidgets with my sleeve)",
                                             "(blushes a little)", "(peeks at you from behind my book)",
                                             "(tucks my hair behind my ear nervously)", "(gives a small, shy smile)",
                                             "(hugs my knees)", "(twists my fingers together)",
                                             "(clears my throat softly)", "(looks down at my shoes)"};
  for (const char* said : {"hello", "I had pizza", "Do you like rain?"}) {
    engine::ReplyPromptInput input;
    input.userInput = said;
    const std::string answer = offlineCompanionAnswer(engine::replyPrompt(shy, input));
    // Cuts the answer after its first closing parenthesis, so (hugs my knees) "Hi." leaves (hugs
    // my knees). With no parenthesis, npos + 1 wraps to 0 and the empty result is not in the set,
    // so the check fails without reading out of range.
    EXPECT_TRUE(shyOpenings.contains(answer.substr(0, answer.find(')') + 1))) << answer;
  }
}

TEST(OfflineCompanion, AnswersDramaAndReflectionWithTheBareJsonObject) {
  platform::CapturingLog log;
  for (const std::string& prompt : {dramaPrompt(""), dramaPrompt("a haunted lighthouse"), reflectionPrompt()}) {
    const std::string answer = offlineCompanionAnswer(prompt);
    // parseAnswers() yields an optional list of optional values: the outer one is empty if the
    // text cannot be read at all, an inner one if a single answer is missing. Both have to be
    // present before they are dereferenced.
    const auto answers = engine::parseAnswers(answer, log);
    ASSERT_TRUE(answers.has_value()) << answer;
    for (const auto& value : *answers) {
      ASSERT_TRUE(value.has_value()) << answer;
      EXPECT_FALSE(value->empty());
    }
  }
  // The values are dereferenced without a check because the loop above has already asserted them
  // for the same prompts. The third drama answer has to contain the theme word for word and keep
  // to the 30 words the prompt allows.
  const auto themed = engine::parseAnswers(offlineCompanionAnswer(dramaPrompt("a haunted lighthouse")), log);
  EXPECT_NE((*themed)[2]->find("a haunted lighthouse"), std::string::npos) << *(*themed)[2];
  EXPECT_LE(wordCount(*(*themed)[2]), 30u);

  // The reflection values are read by position: the first must name the agent, the second the
  // user, and the third the key event.
  const auto reflection = engine::parseAnswers(offlineCompanionAnswer(reflectionPrompt()), log);
  EXPECT_NE((*reflection)[0]->find("Velmora"), std::string::npos);
  EXPECT_NE((*reflection)[1]->find("Sam"), std::string::npos);
  EXPECT_NE((*reflection)[2]->find("chemistry exam"), std::string::npos) << "the newest memory is the key event";
}

TEST(OfflineCompanion, SummarisesTheChatShortlyNamingBothAndTheTopic) {
  const std::string summary = offlineCompanionAnswer(engine::summaryPrompt("Velmora", "Sam", "English", kChatLines));
  EXPECT_LE(wordCount(summary), 50u);
  EXPECT_NE(summary.find("Sam"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Velmora"), std::string::npos) << summary;
  EXPECT_NE(summary.find("chemistry"), std::string::npos) << summary;
  // The summary must be plain prose. Text that parses as JSON would not be discarded, and so would
  // fail here.
  EXPECT_TRUE(json::parse(summary, nullptr, false).is_discarded());
}

TEST(OfflineCompanion, MoodIsOneEmojiFollowingTheStatement) {
  std::set<std::string> emojis;
  // The statements are amused, sad, angry and neutral, and the set has to end up with four
  // entries, so no two of them may share an emoji.
  for (const char* statement : {"(laughs) \"Haha, that joke is so funny!\"", "(starts to cry) \"I miss you so much.\"",
                                "(glares) \"I'm so angry right now.\"", "\"Okay.\""}) {
    const std::string emoji = offlineCompanionAnswer(engine::moodPrompt(statement));
    SCOPED_TRACE(statement);
    // The length is counted in characters, but only the first code point is tested as an emoji,
    // since one emoji can consist of several code points.
    EXPECT_EQ(platform::text::characterCount(emoji), 1u) << emoji;
    EXPECT_TRUE(platform::text::isEmoji(platform::text::toCodePoints(emoji).front())) << emoji;
    emojis.insert(emoji);
  }
  EXPECT_EQ(emojis.size(), 4u);
}

TEST(OfflineCompanion, RatesImportanceAsOneIntegerFromWordCues) {
  struct Case {
    const char* memory;
    int low;
    int high;
  };
  // Ranges leave room to tune the cues, as long as a death or a breakup stays above small talk. A
  // memory with nothing after its date has to get exactly 1, the lowest rating expected here.
  const Case cases[] = {
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam's cat died and Velmora comforted him.", 8, 10},
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam broke up with his girlfriend.", 8, 10},
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam has a job interview on Friday.", 5, 8},
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam said hello and talked about the weather.", 1, 3},
      {"Date: Jan 5, 2024 at 3:04:05 PM, ", 1, 1},
  };
  auto integer = platform::text::Regex::compile("^[0-9]+$");
  ASSERT_TRUE(integer.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory);
    const std::string answer = offlineCompanionAnswer(engine::importancePrompt(c.memory));
    // Has to pass before std::stoi, which throws on text without a number and would accept
    // trailing words after one.
    ASSERT_TRUE(integer.value().matchesWhole(answer)) << answer;
    EXPECT_GE(std::stoi(answer), c.low);
    EXPECT_LE(std::stoi(answer), c.high);
    // The engine scales the rating to tenths and then by its weight, so an 8 becomes 0.8 times
    // kImportanceWeight.
    EXPECT_FLOAT_EQ(engine::importanceFromRating(answer), std::stoi(answer) / 10.0f * engine::kImportanceWeight);
  }
}

// Two calls in a row must agree, so neither a random choice nor state left by the first call may
// affect the answer. Tests that compare against a second call of offlineCompanionAnswer() rely on
// this.
TEST(OfflineCompanion, SamePromptSameAnswer) {
  for (const std::string& prompt : {replyPrompt("Tell me a story"), dramaPrompt(""), reflectionPrompt()}) {
    EXPECT_EQ(offlineCompanionAnswer(prompt), offlineCompanionAnswer(prompt));
  }
}

// Uses this file's replyPrompt(), so the message content is a full engine prompt with persona,
// memories and chat, and the provider must hand it on unchanged for the answers to match.
TEST(OfflineChatProvider, AnswersInTheChatCompletionForm) {
  OfflineChatProvider provider;
  const json request = {{"model", "gpt-3.5-turbo"},
                        {"messages", {{{"role", "user"}, {"content", replyPrompt("hi")}}}},
                        {"temperature", 1.0},
                        {"allowNSFW", true},
                        {"NSFWMode", "mistral"}};
  ProviderOutcome outcome = platform::ServerResponse{};
  provider.serve(ProviderRequest{"openai-gpt", {}, request.dump(), {}}, [&](ProviderOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(std::holds_alternative<platform::ServerResponse>(outcome));
  const auto& response = std::get<platform::ServerResponse>(outcome);
  EXPECT_EQ(response.status, 200);
  const json body = json::parse(response.body);
  EXPECT_TRUE(body["id"].is_string());
  EXPECT_EQ(body["object"], "chat.completion");
  EXPECT_TRUE(body["created"].is_number_integer());
  EXPECT_EQ(body["model"], "gpt-3.5-turbo");
  ASSERT_EQ(body["choices"].size(), 1u);
  EXPECT_EQ(body["choices"][0]["index"], 0);
  EXPECT_EQ(body["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(body["choices"][0]["message"]["role"], "assistant");
  EXPECT_EQ(body["choices"][0]["message"]["content"], offlineCompanionAnswer(replyPrompt("hi")));
  EXPECT_EQ(body["usage"]["total_tokens"],
            body["usage"]["prompt_tokens"].get<int>() + body["usage"]["completion_tokens"].get<int>());

  // Status 400 blames the request: text that is not JSON, no messages, no user message, and
  // content that is a number. Each outcome must be a GatewayFailure, not a ServerResponse that
  // carries an error.
  for (const char* bad : {"not json", "{}", R"({"messages":[{"role":"system","content":"x"}]})",
                          R"({"messages":[{"role":"user","content":42}]})"}) {
    SCOPED_TRACE(bad);
    provider.serve(ProviderRequest{"openai-gpt", {}, bad, {}}, [&](ProviderOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(std::holds_alternative<GatewayFailure>(outcome));
    EXPECT_EQ(std::get<GatewayFailure>(outcome).status, 400);
  }
}

}  // namespace
}  // namespace velmora::gateway
