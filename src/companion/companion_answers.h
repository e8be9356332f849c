// What the offline companion knows when it is asked something: sums, its
// favourite things, and what the user said before (as far as the prompt
// shows it). Pure functions, thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companion/companion_persona.h"
#include "companion/engine_prompt.h"

namespace velmora::companion {

// The value of a sum in the text ("what is 2+2?" -> "4", "7 times 8" ->
// "56", "1 / 4" -> "0.25"); nullopt when there is none or it divides by
// zero.
std::optional<std::string> arithmeticResult(std::string_view text);

struct Favourite {
  std::string category;  // "movie", "book", ...
  std::string answer;    // "Spirited Away", "Ficciones, by Borges"
  std::optional<Pastime> pastime;  // the character's pastime it belongs to, if any
};

// The character's favourite of the thing asked about ("what's your
// favourite movie?"); the same for one character every time it is asked,
// and drawn from its setting where that names one (a reader of Borges
// names Borges). nullopt when the question names no known kind of thing.
std::optional<Favourite> favouriteAskedFor(const CompanionPersona& persona, std::string_view question);

// What the user did or said that the question asks to be remembered,
// told back from the character's side in a few words ("do you remember
// what I bought at the market?" with "I bought a jar of honey at the
// market" earlier -> "you bought a jar of honey"); nullopt when the
// prompt's chat lines and memories hold nothing that fits.
std::optional<std::string> recalled(const EnginePrompt& prompt, std::string_view question);

}  // namespace velmora::companion
