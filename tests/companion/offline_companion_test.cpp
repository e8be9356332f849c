/*
 * Checks the offline companion from prompt to answer: the engine's own prompt builders produce the
 * text, readEnginePrompt and readPersona take it apart, and offlineCompanionAnswer replies to it.
 * Using the real builders means that a change in the engine's wording shows up here as a misread
 * prompt. Answers are judged by form, length, topic and variety rather than by exact text, and
 * several pass through the engine's own parsers as well. The companion is handed nothing but the
 * prompt, so the tests of longer conversations and stories feed earlier answers back in through
 * the chat log or the past story.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "companion/companion_answers.h"
#include "companion/companion_persona.h"
#include "companion/companion_prompts.h"
#include "companion/companion_text.h"
#include "companion/engine_prompt.h"
#include "companion/offline_companion.h"
#include "engine/memory_prompts.h"
#include "engine/reflection_prompts.h"
#include "engine/response_text.h"
#include "engine/story_prompts.h"
#include "engine/summary_prompts.h"
#include "platform/text.h"

namespace velmora::companion {
namespace {

using nlohmann::json;

// The default past story starts with a line break, so a reader of the prompt has to cope with a
// blank line before the first story line. The persona, the memory and the limit of 30 words are
// fixed; tests vary the theme and the past story.
std::string dramaPrompt(const std::string& theme, const std::string& pastStory =
                                                      "\nDate: Jan 4, 2024 at 9:00:00 AM Velmora found a lost kitten.") {
  return engine::dramaPrompt(persona(), pastStory, kMemory, theme, 30);
}

// The memories are listed newest first, the chemistry exam of Jan 5 before the greeting of Jan 3.
// The reflection test relies on this order when it expects the exam as the key event.
std::string reflectionPrompt() {
  return engine::reflectionPrompt("Velmora", "Sam", "English",
                                  "Date: Jan 4, 2024 at 9:00:00 AM Velmora found a lost kitten.",
                                  std::string(kMemory) + "\nDate: Jan 3, 2024 at 1:00:00 PM, Sam said hello.");
}

// An in-character line: a stage direction in parentheses, spoken text in
// quotes, optionally a second direction and spoken text.
bool isInCharacterForm(const std::string& answer) {
  // Neither part may contain parentheses or double quotes, so a nested direction or a stray quote
  // fails. (smiles) "Hi." passes, while a bare Hi. or a direction without speech does not. A
  // pattern that fails to compile counts as no match, which makes the calling test fail instead of
  // pass.
  auto pattern = platform::text::Regex::compile(R"re(^\([^()"]+\) "[^"]+"( \([^()"]+\) "[^"]+")?$)re");
  return pattern.ok() && pattern.value().matchesWhole(answer);
}

// Returns the directions with their parentheses, in order: (smiles) "Hi." (waves) "Bye." gives
// (smiles) and (waves). The search resumes one character after the last opening parenthesis.
std::vector<std::string> stageDirections(const std::string& answer) {
  std::vector<std::string> directions;
  for (std::size_t open = answer.find('('); open != std::string::npos; open = answer.find('(', open + 1)) {
    directions.push_back(answer.substr(open, answer.find(')', open) - open + 1));
  }
  return directions;
}

// In UTF-8, the bytes of a character outside ASCII have the high bit set, so one such byte is
// enough to show that another script got into the text.
bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// The chat the engine would hold with the companion over `inputs`: each
// prompt carries the recent chat lines as the engine renders them (the
// last few messages, as many as replies since the last summary, at most
// eight). Returns the replies.
std::vector<std::string> converse(const engine::Persona& who, const std::vector<std::string>& inputs,
                                  int wordLimit = 50) {
  std::vector<std::string> lines;  // "Name: text"
  std::vector<std::string> replies;
  int count = 0;
  for (const std::string& input : inputs) {
    // A leading slash marks an action. The chat log shows it as a SYSTEM line without the slash,
    // but replyPrompt below still receives the raw input, because the slash is what makes it build
    // an action prompt.
    const bool action = input.starts_with("/");
    lines.push_back((action ? "SYSTEM" : who.userName) + ": " + (action ? input.substr(1) : input));
    // The window counts the line just added, which the loop then leaves out because the prompt
    // carries the input separately; the log therefore holds one line less than the window. On the
    // third turn count is 2 and there are 5 lines, so the loop starts at index 3 and takes just
    // the previous reply. On the first two turns the log is empty.
    const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(std::min(count, 8)), lines.size());
    std::string chatLog;
    for (std::size_t i = lines.size() - window; i + 1 < lines.size(); ++i) chatLog += (chatLog.empty() ? "" : "\n") + lines[i];
    const std::string reply = offlineCompanionAnswer(replyPrompt(input, wordLimit, chatLog, who));
    replies.push_back(reply);
    lines.push_back(who.agentName + ": " + reply);
    // Stands in for the engine's summary: after the eleventh reply count goes from 10 to 11 and
    // falls back to 3, so the next prompt shows a short log again. The window thus grows to 8,
    // holds there for a few turns, then shrinks.
    if (++count > 10) count = 3;
  }
  return replies;
}

// Thirty things a new user says in a first conversation.
const std::vector<std::string> kThirtyTurns = {
    "Hi!",
    "I just got back from work, long day at the office.",
    "My boss yelled at me in front of everyone.",
    "What's your favourite movie?",
    "Sing me a song",
    "I bought a jar of honey at the market today",
    "What is 2+2?",
    "Do you remember what I bought at the market?",
    "/hugs Velmora",
    "I'm thinking about learning the guitar",
    "Do you like rain?",
    "Who are you, really?",
    "\u6211\u4ECA\u5929\u5F88\u7D2F\uFF0C\u60F3\u4F11\u606F\u4E00\u4E0B\u3002",
    "I passed my driving test!",
    "Tell me a story",
    "What are you doing right now?",
    "Why do you work at the store?",
    "Shall we go to the beach tomorrow?",
    "My sister is moving to Canada next month and I will miss her a lot",
    "How was your day?",
    "/gives Velmora a chocolate bar",
    "I think I want to adopt a cat",
    "What's your favourite food?",
    "\u0645\u0631\u062D\u0628\u0627 \u0643\u064A\u0641 \u062D\u0627\u0644\u0643",
    "I love talking to you",
    "Can you recommend a video game?",
    "What is 12 times 7?",
    "I finished the puzzle I was working on",
    "I have an exam on Friday and I'm nervous",
    "Goodnight, I have to go",
};

// Pairs prompts from the engine's builders with the kind, user words and word limit that must be
// read back. Inner quotes in the user's words have to survive. The action is built with a limit of
// 30 but must read as 60. Prompts built without a limit still need one: 100 for the reflection and
// 50 for the others.
TEST(OfflineCompanion, RecognisesEachKindOfEnginePromptAndItsValues) {
  struct Case {
    const char* name;
    std::string prompt;
    PromptKind kind;
    std::string userWords;
    std::size_t wordLimit;
  };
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
    // The builders for mood and importance are not given the two names, and a freeform text has
    // none to read, so names are checked just for the remaining kinds.
    if (c.kind != PromptKind::freeform && c.kind != PromptKind::mood && c.kind != PromptKind::importance) {
      EXPECT_EQ(prompt.agentName, "Velmora");
      EXPECT_EQ(prompt.userName, "Sam");
    }
  }
  // Index 3 is the returning greeting, the one row built with a current date; keep the index in
  // step when rows are added or moved.
  EXPECT_EQ(readEnginePrompt(cases[3].prompt).dateText, "Jan 6, 2024 at 8:00:00 AM");
}

// Covers the values that the table above leaves out. The chat must be split into speaker and text
// at the name, and the story must come out as one entry although its text begins with a line
// break.
TEST(OfflineCompanion, ReadsProfileMemoriesChatAndStoryFromPrompts) {
  const EnginePrompt reply = readEnginePrompt(replyPrompt("hello"));
  EXPECT_EQ(reply.agentTraits, kVelmoraTraits);
  EXPECT_EQ(reply.agentSetting, kVelmoraSetting);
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

// The role is the opening description, in lower case at the start and cut before clauses such as
// "who is willing". The place may be named in the setting, like the convenience store, or follow
// from the role: the nurse's text never mentions a hospital, nor the medium's a parlour. A list
// after "enjoys" becomes separate pastimes. A setting without such clues must give an empty role
// and place, not an invented one.
TEST(OfflineCompanion, ReadsTheCharacterOutOfItsSetting) {
  struct Case {
    std::string traits;
    std::string setting;
    std::string role;
    std::string place;
    std::vector<std::string> firstPastimes;
  };
  const Case cases[] = {
      {kVelmoraTraits, kVelmoraSetting, "the part-time intern at the convenience store downstairs",
       "the convenience store downstairs", {"playing video games", "singing", "watching movies"}},
      {"Understanding, lively, and full of energy.",
       "A caring nurse who is willing to dedicate everything for the patients. In her spare time, she enjoys playing "
       "badminton, listening to K-pop, and practicing yoga.",
       "a caring nurse", "the hospital", {"playing badminton", "listening to K-pop", "practicing yoga"}},
      {"Honest, perceptive, and articulate.",
       "A journalist investigating peculiar events in a remote town, hoping to uncover a news story worthy of a "
       "Pulitzer Prize. Enjoys reading and is well-versed in the works of Borges and Calvino.",
       "a journalist investigating peculiar events in a remote town", "a remote town", {"reading"}},
      {kSageTraits, kSageSetting, "a medium", "the parlour", {"reading tarot cards"}},
      {"Pessimistic, liberal, romantic",
       "Desert traveler, Christian, experienced war and plague, makes living by telling stories, pursuing the meaning "
       "of life.",
       "a desert traveler", "the caravan camp", {"telling stories"}},
      {"Shy.", "She is quiet.", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const CompanionPersona read = readPersona("Mia", c.traits, c.setting);
    EXPECT_EQ(read.role, c.role);
    EXPECT_EQ(read.place, c.place);
    // The reader may find more pastimes than listed, so just the leading ones are compared. The
    // size is asserted first because the loop indexes read.pastimes by the expected count.
    ASSERT_GE(read.pastimes.size(), c.firstPastimes.size());
    for (std::size_t i = 0; i < c.firstPastimes.size(); ++i) EXPECT_EQ(read.pastimes[i].phrase, c.firstPastimes[i]);
  }
  // Traits are split at commas and at "and", and put in lower case, so that they can be used
  // inside a sentence.
  EXPECT_EQ(readPersona("Yuna", "Quiet, withdrawn and meek", "").traits,
            (std::vector<std::string>{"quiet", "withdrawn", "meek"}));
}

TEST(OfflineCompanion, AnswersRoleplayPromptsInCharacterWithinTheWordLimit) {
  struct Case {
    const char* name;
    std::string prompt;
    std::size_t wordLimit;
  };
  // Not const, because the thirty turns are appended below. Actions are held to 60 words although
  // they are built with 30, matching the limit that readEnginePrompt reports for them; the bare
  // prompts get the default of 50.
  std::vector<Case> cases = {
      {"action", replyPrompt("/hands Velmora a coffee"), 60},
      {"unknown action", replyPrompt("/juggles three oranges"), 60},
      {"first greeting", engine::firstGreetingPrompt(persona(), 30), 30},
      {"returning greeting", engine::returningGreetingPrompt(persona(), kMemory, kChatLines, "Jan 6, 2024", 30), 30},
      // A bare prompt names nobody, so no line may need a name.
      {"bare greeting", "Hello", 50},
      {"bare question", "What is the capital of France?", 50},
      {"bare statement", "I went to the park with my dog", 50},
  };
  // The name keeps a pointer into the string, which is valid because the loop refers to the
  // elements of the constant list itself. Taking each turn by value would leave the names
  // dangling.
  for (const std::string& said : kThirtyTurns) cases.push_back({said.c_str(), replyPrompt(said), 30});
  platform::CapturingLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = offlineCompanionAnswer(c.prompt);
    EXPECT_TRUE(isInCharacterForm(answer)) << answer;
    EXPECT_LE(wordCount(answer), c.wordLimit) << answer;
    // The answer must already be in the form that the engine's clean-up leaves alone; otherwise
    // the user would see less than the text checked above.
    EXPECT_EQ(engine::cleanResponse(answer, "Velmora", log), answer) << "cleaning must not eat the answer";
    // Stage directions are in one person: the character's movements, never
    // "I", "me" or "my".
    for (const std::string& direction : stageDirections(answer)) {
      // Whole words are compared, in lower case, so that a direction such as (comes closer) is not
      // rejected for the "me" inside "comes".
      for (const std::string& word : lowerWords(direction)) {
        EXPECT_TRUE(word != "i" && word != "me" && word != "my" && word != "myself" && word != "mine")
            << direction << " in " << answer;
      }
    }
  }
}

TEST(OfflineCompanion, AnswersAQuestionOnItsTopic) {
  // The market fact stands in this chat log alone, so an answer about the honey can come from
  // nowhere but the chat passed in the prompt.
  const std::string market = "Sam: I bought a jar of honey at the market today\nVelmora: (smiles) \"Sounds sweet.\"";
  struct Case {
    std::string question;
    std::string chatLog;
    std::string answerHolds;
  };
  // Each row names a piece of text that an answer on the topic has to contain. "ain" accepts both
  // "rain" and "Rain". The film is looked up through favouriteAskedFor instead of being written
  // out, so the list of favourites can change without touching this test.
  const Case cases[] = {
      {"What is 2+2?", kChatLines, "4"},
      {"what's 12 times 7?", kChatLines, "84"},
      {"Do you remember what I bought at the market?", market, "bought a jar of honey"},
      {"Do you like rain?", kChatLines, "ain"},
      {"Who are you?", kChatLines, "intern"},
      {"Shall we go to the beach tomorrow?", kChatLines, "beach"},
      {"What's your favourite movie?", kChatLines,
       favouriteAskedFor(readPersona("Velmora", kVelmoraTraits, kVelmoraSetting), "movie")->answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    const std::string answer = offlineCompanionAnswer(replyPrompt(c.question, 50, c.chatLog));
    EXPECT_NE(answer.find(c.answerHolds), std::string::npos) << answer;
    // Guards against a stock yes that would fit almost any question and say nothing about this
    // one.
    EXPECT_EQ(answer.find("I'd say yes"), std::string::npos) << answer;
  }
  // A favourite stays the same, whoever asks and whenever.
  const std::string again = offlineCompanionAnswer(replyPrompt("Tell me your favorite film", 50, market));
  // Row 6 is the favourite movie. The second question says "favorite film" and comes with a
  // different chat log, so the same title shows that neither the spelling, the synonym nor the
  // chat affects the choice.
  EXPECT_NE(again.find(cases[6].answerHolds), std::string::npos) << again;
}

// The rows are chosen to overlap, so the order in which the patterns are tried matters. "Why do
// you like me?" contains "do you like" but is a why question, and "What do you do when you feel
// anxious?" begins like "What do you do?" but asks for a habit, not for who the character is.
TEST(OfflineCompanion, TellsWhatTheUserSaysAndAQuestionAsksFor) {
  const std::pair<std::string_view, QuestionKind> cases[] = {
      {"Why do you like me?", QuestionKind::why},
      {"What do you do when you feel anxious?", QuestionKind::habit},
      {"How do you cope with a bad day?", QuestionKind::habit},
      {"What do you do?", QuestionKind::aboutYou},
      {"Do you like rainy days?", QuestionKind::doYouLike},
      {"Do you remember what I bought?", QuestionKind::memory},
  };
  for (const auto& [question, kind] : cases) EXPECT_EQ(questionKindOf(question), kind) << question;
  // Thanks count as affection here, although the sentence also mentions listening and today.
  EXPECT_EQ(situationOf("Thanks for listening to me today."), Situation::affection);
}

TEST(OfflineCompanion, TheCharactersTraitsAndSettingShapeItsAnswers) {
  const engine::Persona velmora = persona(true);
  const engine::Persona sage = persona(true, "Sage", kSageTraits, kSageSetting);
  struct Case {
    std::string said;
    // A reference, so the persona built inside the table below lives only because brace
    // initialisation of an aggregate extends a temporary to the lifetime of the array. Moving the
    // rows into a vector would leave that reference dangling.
    const engine::Persona& who;
    std::string answerHolds;
  };
  const Case cases[] = {
      {"Sing me a song", velmora, "sing"},
      {"Can you read my cards?", sage, "card"},
      {"Who are you?", sage, "medium"},
      {"What's your favourite book?", persona(true, "Arielle", "Honest.", "A journalist. Enjoys reading and Borges."),
       "Borges"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const std::string answer = offlineCompanionAnswer(replyPrompt(c.said, 50, kChatLines, c.who));
    EXPECT_NE(answer.find(c.answerHolds), std::string::npos) << answer;
  }
  // Asked how it gets through a bad moment, each answers with a pastime of its own.
  for (const engine::Persona* who : {&velmora, &sage}) {
    // The persona is read again with the companion's own reader, so the test follows whatever
    // pastimes it finds. Naming any one of them is enough.
    const CompanionPersona own = readPersona(who->agentName, who->agentTraits, who->agentSetting);
    const std::string answer =
        offlineCompanionAnswer(replyPrompt("What do you do when you feel anxious?", 50, kChatLines, *who));
    EXPECT_TRUE(std::any_of(own.pastimes.begin(), own.pastimes.end(), [&](const Pastime& pastime) {
      return answer.find(pastime.phrase) != std::string::npos;
    })) << answer;
  }
  // Over a conversation, each character speaks of its own life.
  const std::pair<const engine::Persona*, std::vector<std::string>> lives[] = {
      {&velmora, {"convenience store", "singing", "movies", "video games"}},
      {&sage, {"medium", "parlour", "tarot", "candles"}},
  };
  // Joins the replies of a whole conversation and counts how many of the character's four words
  // occur in it. A word counts once however often it is said, and two of the four suffice, since a
  // single reply need not touch on the character's life.
  for (const auto& [who, own] : lives) {
    std::string all;
    for (const std::string& reply : converse(*who, kThirtyTurns)) all += reply + "\n";
    const auto mentions = std::count_if(own.begin(), own.end(), [&](const std::string& word) {
      return all.find(word) != std::string::npos;
    });
    EXPECT_GE(mentions, 2) << all;
  }
}

TEST(OfflineCompanion, SeldomRepeatsASentenceWithinTenReplies) {
  const std::vector<std::string> replies = converse(persona(true), kThirtyTurns);
  std::vector<std::string> repeated;
  // Compares each spoken sentence with the ten replies that follow it. One entry is added per
  // sentence and reply that has a later match: a sentence in replies 1, 3 and 5 is added for reply
  // 1 and again for reply 3, but not for 5.
  for (std::size_t i = 0; i < replies.size(); ++i) {
    for (const std::string& sentence : spokenSentences(replies[i])) {
      for (std::size_t j = i + 1; j < replies.size() && j <= i + 10; ++j) {
        const auto later = spokenSentences(replies[j]);
        if (std::find(later.begin(), later.end(), sentence) != later.end()) {
          repeated.push_back(sentence);
          // Leaves just the search through later replies, so a sentence that returns several times
          // is not counted again from the same starting reply.
          break;
        }
      }
    }
  }
  std::string transcript;
  for (const std::string& reply : replies) transcript += reply + "\n";
  // Some repetition is allowed, up to five entries over the thirty turns. The transcript is
  // printed on failure because the list alone does not show where the repeats fell.
  EXPECT_LE(repeated.size(), 5u) << ::testing::PrintToString(repeated) << "\n" << transcript;
}

// Up to four of the user's words in a row may be echoed; five count as quoting. The messages
// include a long English sentence, two in other scripts and two that mix scripts, where copying
// even a single foreign word would break the ASCII check.
TEST(OfflineCompanion, NeverQuotesMoreThanAShortPhraseNorAnotherScript) {
  const std::vector<std::string> said = {
      "Yesterday my neighbour's enormous golden retriever escaped through the garden fence and ran all the way to "
      "the bakery",
      "\u6211\u4ECA\u5929\u5F88\u7D2F\uFF0C\u60F3\u4F11\u606F\u4E00\u4E0B\u3002",
      "\u0645\u0631\u062D\u0628\u0627 \u0643\u064A\u0641 \u062D\u0627\u0644\u0643",
      "I went to \u5317\u4EAC and saw the \u957F\u57CE with my friends",
      "What do you think about \u041C\u043E\u0441\u043A\u0432\u0430?",
  };
  for (const std::string& text : said) {
    SCOPED_TRACE(text);
    const std::string answer = offlineCompanionAnswer(replyPrompt(text, 50));
    EXPECT_TRUE(isInCharacterForm(answer)) << answer;
    EXPECT_TRUE(isAscii(answer)) << answer;
    const std::vector<std::string> userWords = lowerWords(text);
    // The spaces added at both ends let a run match at the very start or end of the answer, and
    // make it match whole words only.
    const std::string spoken = " " + normalisedSentence(answer) + " ";
    // Written as i + 5 against the size because the size is unsigned: subtracting 5 from it would
    // wrap round for a message of fewer than five words, which here simply gives no runs to check.
    for (std::size_t i = 0; i + 5 <= userWords.size(); ++i) {
      std::string run;
      for (std::size_t k = i; k < i + 5; ++k) run += " " + userWords[k];
      EXPECT_EQ(spoken.find(run + " "), std::string::npos) << "quoted:" << run << "\n" << answer;
    }
  }
}

TEST(OfflineCompanion, ReturningGreetingsDoNotRepeatWhatTheChatJustHolds) {
  const engine::Persona who = persona(false);
  const std::string first =
      offlineCompanionAnswer(engine::returningGreetingPrompt(who, kMemory, kChatLines, "Jan 6, 2024 at 8:00:00 AM", 30));
  // Puts the first greeting into the chat as the character's latest line, as it would stand if the
  // user came back a minute later. The companion can avoid repeating itself just by reading this
  // line.
  const std::string chat = std::string(kChatLines) + "\nVelmora: " + first;
  const std::string second =
      offlineCompanionAnswer(engine::returningGreetingPrompt(who, kMemory, chat, "Jan 6, 2024 at 8:01:00 AM", 30));
  for (const std::string& sentence : spokenSentences(second)) {
    const auto earlier = spokenSentences(first);
    EXPECT_EQ(std::find(earlier.begin(), earlier.end(), sentence), earlier.end()) << first << "\n" << second;
  }
  const std::string evening =
      offlineCompanionAnswer(engine::returningGreetingPrompt(who, "", "", "Jan 6, 2024 at 8:30:00 PM", 50));
  // The hour comes from the date text in the prompt, not from the clock, so 8:30 PM must not bring
  // a morning greeting whenever the test runs.
  EXPECT_EQ(evening.find("Good morning"), std::string::npos) << evening;
}

TEST(OfflineCompanion, StoryEpisodesVaryAndComeFromTheCharactersWorld) {
  platform::CapturingLog log;
  const CompanionPersona world = readPersona("Velmora", kVelmoraTraits, kVelmoraSetting);
  std::set<std::string> episodes;
  std::string fullStory;
  // Plays forty days, each episode added to the story that the next prompt is cut from. The theme
  // stays empty, so between days the prompts differ in nothing but the past story.
  for (int day = 1; day <= 40; ++day) {
    // The engine gives the last six story lines.
    std::vector<std::string> lines;
    // Splits the story at line breaks and stops after the piece that has no break behind it. The
    // story starts with a break, so the first piece is empty: on day 7 there are seven pieces, and
    // the six taken below are exactly the six episodes. On earlier days the empty piece adds
    // nothing to pastStory.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = fullStory.find('\n', start);
      lines.push_back(fullStory.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    std::string pastStory;
    for (std::size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) {
      pastStory += (pastStory.empty() ? "" : "\n") + lines[i];
    }
    const auto answers = engine::parseAnswers(offlineCompanionAnswer(dramaPrompt("", pastStory)), log);
    ASSERT_TRUE(answers.has_value());
    // The third answer holds the text of the episode.
    const std::string episode = *(*answers)[2];
    EXPECT_LE(wordCount(episode), 30u) << episode;
    EXPECT_EQ(episode.find("..."), std::string::npos) << "an episode is whole: " << episode;
    // An episode counts as the character's own if it names the place, the role, a pastime or a
    // trait. The phrases come from readPersona, so they are compared in the form in which the
    // companion itself knows them.
    bool fromWorld = episode.find(world.place) != std::string::npos || episode.find(world.role) != std::string::npos;
    for (const Pastime& pastime : world.pastimes) fromWorld = fromWorld || episode.find(pastime.phrase) != std::string::npos;
    for (const std::string& trait : world.traits) fromWorld = fromWorld || episode.find(trait) != std::string::npos;
    EXPECT_TRUE(fromWorld) << "not drawn from the character: " << episode;
    episodes.insert(episode);
    fullStory += "\nDate: Jan " + std::to_string(day) + ", 2024 at 9:00:00 AM " + episode;
  }
  // At most ten of the forty episodes may be repeats. A choice that looked just at the last six
  // lines could still cycle through a handful of episodes, which this bound rules out.
  EXPECT_GE(episodes.size(), 30u);
}

TEST(OfflineCompanion, AnswersDramaAndReflectionWithTheBareJsonObject) {
  platform::CapturingLog log;
  // The answer is given to the engine's parser as it stands, and all its values must be present
  // and not empty, since a missing one would leave the engine without part of the story or
  // reflection.
  for (const std::string& prompt : {dramaPrompt(""), dramaPrompt("a haunted lighthouse"), reflectionPrompt()}) {
    const std::string answer = offlineCompanionAnswer(prompt);
    const auto answers = engine::parseAnswers(answer, log);
    ASSERT_TRUE(answers.has_value()) << answer;
    for (const auto& value : *answers) {
      ASSERT_TRUE(value.has_value()) << answer;
      EXPECT_FALSE(value->empty());
    }
  }
  // A theme chosen by the user must appear word for word in the episode, and the limit of 30 words
  // still holds with it included.
  const auto themed = engine::parseAnswers(offlineCompanionAnswer(dramaPrompt("a haunted lighthouse")), log);
  EXPECT_NE((*themed)[2]->find("a haunted lighthouse"), std::string::npos) << *(*themed)[2];
  EXPECT_LE(wordCount(*(*themed)[2]), 30u);

  // The order of the values matters: the first is about the character, the second about the user
  // and the third about the key event.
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
  // With exceptions turned off, the parser returns a discarded value for text that is not JSON.
  // This confirms that a summary is plain prose, unlike the drama and reflection answers.
  EXPECT_TRUE(json::parse(summary, nullptr, false).is_discarded());
  const std::string foreign = offlineCompanionAnswer(engine::summaryPrompt(
      "Velmora", "Sam", "English", "Sam: \u6211\u4ECA\u5929\u5F88\u7D2F\nVelmora: (smiles) \"Rest.\""));
  // The user's only line is Chinese, so the summary has to do without the topic instead of copying
  // it.
  EXPECT_TRUE(isAscii(foreign)) << foreign;
}

// The statements stand for laughter, sadness, anger and a neutral remark. Because the set must end
// with four members, the neutral one needs an emoji of its own and no two moods may share one.
TEST(OfflineCompanion, MoodIsOneEmojiFollowingTheStatement) {
  std::set<std::string> emojis;
  for (const char* statement : {"(laughs) \"Haha, that joke is so funny!\"", "(starts to cry) \"I miss you so much.\"",
                                "(glares) \"I'm so angry right now.\"", "\"Okay.\""}) {
    const std::string emoji = offlineCompanionAnswer(engine::moodPrompt(statement));
    SCOPED_TRACE(statement);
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
  // Ranges leave room for tuning where the exact figure does not matter, while rows with equal
  // bounds fix it. A memory with nothing after its date must get the lowest rating, 1.
  const Case cases[] = {
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam's cat died and Velmora comforted him.", 8, 10},
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam broke up with his girlfriend.", 8, 10},
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam has a job interview on Friday.", 5, 8},
      {"Date: Jan 5, 2024 at 3:04:05 PM, Sam said hello and talked about the weather.", 1, 3},
      {"Date: Jan 5, 2024 at 3:04:05 PM, ", 1, 1},
      // What the demo's own summaries hold: a feeling, facts of the user's
      // life, small talk.
      {"Date: x, Sam and Velmora talked about school. Sam was feeling down, and Velmora comforted them.", 7, 7},
      {"Date: x, Sam and Velmora talked about his sister and the weekend. Velmora listened and asked for more.", 6, 6},
      {"Date: x, Sam and Velmora talked about haha and cool. Velmora listened and asked for more.", 1, 2},
      {"Date: x, Sam and Velmora had a short, friendly chat. Sam asked Velmora about it.", 1, 2},
  };
  auto integer = platform::text::Regex::compile("^[0-9]+$");
  ASSERT_TRUE(integer.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory);
    const std::string answer = offlineCompanionAnswer(engine::importancePrompt(c.memory));
    // Asserted before the conversions below, because std::stoi throws on text without a number and
    // would accept digits followed by other words.
    ASSERT_TRUE(integer.value().matchesWhole(answer)) << answer;
    EXPECT_GE(std::stoi(answer), c.low);
    EXPECT_LE(std::stoi(answer), c.high);
    // Ties the rating to the engine's scale: a rating of 8 must become 0.8 times
    // kImportanceWeight.
    EXPECT_FLOAT_EQ(engine::importanceFromRating(answer), std::stoi(answer) / 10.0f * engine::kImportanceWeight);
  }
}

// The answer must depend on the prompt alone, with no random choice and no state kept between
// calls. The variety tested above therefore has to come from differences in the prompts.
TEST(OfflineCompanion, SamePromptSameAnswer) {
  for (const std::string& prompt : {replyPrompt("Tell me a story"), dramaPrompt(""), reflectionPrompt()}) {
    EXPECT_EQ(offlineCompanionAnswer(prompt), offlineCompanionAnswer(prompt));
  }
}

}  // namespace
}  // namespace velmora::companion
