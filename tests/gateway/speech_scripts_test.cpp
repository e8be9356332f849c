#include "gateway/speech_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::gateway {
namespace {

std::string describe(const std::vector<VoiceRun>& runs) {
  std::string text;
  for (const VoiceRun& run : runs) text += "[" + run.language + "|" + run.text + "]";
  return text;
}

TEST(VoiceRunsTest, EachScriptGoesToAVoiceThatWritesIt) {
  const struct {
    const char* language;
    std::string text;
    std::string runs;
  } cases[] = {
      {"en-us", "Hello there, how are you?", "[en-us|Hello there, how are you?]"},
      {"de", "Gr\xC3\xBC\xC3\x9F dich, 42!", "[de|Gr\xC3\xBC\xC3\x9F dich, 42!]"},
      // Japanese writes kana and kanji; Latin stays with every voice.
      {"ja", "\xE3\x81\x93\xE3\x82\x93\xE6\x97\xA5 OK", "[ja|\xE3\x81\x93\xE3\x82\x93\xE6\x97\xA5 OK]"},
      // The words that sent espeak-ng into freed memory: Armenian in other voices.
      {"ja", "\xD5\x8F" "B", "[hy|\xD5\x8F][ja|B]"},
      {"de", "Hallo \xD5\x8F\xD4\xB2!", "[de|Hallo ][hy|\xD5\x8F\xD4\xB2!]"},
      {"hy", "\xD5\x8F\xD4\xB2 OK", "[hy|\xD5\x8F\xD4\xB2 OK]"},
      // Cyrillic in Latvian, Greek in Lojban.
      {"lv", "Labdien \xD0\xB6\xD0\xB4", "[lv|Labdien ][ru|\xD0\xB6\xD0\xB4]"},
      {"jbo", "coi \xCE\x94", "[jbo|coi ][el|\xCE\x94]"},
      // A voice keeps every script it writes.
      {"sr", "\xD0\x94\xD0\xB0 da", "[sr|\xD0\x94\xD0\xB0 da]"},
      {"uk", "\xD0\x94\xD0\xB0", "[uk|\xD0\x94\xD0\xB0]"},
      {"cmn", "\xE4\xBD\xA0\xE5\xA5\xBD", "[cmn|\xE4\xBD\xA0\xE5\xA5\xBD]"},
      {"ko", "\xED\x95\x9C\xE5\x9C\x8B", "[ko|\xED\x95\x9C\xE5\x9C\x8B]"},
      {"cmn", "\xE3\x81\x82\xE4\xBD\xA0", "[ja|\xE3\x81\x82][cmn|\xE4\xBD\xA0]"},
      {"hyw", "\xD5\x8F\xD4\xB2", "[hy|\xD5\x8F\xD4\xB2]"},  // espeak-ng hands these on itself
      {"grc", "\xCE\x94", "[grc|\xCE\x94]"},
      {"vi-vn-x-central", "xin ch\xC3\xA0o", "[vi-vn-x-central|xin ch\xC3\xA0o]"},
      // Leading shared characters join the first letters; a combining mark
      // stays with its letter.
      {"en-us", "\xE2\x80\x9C\xD0\x94" "a", "[ru|\xE2\x80\x9C\xD0\x94][en-us|a]"},
      {"de", "\xD0\xB4\xCC\x81 a", "[ru|\xD0\xB4\xCC\x81 ][de|a]"},
      // A script none of the languages writes stays with the chosen voice.
      {"de", "\xE1\x9A\xA0\xE1\x9A\xA2 ok", "[de|\xE1\x9A\xA0\xE1\x9A\xA2 ok]"},
      {"de", "123 \xF0\x9F\x98\x80", "[de|123 \xF0\x9F\x98\x80]"},
      {"de", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(voiceRuns(c.text, c.language)), c.runs) << c.language << " " << c.text;
  }
}

TEST(VoiceRunsTest, IllFormedBytesAreReadAsReplacementCharacters) {
  EXPECT_EQ(describe(voiceRuns("a\xFF" "b", "en-us")), "[en-us|a\xEF\xBF\xBD" "b]");
}

}  // namespace
}  // namespace velmora::gateway
