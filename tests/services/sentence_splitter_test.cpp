/*
 * Tests cutting a reply into sentences while its text is still arriving. SentenceSplitter splits
 * plain text; SpokenSentences also leaves out what is not to be spoken, such as stage directions
 * and narration around quotes. Both take text through feed, which returns the sentences that have
 * become certain, and give up the rest in finish, which must come last. Most cases run through one
 * helper that cuts the same text in several ways and expects the same sentences from each.
 */
#include "services/sentence_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/spoken_sentences.h"
#include "services/spoken_text.h"

namespace velmora::services {
namespace {

using Sentences = std::vector<std::string>;

struct Case {
  const char* name;
  std::string text;
  Sentences expected;
};

// Feeds `text` in pieces of `step` bytes (0: all at once), then finishes.
template <typename Splitter>
Sentences splitInSteps(Splitter splitter, const std::string& text, std::size_t step) {
  // The splitter came in by value, so this run starts from an unused copy and the caller can pass
  // the same one again.
  Sentences all;
  // With step 0 and an empty text the size is 0 as well, but the loop is then never entered, so it
  // cannot spin.
  const std::size_t size = step == 0 ? text.size() : step;
  for (std::size_t at = 0; at < text.size(); at += size) {
    // substr stops at the end of the text, so the last piece may be shorter than the step.
    for (auto& sentence : splitter.feed(text.substr(at, size))) all.push_back(std::move(sentence));
  }
  for (auto& sentence : splitter.finish()) all.push_back(std::move(sentence));
  return all;
}

// Every way of cutting the text into deltas gives the same sentences: whole,
// byte by byte (which splits every multi-byte character), and in odd steps.
template <typename Splitter>
void expectSameInEverySteps(const Splitter& splitter, const Case& c) {
  for (const std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    EXPECT_EQ(splitInSteps(splitter, c.text, step), c.expected) << c.name << ", step " << step;
  }
}

// A full stop alone decides nothing. "12. Then" ends a sentence while "3.5" does not, and "Mr." or
// "J." goes on although a capital follows. After an ellipsis or a closing quote the next word
// decides: a capital starts a new sentence, lower case continues the old one.
TEST(SentenceSplitterTest, SplitsAtSentenceEndsOnly) {
  const Case cases[] = {
      {"two sentences", "Hello there. How are you?", {"Hello there.", "How are you?"}},
      {"exclamations and question runs", "Wow!! Really?! Yes.", {"Wow!!", "Really?!", "Yes."}},
      {"titles are no ends", "Mr. Smith met Dr. Jones at St. Mary's. They talked.",
       {"Mr. Smith met Dr. Jones at St. Mary's.", "They talked."}},
      {"e.g. and i.e. go on", "Take fruit, e.g. Apples or i.e. Pears. Then rest.",
       {"Take fruit, e.g. Apples or i.e. Pears.", "Then rest."}},
      {"an initial", "I met J. Smith today. Nice.", {"I met J. Smith today.", "Nice."}},
      {"a decimal number", "It costs 3.5 euros. Cheap!", {"It costs 3.5 euros.", "Cheap!"}},
      {"a number ends a sentence", "I counted 12. Then I stopped.", {"I counted 12.", "Then I stopped."}},
      {"an ellipsis before a capital ends", "Well... I don't know. Maybe.", {"Well...", "I don't know.", "Maybe."}},
      {"an ellipsis before lower case goes on", "Well\xE2\x80\xA6 maybe later. Fine.",
       {"Well\xE2\x80\xA6 maybe later.", "Fine."}},
      {"closing quotes stay with their sentence", "She said \xE2\x80\x9CStop.\xE2\x80\x9D Then she left.",
       {"She said \xE2\x80\x9CStop.\xE2\x80\x9D", "Then she left."}},
      {"a quote that goes on", "He said \xE2\x80\x9CNo!\xE2\x80\x9D and laughed. Ok.",
       {"He said \xE2\x80\x9CNo!\xE2\x80\x9D and laughed.", "Ok."}},
      {"a line break ends", "First line\nSecond line", {"First line", "Second line"}},
      {"no end mark", "just words and more", {"just words and more"}},
      {"stray marks are dropped", "Hi. ... !", {"Hi."}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) expectSameInEverySteps(SentenceSplitter(), c);
}

// The Chinese and Japanese marks end a sentence with no space after them. A closing bracket right
// behind the mark still belongs to the sentence it closes.
TEST(SentenceSplitterTest, SplitsOtherScriptsAtTheirOwnMarks) {
  const Case cases[] = {
      {"Chinese", "\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97\xEF\xBC\x9F\xE5\xA5\xBD\xEF\xBC\x81",
       {"\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82", "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97\xEF\xBC\x9F", "\xE5\xA5\xBD\xEF\xBC\x81"}},
      {"Japanese with a closing bracket",
       "\xE3\x80\x8C\xE3\x81\xAF\xE3\x81\x84\xE3\x80\x82\xE3\x80\x8D\xE3\x81\x9D\xE3\x81\x86\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
       {"\xE3\x80\x8C\xE3\x81\xAF\xE3\x81\x84\xE3\x80\x82\xE3\x80\x8D", "\xE3\x81\x9D\xE3\x81\x86\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"}},
      {"Hindi danda", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87\xE0\xA5\xA4 \xE0\xA4\x95\xE0\xA5\x88\xE0\xA4\xB8\xE0\xA5\x87 \xE0\xA4\xB9\xE0\xA5\x8B?",
       {"\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87\xE0\xA5\xA4", "\xE0\xA4\x95\xE0\xA5\x88\xE0\xA4\xB8\xE0\xA5\x87 \xE0\xA4\xB9\xE0\xA5\x8B?"}},
      {"Arabic question mark", "\xD9\x83\xD9\x8A\xD9\x81 \xD8\xAD\xD8\xA7\xD9\x84\xD9\x83\xD8\x9F \xD8\xA8\xD8\xAE\xD9\x8A\xD8\xB1.",
       {"\xD9\x83\xD9\x8A\xD9\x81 \xD8\xAD\xD8\xA7\xD9\x84\xD9\x83\xD8\x9F", "\xD8\xA8\xD8\xAE\xD9\x8A\xD8\xB1."}},
  };
  for (const auto& c : cases) expectSameInEverySteps(SentenceSplitter(), c);
}

TEST(SentenceSplitterTest, HandsOutASentenceOnceTheCharacterThatDecidesArrives) {
  SentenceSplitter splitter;
  EXPECT_EQ(splitter.feed("Hello there."), Sentences{});   // "." may be "3.5" or "Mr."
  EXPECT_EQ(splitter.feed(" "), Sentences{});              // the next word may start in lower case
  // The capital H settles it: the stop was a sentence end, and the sentence is returned without
  // the space after it.
  EXPECT_EQ(splitter.feed("How"), Sentences{"Hello there."});
  EXPECT_EQ(splitter.feed(" are you?"), Sentences{});
  // The question mark was the last character fed, so only finish can tell that nothing more
  // follows.
  EXPECT_EQ(splitter.finish(), Sentences{"How are you?"});

  SentenceSplitter chinese;
  // Here the very next character is enough, as it shows that no closing mark belongs to the
  // sentence.
  EXPECT_EQ(chinese.feed("\xE5\xA5\xBD\xE3\x80\x82\xE6\x88\x91"), Sentences{"\xE5\xA5\xBD\xE3\x80\x82"});
}

TEST(SentenceSplitterTest, FirstClauseEndsEarlyOnlyWhenLongEnoughAndOnlyFirst) {
  // 15 is the least length of a first clause. In the first case "Oh," is too short to stand alone,
  // so the cut falls at the second comma, after "waiting for you,". The commas after that no
  // longer split, as "Come in, sit." shows.
  const SentenceSplitter splitter(SentenceSplitOptions{15});
  // In the case with thousands, "We walked 1,000," is already 16 characters long, so length would
  // allow a cut there. It is the digit after the comma that prevents it, and the semicolon ends
  // the clause instead.
  const Case cases[] = {
      {"a long first clause", "Oh, I have been waiting for you, my friend, all day long. Come in, sit.",
       {"Oh, I have been waiting for you,", "my friend, all day long.", "Come in, sit."}},
      {"a short first clause waits for the sentence", "Hi, you. Come in, my dear old friend, please.",
       {"Hi, you.", "Come in, my dear old friend, please."}},
      {"thousands are no clause", "We walked 1,000,000 steps together; it was great fun.",
       {"We walked 1,000,000 steps together;", "it was great fun."}},
      {"full-width comma",
       "\xE6\x88\x91\xE4\xBB\xAC\xE4\xB8\x80\xE8\xB5\xB7\xE5\x8E\xBB\xE5\x85\xAC\xE5\x9B\xAD\xE6\x95\xA3\xE6\xAD\xA5\xE5\x90\xA7\xE5\xA5\xBD\xE5\x90\x97\xE6\x9C\x8B\xE5\x8F\x8B\xE4\xBB\xAC\xEF\xBC\x8C\xE5\xA5\xBD\xE3\x80\x82",
       {"\xE6\x88\x91\xE4\xBB\xAC\xE4\xB8\x80\xE8\xB5\xB7\xE5\x8E\xBB\xE5\x85\xAC\xE5\x9B\xAD\xE6\x95\xA3\xE6\xAD\xA5\xE5\x90\xA7\xE5\xA5\xBD\xE5\x90\x97\xE6\x9C\x8B\xE5\x8F\x8B\xE4\xBB\xAC\xEF\xBC\x8C",
        "\xE5\xA5\xBD\xE3\x80\x82"}},
  };
  for (const auto& c : cases) expectSameInEverySteps(splitter, c);
}

// What synthesis would speak of the whole reply, for comparison.
std::string spokenWhole(const std::string& reply) { return extractSpokenText(removeEmoji(reply)); }

// Puts one space between sentences, so that two results compare by their words and not by how they
// were cut.
std::string joined(const Sentences& sentences) {
  std::string text;
  for (const auto& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
  return text;
}

// Brackets and quotes can span sentence ends, so the filter has to remember them between pieces:
// "(She sighs. Then she waves.)" disappears whole, in spite of the stop inside it.
TEST(SpokenSentencesTest, SpeaksWhatTheWholeReplyWouldSpeakSentenceBySentence) {
  const Case cases[] = {
      {"stage directions inside and between sentences", "(smiles) Hello there. (leans in (close)) How are you? Fine.",
       {"Hello there.", "How are you?", "Fine."}},
      {"a stage direction across two sentences", "I missed you. (She sighs. Then she waves.) Come here.",
       {"I missed you.", "Come here."}},
      {"emoji and stars dropped", "*grins* Great \xF0\x9F\x98\x80 news! \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 We won.",
       {"grins Great  news!", "We won."}},
      {"quoted speech only", "(smiles) \"Hi there.\" she says. \"How are you?\"", {"Hi there.", "How are you?"}},
      {"quoted runs joined into one sentence", "\"Well,\" she said, \"maybe later.\"", {"Well, maybe later."}},
      {"only a stage direction", "(nods)", {}},
  };
  for (const auto& c : cases) {
    expectSameInEverySteps(SpokenSentences(), c);
    // Ties the expected lists to the functions for whole text, so a list cannot drift from what
    // they yield. Removing an emoji leaves the spaces on both sides, hence the double space in
    // "Great  news!".
    EXPECT_EQ(joined(c.expected), joined(splitInSteps(SentenceSplitter(), spokenWhole(c.text), 0))) << c.name;
  }
}

TEST(SpokenSentencesTest, NarrationBeforeTheFirstQuoteIsSpokenOnlyWhileNoQuoteHasCome) {
  // The first sentence was complete before the quote came; the unfinished
  // narration after it is dropped at the quote, as the whole text drops it.
  SpokenSentences spoken;
  // The S of the second "She" makes the first sentence certain. Once returned it cannot be taken
  // back, even though a quote follows.
  EXPECT_EQ(spoken.feed("She waits. She whisp"), Sentences{"She waits."});
  // The opening quote drops "She whispers", and "and leaves." is skipped for being outside quotes.
  // "Now" waits for its end.
  EXPECT_EQ(spoken.feed("ers \"Come here.\" and leaves. \"Now"), Sentences{"Come here."});
  EXPECT_EQ(spoken.feed("!\""), Sentences{});
  // The closing quote did not prove the sentence finished, so it comes out only now.
  EXPECT_EQ(spoken.finish(), Sentences{"Now!"});

  // A quote never closed is spoken to the end, as the whole text (which
  // then holds no quoted run) would be.
  EXPECT_EQ(splitInSteps(SpokenSentences(), "\"Hello. How are", 1), (Sentences{"Hello.", "How are"}));
}

}  // namespace
}  // namespace velmora::services
