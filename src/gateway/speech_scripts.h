// Which espeak-ng voice reads which part of a text.
//
// espeak-ng (1.51) reads memory it has freed when a voice meets a word in a
// script it does not write, hands the word to that script's language, and
// the reading there switches language once more: it drops the second
// language's dictionary while still reading it (an Armenian word in the
// Japanese or German voice, Cyrillic in the Latvian one, Greek in Lojban).
// A voice given only the scripts it writes never switches twice. So a text
// is cut into runs by script, and each run goes to a voice that writes it:
// the chosen voice for its own scripts, and the language a script is read
// in for any other (Armenian as Armenian, Cyrillic as Russian, ...). Latin,
// and a script none of those languages writes, stay with the chosen voice,
// which reads Latin in English and spells or skips the rest without
// switching again.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::gateway {

struct VoiceRun {
  std::string language;  // an espeak-ng language ("ja", "hy", "en-us")
  std::string text;      // UTF-8
};

// `text` (UTF-8; an ill-formed sequence is read as U+FFFD) cut into runs for
// the voice of `language`, in order and together holding every character of
// it. Characters every script
// shares (spaces, digits, punctuation) and combining marks stay in the run
// around them. Adjacent runs have different languages; an empty text has
// no runs.
std::vector<VoiceRun> voiceRuns(std::string_view text, std::string_view language);

}  // namespace velmora::gateway
