// CompanionPersona: what the offline companion makes of a character from the
// prompt's profile — who it is (its role), where it spends its days, what it
// likes to do, its traits and its tone — so that its lines are drawn from
// the character and not only from the user's words.
//
// Read from plain English settings such as "A caring nurse who ... In her
// spare time, she enjoys playing badminton, listening to K-pop, and
// practicing yoga.": the opening noun phrase is the role, "enjoys ..." lists
// pastimes, and a few familiar roles (nurse, painter, student, ...) bring a
// place and pastimes of their own. Pure functions, thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/companion_cues.h"

namespace velmora::companion {

struct Pastime {
  std::string phrase;  // "watching movies", "singing", "reading tarot cards"
  std::string stem;    // its key word, reduced: "movie", "sing", "tarot"
  std::vector<std::string> stems;  // every word of it that names it, reduced: "read", "tarot", "card"
};

struct CompanionPersona {
  std::string name;
  std::string role;   // "the part-time intern at the convenience store downstairs", "a caring nurse"; may be empty
  std::string place;  // "the convenience store downstairs", "the ward"; may be empty
  std::vector<Pastime> pastimes;  // from the setting first, then the role's
  std::vector<std::string> traits;  // lower-case trait words, in order
  std::vector<std::string> settingWords;  // every word of the setting, lower-case
  Tone tone = Tone::gentle;
};

CompanionPersona readPersona(std::string_view name, std::string_view traits, std::string_view setting);

// The pastime the user's words touch ("Sing me a song" touches "singing").
std::optional<Pastime> pastimeMentioned(const CompanionPersona& persona, std::span<const std::string> lowerWords);

// A word reduced for matching: "movies" -> "movie", "singing" -> "sing".
std::string stemOf(std::string_view lowerWord);

}  // namespace velmora::companion
