/*
 * Turns a character's name, traits and free-text setting into a CompanionPersona by plain string
 * matching. readPersona drives it: the opening clause gives the role, a marker phrase the place
 * and a liking verb the pastimes, and then one entry of the role table may add its own. Pastimes
 * are kept with reduced stems, and pastimeMentioned later reduces the user's words through the
 * same stemOf, so both sides meet on equal strings. Calls share nothing but constant tables.
 */
#include "companion/companion_persona.h"

#include <algorithm>
#include <array>

#include "companion/companion_text.h"

namespace velmora::companion {

namespace {

constexpr std::size_t kMostRoleWords = 12;
// Limit for a clause without an article: "Desert traveler" passes with two words, while five or
// more give no role.
constexpr std::size_t kShortRoleWords = 4;
constexpr std::size_t kMostPlaceWords = 5;

// What a few familiar roles bring: where the character spends its days and
// what it does there or afterwards (phrase, stem). Longer names first.
struct RoleKnowledge {
  std::string_view noun;
  std::string_view place;
  std::array<std::pair<std::string_view, std::string_view>, 2> pastimes;
};
constexpr RoleKnowledge kRoles[] = {
    {"con artist", "the old casino", {{{"planning the next job", "job"}, {"playing cards", "card"}}}},
    {"intern", "the store", {{{"restocking the shelves", "shelf"}, {"people-watching", "people"}}}},
    {"nurse", "the hospital", {{{"walking home after a night shift", "walk"}, {"cooking", "cook"}}}},
    {"painter", "the studio", {{{"painting", "paint"}, {"sketching strangers", "sketch"}}}},
    {"ceo", "the office", {{{"closing deals", "deal"}, {"running at dawn", "run"}}}},
    {"journalist", "the newsroom", {{{"chasing a story", "story"}, {"taking notes", "note"}}}},
    {"medium", "the parlour", {{{"reading tarot cards", "tarot"}, {"lighting candles", "candle"}}}},
    {"student", "the campus library", {{{"studying in the library", "study"}, {"listening to music", "music"}}}},
    {"traveler", "the caravan camp", {{{"telling stories", "story"}, {"watching the stars", "star"}}}},
    {"traveller", "the caravan camp", {{{"telling stories", "story"}, {"watching the stars", "star"}}}},
};

// Other words for a pastime's stem.
constexpr std::pair<std::string_view, std::string_view> kSynonyms[] = {
    {"song", "sing"},    {"sang", "sing"},     {"karaoke", "sing"}, {"singer", "sing"}, {"film", "movie"},
    {"cinema", "movie"}, {"gaming", "game"},   {"videogame", "game"}, {"book", "read"}, {"novel", "read"},
    {"borges", "read"},  {"calvino", "read"}, {"painter", "paint"}, {"art", "paint"},  {"canvas", "paint"},
    {"fortune", "tarot"}, {"tale", "story"},   {"tune", "music"},   {"kpop", "k-pop"}, {"racket", "badminton"},
};

// Tried in this order; the first verb found anywhere in the setting supplies the whole list, and
// the later ones are not read.
constexpr std::string_view kLikeVerbs[] = {"enjoys ", "enjoy ", "loves ", "love ", "likes ", "like "};

// Verbs that say how a pastime is done, not what it is.
constexpr std::string_view kPlainVerbs[] = {"playing", "watching", "listening", "practicing", "practising",
                                            "taking", "doing", "going", "making"};

// Collects the stems by which a pastime can be recognised, its key stem first. "playing cards"
// with stem "card" skips "playing", so a user who merely says "play" does not hit it; "cards" adds
// "card" again, a repeat that makes no difference to a plain search.
Pastime pastimeOf(std::string phrase, std::string stem) {
  Pastime pastime{std::move(phrase), std::move(stem), {}};
  pastime.stems.push_back(pastime.stem);
  for (const std::string& word : lowerWords(pastime.phrase)) {
    const bool plain = std::find(std::begin(kPlainVerbs), std::end(kPlainVerbs), word) != std::end(kPlainVerbs);
    if (!plain && !isStopWord(word) && word.size() >= 3) pastime.stems.push_back(stemOf(word));
  }
  return pastime;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '.')) text.remove_suffix(1);
  return text;
}

std::string lowerFirst(std::string_view text) {
  std::string result(text);
  // Keeps capitalised words of more than one capital ("CEO").
  const bool acronym = result.size() > 1 && result[1] >= 'A' && result[1] <= 'Z';
  if (!result.empty() && result[0] >= 'A' && result[0] <= 'Z' && !acronym) result[0] = static_cast<char>(result[0] + 32);
  return result;
}

// "The part-time intern at the store, often ..." -> "the part-time intern at
// the store"; "Desert traveler, Christian" -> "a desert traveler".
std::string roleOf(std::string_view setting) {
  std::string_view clause = trimmed(setting.substr(0, setting.find_first_of(",.;\n")));
  for (std::string_view end : {" who ", " which ", " that "}) clause = clause.substr(0, clause.find(end));
  const std::vector<std::string> clauseWords = lowerWords(clause);
  if (clauseWords.empty() || clauseWords.size() > kMostRoleWords) return {};
  const std::string& first = clauseWords.front();
  if (first == "the" || first == "a" || first == "an") {
    std::string role = lowerFirst(clause.substr(0, clause.find(' ')));
    return role + std::string(clause.substr(clause.find(' ')));
  }
  const bool pronoun = first == "i" || first == "she" || first == "he" || first == "they" || first == "my";
  // Without an article the clause has to be a short noun phrase; "She works nights" opens with a
  // pronoun and gives no role.
  if (pronoun || clauseWords.size() > kShortRoleWords) return {};
  const std::string role = lowerFirst(clause);
  const bool vowel = std::string_view("aeiou").find(role.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + role;
}

// The setting's "at the ..." (or, with `inA`, "in a ...") place, a few
// words long; "" when it names none.
std::string placeOf(std::string_view setting, std::string_view marker) {
  const std::size_t at = setting.find(marker);
  if (at == std::string_view::npos) return {};
  // Keeps the article of the marker.
  std::string_view rest = setting.substr(at + marker.find(' ', 1) + 1);
  rest = trimmed(rest.substr(0, rest.find_first_of(",.;\n")));
  return wordCount(rest) <= kMostPlaceWords ? lowerFirst(rest) : std::string();
}

// "enjoys playing video games, singing, and watching movies." -> the three
// pastimes; items that do not start with an -ing word are left out.
std::vector<Pastime> pastimesOf(std::string_view setting) {
  std::vector<Pastime> pastimes;
  const std::string lower = lowered(setting);
  for (std::string_view verb : kLikeVerbs) {
    const std::size_t at = lower.find(verb);
    if (at == std::string::npos) continue;
    // The offset comes from the lower-case copy but cuts the original, which keeps capitals such
    // as "K-pop". This needs lowered to leave the length unchanged.
    std::string_view list = std::string_view(setting).substr(at + verb.size());
    list = list.substr(0, list.find_first_of(".;\n"));
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t end = std::min(list.find(", ", start), list.find(" and ", start));
      end = std::min(end, list.size());
      std::string item = lowerFirst(trimmed(list.substr(start, end - start)));
      // After ", and " the search starts past the space before "and", so " and " is not found
      // there and the word stays in front of the item: "and watching movies".
      if (item.starts_with("and ")) item = item.substr(4);
      const std::vector<std::string> itemWords = lowerWords(item);
      if (!itemWords.empty() && itemWords.front().ends_with("ing")) {
        pastimes.push_back(pastimeOf(item, stemOf(itemWords.back())));
      }
      // Steps over the separator just met: 2 characters for ", " and 5 for " and ". In "playing
      // video games, singing" the first item ends at 19 and the next starts at 21. At the end of
      // the list the added 5 simply ends the loop.
      start = end + (end < list.size() && list[end] == ',' ? 2 : 5);
    }
    break;
  }
  return pastimes;
}

}  // namespace

// Strips at most one ending, then looks the rest up among the synonyms, so "songs" becomes "song"
// and then "sing".
std::string stemOf(std::string_view lowerWord) {
  std::string stem(lowerWord);
  if (stem.size() > 4 && stem.ends_with("ies")) {
    stem = stem.substr(0, stem.size() - 3) + "y";
  } else if (stem.size() >= 6 && stem.ends_with("ing")) {
    // Six letters at least, so "sing" and "bring" stay whole while "singing" becomes "sing".
    stem.resize(stem.size() - 3);
  } else if (stem.size() > 3 && stem.ends_with("s") && !stem.ends_with("ss")) {
    stem.pop_back();
  }
  for (const auto& [word, meaning] : kSynonyms) {
    if (stem == word) return std::string(meaning);
  }
  return stem;
}

CompanionPersona readPersona(std::string_view name, std::string_view traits, std::string_view setting) {
  CompanionPersona persona;
  persona.name = std::string(name);
  persona.role = roleOf(setting);
  // The place the setting puts the character wins over the role's usual one.
  persona.place = placeOf(setting, " at the ");
  if (persona.place.empty()) persona.place = placeOf(setting, " in a ");
  persona.pastimes = pastimesOf(setting);
  persona.settingWords = lowerWords(setting);
  // The role may keep capitals, as in "CEO", while the table's nouns are lower-case.
  const std::string lowerRole = lowered(persona.role);
  for (const RoleKnowledge& known : kRoles) {
    if (lowerRole.find(known.noun) == std::string::npos) continue;
    if (persona.place.empty()) persona.place = std::string(known.place);
    for (const auto& [phrase, stem] : known.pastimes) persona.pastimes.push_back(pastimeOf(std::string(phrase), std::string(stem)));
    break;
  }
  // Traits of one word each ("cheerful", not "full of vitality").
  std::string_view list = traits;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(','), list.size());
    std::vector<std::string> item = lowerWords(list.substr(0, end));
    if (!item.empty() && item.front() == "and") item.erase(item.begin());
    if (item.size() == 1) persona.traits.push_back(item.front());
    // "warm and curious" gives two traits; "full of vitality" also has three words but fails the
    // "and" test and is dropped.
    if (item.size() == 3 && item[1] == "and") {
      persona.traits.push_back(item[0]);
      persona.traits.push_back(item[2]);
    }
    // The last item has no comma after it, so the step is capped at what remains; removing more
    // than the view holds is undefined.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  persona.tone = toneOf(traits, name);
  return persona;
}

// The user's word order decides first, then the order of pastimes, so for the same word the
// setting's pastimes win over the role's. The words must already be lower-case, as stemOf compares
// exact letters. The match is returned as a copy.
std::optional<Pastime> pastimeMentioned(const CompanionPersona& persona, std::span<const std::string> lowerWords) {
  for (const std::string& word : lowerWords) {
    if (isStopWord(word)) continue;
    const std::string stem = stemOf(word);
    for (const Pastime& pastime : persona.pastimes) {
      if (std::find(pastime.stems.begin(), pastime.stems.end(), stem) != pastime.stems.end()) return pastime;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::companion
