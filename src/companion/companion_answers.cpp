/*
 * Answers sums, questions about favourites and questions about what the user said earlier, using
 * only the prompt, the persona and a fixed table. A sum is cut into tokens, evaluated and printed.
 * A favourite is found by the first question word that names a category, then chosen by the
 * persona's setting or, failing that, by a hash of its name. A recollection is a short phrase cut
 * from the first chat line or memory that shares a notable word with the question. Each path gives
 * nullopt as soon as one of its stages finds nothing, and no state is kept between calls.
 */
#include "companion/companion_answers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "companion/companion_text.h"
#include "companion/text_hash.h"

namespace velmora::companion {

namespace {

// --- sums

struct Token {
  // Tells which of the next two fields counts: number for a number token, op for an operator. The
  // other one stays 0.
  bool isNumber = false;
  double number = 0;
  char op = 0;  // '+', '-', '*', '/'
};

// Expects a lower-case word. "and" adds, so "2 and 3" comes to 5.
std::optional<char> operatorWord(std::string_view word) {
  if (word == "plus" || word == "and") return '+';
  if (word == "minus") return '-';
  if (word == "times" || word == "multiplied" || word == "x") return '*';
  if (word == "divided" || word == "over") return '/';
  return std::nullopt;
}

std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> result;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      double value = 0;
      // Parsing starts at a digit and takes the longest number, so "3-2" gives 3 and leaves the
      // "-" for the next round. A value outside double's range fails and empties the list, which
      // evaluate() turns into nullopt.
      const auto [end, failure] = std::from_chars(text.data() + i, text.data() + text.size(), value);
      if (failure != std::errc()) return {};
      result.push_back({true, value, 0});
      i = static_cast<std::size_t>(end - text.data());
      continue;
    }
    if (std::string_view("+-*/").find(c) != std::string_view::npos) {
      result.push_back({false, 0, c});
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      std::size_t end = i;
      while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) {
        ++end;
      }
      // Only words between two numbers count as operators.
      const bool afterNumber = !result.empty() && result.back().isNumber;
      // Once an operator is stored the last token is no number, so "9 divided by 3" takes
      // "divided" and passes over "by". Other words leave the last token alone: "3 apples and 4"
      // still reads 3, +, 4.
      if (const auto op = operatorWord(lowered(text.substr(i, end - i))); op && afterNumber) {
        result.push_back({false, 0, *op});
      }
      i = end;
      continue;
    }
    ++i;
  }
  return result;
}

// Left to right, "*" and "/" before "+" and "-"; only number (op number)*.
std::optional<double> evaluate(const std::vector<Token>& list) {
  // Holds the finished products and quotients, while term is the one still being built. For
  // "2+3*4-5" the loop ends with terms 2 and 12, signs + and -, and term 5, which sums to 9.
  std::vector<double> terms;
  std::vector<char> signs;
  std::size_t i = 0;
  while (i < list.size() && !list[i].isNumber) ++i;
  if (i >= list.size()) return std::nullopt;
  double term = list[i++].number;
  int operations = 0;
  // Stops at the first place where an operator and a number don't follow in turn; what was worked
  // out up to there is the result.
  while (i + 1 < list.size() && !list[i].isNumber && list[i + 1].isNumber) {
    const char op = list[i].op;
    const double next = list[i + 1].number;
    i += 2;
    ++operations;
    if (op == '*') {
      term *= next;
    } else if (op == '/') {
      if (next == 0) return std::nullopt;
      term /= next;
    } else {
      terms.push_back(term);
      signs.push_back(op);
      term = next;
    }
  }
  if (operations == 0) return std::nullopt;
  double total = terms.empty() ? term : terms.front();
  for (std::size_t t = 1; t < terms.size(); ++t) total += signs[t - 1] == '-' ? -terms[t] : terms[t];
  // signs is as long as terms, and its last entry is the sign before the pending term, which the
  // loop above has not added yet.
  if (!terms.empty()) total += signs.back() == '-' ? -term : term;
  return total;
}

std::string numberText(double value) {
  // The tolerance lets a result that rounding error left a hair off an integer print as that
  // integer. The upper bound keeps the value well inside long long before llround.
  if (std::fabs(value - std::round(value)) < 1e-9 && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(std::llround(value)));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string result(text);
  while (result.back() == '0') result.pop_back();
  return result;
}

// --- favourites

struct Option {
  std::string_view answer;
  std::string_view settingCue;  // a word of a setting that makes this the favourite
};

// Unused slots are "" and are skipped when words, stems and cues are compared. Answers are not
// checked for being empty, so all six options of a category need one.
struct Category {
  std::string_view name;
  std::string_view words[4];       // words that name the category in a question
  std::string_view pastimeStems[3];  // pastimes the category belongs to
  Option options[6];
};

// The position of an option matters: favouriteAskedFor() picks by index, so reordering a row
// changes what existing characters answer. "season" repeats two answers to fill its six places.
constexpr Category kCategories[] = {
    {"movie", {"movie", "film", "cinema", ""}, {"movie", "", ""},
     {{"Spirited Away", ""}, {"The Princess Bride", ""}, {"Back to the Future", ""}, {"Paddington 2", ""},
      {"Casablanca", ""}, {"The Grand Budapest Hotel", ""}}},
    {"song", {"song", "music", "tune", "band"}, {"sing", "music", "k-pop"},
     {{"Dynamite, by BTS", "k-pop"}, {"Here Comes the Sun", ""}, {"Dancing Queen", ""}, {"Clair de Lune", ""},
      {"September", ""}, {"Bohemian Rhapsody", ""}}},
    {"book", {"book", "novel", "author", "writer"}, {"read", "", ""},
     {{"Ficciones, by Borges", "borges"}, {"Invisible Cities, by Calvino", "calvino"}, {"The Little Prince", ""},
      {"One Hundred Years of Solitude", ""}, {"The Hobbit", ""}, {"Pride and Prejudice", ""}}},
    {"game", {"game", "videogame", "", ""}, {"game", "card", ""},
     {{"Stardew Valley", ""}, {"Mario Kart", ""}, {"Tetris", ""}, {"poker", "con"}, {"chess", ""},
      {"Zelda", ""}}},
    {"food", {"food", "dish", "meal", "snack"}, {"cook", "", ""},
     {{"ramen", ""}, {"pancakes with far too much syrup", ""}, {"spicy dumplings", ""}, {"a good lasagna", ""},
      {"fresh mango", ""}, {"grilled cheese", ""}}},
    {"colour", {"color", "colour", "", ""}, {"paint", "", ""},
     {{"sunset orange", ""}, {"deep blue", ""}, {"forest green", ""}, {"lavender", ""}, {"crimson", ""},
      {"gold", ""}}},
    {"sport", {"sport", "exercise", "", ""}, {"badminton", "yoga", "run"},
     {{"badminton", "badminton"}, {"yoga", "yoga"}, {"swimming", ""}, {"football", ""}, {"climbing", ""},
      {"tennis", ""}}},
    {"animal", {"animal", "pet", "creature", ""}, {"", "", ""},
     {{"otters", ""}, {"cats", ""}, {"red pandas", ""}, {"foxes", ""}, {"owls", ""}, {"dogs", ""}}},
    {"place", {"place", "city", "country", "spot"}, {"", "", ""},
     {{"the seaside at dawn", ""}, {"rooftops at night", ""}, {"Lisbon", ""}, {"a quiet bookshop", ""},
      {"Kyoto", ""}, {"the mountains", ""}}},
    {"drink", {"drink", "tea", "coffee", ""}, {"", "", ""},
     {{"jasmine tea", ""}, {"hot chocolate", ""}, {"iced coffee", ""}, {"lemonade", ""}, {"chai", ""},
      {"mint tea", ""}}},
    {"season", {"season", "weather", "", ""}, {"", "", ""},
     {{"autumn", ""}, {"spring", ""}, {"winter", ""}, {"summer", ""}, {"autumn", ""}, {"spring", ""}}},
    {"flower", {"flower", "", "", ""}, {"", "", ""},
     {{"sunflowers", ""}, {"peonies", ""}, {"lilies", ""}, {"daisies", ""}, {"lavender", ""}, {"roses", ""}}},
};

const Category* categoryNamed(std::span<const std::string> lowerWords) {
  // The question's word order decides, not the table's: in "a song from a film", "song" comes
  // first and wins.
  for (const std::string& word : lowerWords) {
    const std::string stem = stemOf(word);
    for (const Category& category : kCategories) {
      for (std::string_view name : category.words) {
        if (!name.empty() && (stem == name || word == name)) return &category;
      }
    }
  }
  return nullptr;
}

std::optional<Pastime> pastimeOf(const CompanionPersona& persona, const Category& category) {
  // The persona's order of pastimes decides when several belong to the category.
  for (const Pastime& pastime : persona.pastimes) {
    for (std::string_view stem : category.pastimeStems) {
      if (!stem.empty() && pastime.stem == stem) return pastime;
    }
  }
  return std::nullopt;
}

// --- recall

constexpr std::string_view kRecallWords[] = {"remember", "recall", "forgot", "forget", "what", "did", "said"};
// These words close a recalled phrase, and a matching word directly before one of them is passed
// over, as "went" is in "went to the park".
constexpr std::string_view kPhraseEnds[] = {"at", "in", "on", "to", "for", "from", "with", "and", "but", "because",
                                            "yesterday", "today", "tonight", "last", "this"};
constexpr std::size_t kRecalledWords = 4;

// First-person words as the other speaker says them.
std::string seenByOther(const std::string& lowerWord) {
  if (lowerWord == "i") return "you";
  if (lowerWord == "my") return "your";
  if (lowerWord == "me") return "you";
  if (lowerWord == "mine") return "yours";
  if (lowerWord == "i'm") return "you're";
  return lowerWord;
}

bool isPhraseEnd(std::string_view word) {
  return std::find(std::begin(kPhraseEnds), std::end(kPhraseEnds), word) != std::end(kPhraseEnds);
}

// The words the question asks about: its notable words, reduced.
std::vector<std::string> askedStems(std::string_view question) {
  std::vector<std::string> stems;
  for (const std::string& word : lowerWords(question)) {
    const bool recallWord = std::find(std::begin(kRecallWords), std::end(kRecallWords), word) != std::end(kRecallWords);
    // Words that only frame the question would match almost any line, so they are dropped. If
    // nothing remains, recalled() gives up.
    if (!recallWord && !isStopWord(word) && word.size() >= 3 && isLatinWord(word)) stems.push_back(stemOf(word));
  }
  return stems;
}

// In `line`, after the first word whose stem is among `stems` and that is
// followed by more words: that word and a few after it, up to a preposition.
std::optional<std::string> phraseAfter(const std::vector<std::string>& line, const std::vector<std::string>& stems) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (std::find(stems.begin(), stems.end(), stemOf(line[i])) == stems.end() || isPhraseEnd(line[i + 1])) continue;
    std::string phrase = line[i];
    // Takes at most four words after the match. In "i bought a jar of honey at the market" with
    // "bought" matched at index 1, indexes 2 to 5 are taken, giving "bought a jar of honey".
    for (std::size_t at = i + 1;
         at < line.size() && at <= i + kRecalledWords && !isPhraseEnd(line[at]) && isLatinWord(line[at]); ++at) {
      phrase += " " + seenByOther(line[at]);
    }
    return phrase;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> arithmeticResult(std::string_view text) {
  const auto value = evaluate(tokens(text));
  if (!value) return std::nullopt;
  return numberText(*value);
}

std::optional<Favourite> favouriteAskedFor(const CompanionPersona& persona, std::string_view question) {
  const std::vector<std::string> asked = lowerWords(question);
  const Category* category = categoryNamed(asked);
  if (category == nullptr) return std::nullopt;
  Favourite favourite{std::string(category->name), "", pastimeOf(persona, *category)};
  // A setting that names one of the options makes it the favourite.
  std::vector<std::string> cues = persona.settingWords;
  // Pastimes count as cues too, so a character with the pastime stem "badminton" names badminton
  // as its sport. If several options match, the first in the table wins.
  for (const Pastime& pastime : persona.pastimes) cues.push_back(pastime.stem);
  for (const Option& option : category->options) {
    if (!option.settingCue.empty() && std::find(cues.begin(), cues.end(), option.settingCue) != cues.end()) {
      favourite.answer = option.answer;
      return favourite;
    }
  }
  const std::size_t count = std::size(category->options);
  // Depends only on the character's name and the category, so the answer stays the same from call
  // to call. Hashing the category in lets one character land on different indexes for different
  // categories.
  favourite.answer = category->options[textHash(persona.name, textHash(category->name)) % count].answer;
  return favourite;
}

std::optional<std::string> recalled(const EnginePrompt& prompt, std::string_view question) {
  const std::vector<std::string> stems = askedStems(question);
  if (stems.empty()) return std::nullopt;
  // The user's own lines, newest first, then the memories.
  std::vector<std::string> lines;
  for (auto line = prompt.chat.rbegin(); line != prompt.chat.rend(); ++line) {
    // The question may already stand in the chat as the user's newest line. Without this test it
    // would match its own words and be told back as the memory.
    if (line->speaker == prompt.userName && line->text != question) lines.push_back(line->text);
  }
  for (const std::string& memory : prompt.memories) lines.push_back(memory);
  for (const std::string& text : lines) {
    std::vector<std::string> line;
    // The answer speaks to the user, so their own name inside a line has to read "you".
    // lowerWords() gives lower-case words, hence the lowered name.
    for (const std::string& word : lowerWords(text)) line.push_back(word == lowered(prompt.userName) ? "you" : word);
    // The phrase starts at the matched word and lacks the line's subject, so "you" is put in
    // front. The first line that yields a phrase ends the search, which makes newer chat lines win
    // over older ones and over memories.
    if (auto phrase = phraseAfter(line, stems)) return "you " + *phrase;
  }
  return std::nullopt;
}

}  // namespace velmora::companion
