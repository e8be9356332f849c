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
  for (const char* bad : {"", "a b", "a/b", "a.b", "a%2F", "a\r\n", "caf\xC3\xA9"}) EXPECT_FALSE(isIdentifierValue(bad)) << bad;
  EXPECT_EQ(xmlEscaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
}

}  // namespace
}  // namespace velmora::gateway
