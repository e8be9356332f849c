#include "gateway/speech_scripts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/text.h"

namespace velmora::gateway {

namespace {

struct ScriptVoice {
  std::string_view script;  // ISO 15924
  std::string_view language;
};

// The scripts espeak-ng hands to another language, and the one it reads
// each in. Latin is not among them: espeak-ng reads it in English when a
// voice does not write it, and that hand-over does not go on.
constexpr std::array<ScriptVoice, 23> kScriptVoices{{
    {"Grek", "el"},  {"Cyrl", "ru"}, {"Armn", "hy"}, {"Hebr", "he"}, {"Arab", "ar"},  {"Deva", "hi"},
    {"Beng", "bn"},  {"Guru", "pa"}, {"Gujr", "gu"}, {"Orya", "or"}, {"Taml", "ta"},  {"Telu", "te"},
    {"Knda", "kn"},  {"Mlym", "ml"}, {"Sinh", "si"}, {"Thai", "th"}, {"Mymr", "my"},  {"Geor", "ka"},
    {"Hang", "ko"},  {"Hani", "cmn"}, {"Hira", "ja"}, {"Kana", "ja"}, {"Ethi", "am"},
}};

// espeak-ng languages whose script ICU's locale data does not give (or
// gives wrongly: it has Ancient Greek in the Cypriot syllabary). Western
// Armenian ("hyw") is not one: espeak-ng hands its letters to "hy".
constexpr std::array<ScriptVoice, 4> kScriptsOfUnlistedLanguages{{
    {"Grek", "grc"}, {"Cyrl", "nog"}, {"Latn", "qya"}, {"Latn", "piqd"},
}};

std::optional<std::string_view> readerOf(std::string_view script) {
  for (const ScriptVoice& entry : kScriptVoices) {
    if (entry.script == script) return entry.language;
  }
  return std::nullopt;
}

std::vector<std::string> scriptsWrittenIn(std::string_view language) {
  for (const ScriptVoice& entry : kScriptsOfUnlistedLanguages) {
    if (entry.language == language) return {std::string(entry.script)};
  }
  auto scripts = platform::text::scriptsOfLanguage(language);
  // ICU may not know a variant ("vi-vn-x-central") whose language it knows.
  if (scripts.empty()) scripts = platform::text::scriptsOfLanguage(language.substr(0, language.find('-')));
  for (const ScriptVoice& entry : kScriptVoices) {
    if (entry.language == language) scripts.emplace_back(entry.script);
  }
  return scripts;
}

bool isShared(std::string_view script) { return script == "Zyyy" || script == "Zinh" || script == "Zzzz"; }

}  // namespace

std::vector<VoiceRun> voiceRuns(std::string_view text, std::string_view language) {
  const std::vector<std::string> ownScripts = scriptsWrittenIn(language);
  std::vector<VoiceRun> runs;
  bool runHasLetters = false;
  for (const char32_t codePoint : platform::text::toCodePoints(text)) {
    const std::string character = platform::text::fromCodePoints(std::u32string(1, codePoint));
    const std::string script = platform::text::scriptOf(codePoint);
    if (runs.empty()) runs.push_back({std::string(language), {}});
    if (isShared(script)) {
      runs.back().text += character;
      continue;
    }
    const bool own = std::find(ownScripts.begin(), ownScripts.end(), script) != ownScripts.end();
    const std::string reader(own ? language : readerOf(script).value_or(language));
    if (reader != runs.back().language) {
      if (runHasLetters) {
        runs.push_back({reader, {}});
      } else {
        runs.back().language = reader;  // only shared characters so far: they go with the letters
      }
    }
    runs.back().text += character;
    runHasLetters = true;
  }
  return runs;
}

}  // namespace velmora::gateway
