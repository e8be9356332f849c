/*
 * Runs the pure helpers behind the speech providers on fixed inputs, with no server, network or
 * file. One test maps a service and its headers to a language and gender, one checks which values
 * count as identifiers and how XML is escaped, and one checks how ill-formed UTF-8 is repaired.
 * The inputs sit in tables, and a failing row prints its own values or name.
 */
#include "gateway/speech_params.h"

#include <gtest/gtest.h>

namespace velmora::gateway {
namespace {

TEST(SpeechParamsTest, TheOfflineVoiceFollowsTheRequestsVoiceAndLanguage) {
  struct Case {
    std::string service;
    platform::HttpHeaders headers;
    std::string language;
    SynthesisGender gender;
  };
  // An unknown voice with an unknown language ends as a female en-us voice. With no language
  // header, the Azure rows take the language from the voice name: th-TH gives "th", but pt-BR
  // keeps its region as "pt-br".
  const Case cases[] = {
      {"elevenlabs-text2speech", {{"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"}, {"X-Language", "German"}}, "de",
       SynthesisGender::male},
      {"elevenlabs-text2speech", {{"X-Voice-ID", "HDo5iQ6P262Vi5s030TC"}, {"X-Language", "TraditionChinese"}}, "cmn",
       SynthesisGender::female},
      {"elevenlabs-text2speech", {{"X-Voice-ID", "yyyyyyyyyyyyyyyyyyyy"}, {"X-Language", "Klingon"}}, "en-us",
       SynthesisGender::female},
      {"azure-text2speech", {{"X-Voice-ID", "th-TH-PhairotNeural"}}, "th", SynthesisGender::male},
      {"azure-text2speech", {{"X-Voice-ID", "pt-BR-BrendaNeural"}}, "pt-br", SynthesisGender::female},
      {"openai-tts", {{"X-Voice", "echo"}}, "en-us", SynthesisGender::male},
      {"openai-tts", {{"X-Voice", "nova"}}, "en-us", SynthesisGender::female},
  };
  for (const auto& c : cases) {
    const auto voice = offlineVoiceFor(ProviderRequest{c.service, c.headers, "", std::nullopt});
    EXPECT_EQ(voice.language, c.language) << c.service << " " << c.headers.front().second;
    EXPECT_EQ(voice.gender, c.gender) << c.service << " " << c.headers.front().second;
  }
}

TEST(SpeechParamsTest, IdentifiersAndXmlEscaping) {
  for (const char* good : {"pSfivq1mIHnYTVwluxnz", "en-US-JennyNeural", "tts-1-hd", "eastus", "a_b"}) {
    EXPECT_TRUE(isIdentifierValue(good)) << good;
  }
  // Percent signs are refused too, so an encoded slash cannot pass as an identifier.
  for (const char* bad : {"", "a b", "a/b", "a.b", "a%2F", "a\r\n", "caf\xC3\xA9"}) EXPECT_FALSE(isIdentifierValue(bad)) << bad;
  EXPECT_EQ(xmlEscaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
}

TEST(SpeechParamsTest, TextIsMadeValidUtf8WithOneReplacementPerIllFormedPart) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text;
    std::string valid;
  };
  // A truncated but possible sequence counts as one part: E4 BD gives one replacement. In ED A0 80
  // the second byte may not follow the first, so the three bytes count singly. Literals are split
  // before "b" and "c" because a hex escape would absorb those letters.
  const Case cases[] = {
      {"well-formed text stays", "caf\xC3\xA9 \xE4\xBD\xA0 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xBD\xA0 \xF0\x9F\x98\x80"},
      {"a stray continuation byte", "a\x80" "b", "a" + replacement + "b"},
      {"a lead byte cut short at the end", "ab\xE4\xBD", "ab" + replacement},
      {"a lead byte cut short by ASCII", "\xE4\xBD" "c", replacement + "c"},
      {"bytes that never start a sequence", "\xC0\xAF\xFF", replacement + replacement + replacement},
      {"an encoded surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
      {"past U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"a NUL byte is well-formed", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validUtf8(c.text), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace velmora::gateway
