/*
 * Checks how ReplySpeaker turns a reply and the stored preferences into one speech request. All
 * three speech clients point at the same recording server, so the X-API-Service header tells which
 * one was chosen and the other headers show the voice and model. A test sets preferences, speaks,
 * and inspects the request that arrived; the handler separately records the start of a request and
 * its result. Preferences last for a whole test, and speaking can itself write some, so the
 * table-driven tests remove the keys they use before each case.
 */
#include "services/speak_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "speech_fixture.h"

namespace velmora::services {
namespace {

using velmora::testing::ServerResponse;

// Records what the screen would see.
class RecordingHandler final : public SpeechReplyHandler {
 public:
  void speechRequestStarting(const SpeechChoice& choice) override {
    // Both callbacks lock the same mutex, so the recorder does not depend on which thread they are
    // called from.
    std::lock_guard lock(mutex_);
    started.push_back(choice);
  }
  // Keeps whether the request succeeded and for which service; the stored file or the error is
  // dropped.
  void handleSpeechResult(SpeechResult result, SpeechService service) override {
    std::lock_guard lock(mutex_);
    results.emplace_back(result.ok(), service);
  }

  std::mutex mutex_;
  std::vector<SpeechChoice> started;
  std::vector<std::pair<bool, SpeechService>> results;
};

class SpeakReplyTest : public SpeechFixture {
 protected:
  // The speaker is given the three clients, so they are declared before it and are built first and
  // destroyed last. The handler set in the body answers every request with 200, which spares the
  // tests from queueing replies.
  SpeakReplyTest()
      : elevenLabs_(server_.url(), platform_, platform::makeCurlHttpClient()),
        azure_(server_.url(), platform_),
        openAI_(server_.url(), platform_),
        speaker_(*prefs_, log_, SpeechClients{elevenLabs_, azure_, openAI_}) {
    server_.setHandler([](const platform::ServerRequest&) { return ServerResponse{200, {}, "mp3"}; });
  }

  void set(const std::map<std::string, platform::PrefValue>& values) {
    // A failed ASSERT leaves this helper and not the calling test, which goes on with the failure
    // recorded.
    for (const auto& [key, value] : values) ASSERT_TRUE(prefs_->setValue(key, value).ok());
  }

  // Speaks `text` and returns the request the gateway received.
  platform::ServerRequest speak(std::string_view text, bool narrator = false) {
    // The server counts requests over the whole test, so the wait is for one more than before. A
    // fixed count would be met at once by an earlier request.
    const auto before = server_.requestCount();
    const auto choice = speaker_.speakReply(text, narrator, handler_);
    EXPECT_TRUE(choice.has_value());
    EXPECT_TRUE(server_.waitForRequests(before + 1));
    // Returned as soon as the server has the request, which can be before the speech result
    // exists. A test that needs the result must wait for it separately.
    return server_.lastRequest();
  }

  static std::string header(const platform::ServerRequest& request, std::string_view name) {
    const std::string* value = platform::findHeader(request.headers, name);
    return value ? *value : "<absent>";
  }

  ElevenLabsText2SpeechAPI elevenLabs_;
  AzureTextToSpeechAPI azure_;
  OpenAITextToSpeechAPI openAI_;
  ReplySpeaker speaker_;
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

// The limit is inclusive: 500 characters are spoken and 501 are declined. The flag text is 499
// letters plus one flag, so 500 characters, although it has 507 bytes and 501 code points.
TEST_F(SpeakReplyTest, DeclinesLongRepliesAndLongResponseMode) {
  const std::string limit(500, 'a');
  // An emoji flag is one character of eight bytes: the limit counts characters.
  const std::string flags = std::string(499, 'b') + "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
  EXPECT_FALSE(speaker_.speakReply(limit + "a", false, handler_).has_value());
  EXPECT_TRUE(speaker_.speakReply(limit, false, handler_).has_value());
  EXPECT_TRUE(speaker_.speakReply(flags, false, handler_).has_value());
  set({{"longResponseMode", true}});
  // Five characters are far below the limit, so the preference alone is what declines this reply.
  EXPECT_FALSE(speaker_.speakReply("short", false, handler_).has_value());

  ASSERT_TRUE(server_.waitForRequests(2));
  // Two of the four calls were accepted; a declined reply must not announce a start.
  EXPECT_EQ(handler_->started.size(), 2u);
  const auto requests = server_.requests();
  // Searches all requests because the two accepted ones may reach the server in either order.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.body == limit; }), 1);
}

TEST_F(SpeakReplyTest, SpeaksTheQuotedWordsWithoutEmojiOrDigits) {
  const auto request = speak("(smiles) \"I have 2 cats \xF0\x9F\x98\xBA and you?\" (waves) \"#1 fan!\"");
  EXPECT_EQ(request.body, "I have  cats  and you? fan!");
  EXPECT_TRUE(log_.contains("gptResponseWithoutEmoji: (smiles) \"I have  cats  and you?\" (waves) \" fan!\""));
  EXPECT_TRUE(log_.contains("spokenText: I have  cats  and you? fan!"));
}

// Voice order, weakest first: the default for the gender, the stored choice, the voice tied to a
// reserved agent name, and a pasted identifier. A reserved name also replaces the stored choice,
// whereas a pasted identifier applies to the request and leaves voiceID with the voice found
// without it. Nineteen pasted characters are ignored and twenty are used.
TEST_F(SpeakReplyTest, HighQualityVoiceDefaultsReservedNamesAndPastedIdentifiers) {
  struct Case {
    const char* name;
    std::map<std::string, platform::PrefValue> prefs;
    std::string expectedVoice;
    std::string expectedStoredVoice;
  };
  const Case cases[] = {
      {"default female", {}, "eVItLK1UvXctxuaRV2Oq", "eVItLK1UvXctxuaRV2Oq"},
      {"default male", {{"agentGender", std::string("male")}}, "pSfivq1mIHnYTVwluxnz", "pSfivq1mIHnYTVwluxnz"},
      {"chosen voice kept", {{"voiceID", std::string("TC0Zp7WVFzhA8zpTlRqV")}}, "TC0Zp7WVFzhA8zpTlRqV",
       "TC0Zp7WVFzhA8zpTlRqV"},
      {"reserved name", {{"voiceID", std::string("TC0Zp7WVFzhA8zpTlRqV")}, {"agentName", std::string("Corin VALE")}},
       "4zpwlJtIaPWcI1Sh5dUd", "4zpwlJtIaPWcI1Sh5dUd"},
      {"pasted 19 ignored", {{"customeinputVoiceId", std::string(19, 'x')}}, "eVItLK1UvXctxuaRV2Oq",
       "eVItLK1UvXctxuaRV2Oq"},
      {"pasted 20 wins", {{"agentName", std::string("mirela santoro")}, {"customeinputVoiceId", std::string(20, 'y')}},
       std::string(20, 'y'), "U0VMYl1hwrHNQmUsdOzk"},
  };
  for (const auto& c : cases) {
    // voiceID is written by speaking, so without the removal a case would start with the voice of
    // the one before it as its stored choice.
    for (const char* key : {"voiceID", "agentGender", "agentName", "customeinputVoiceId"}) {
      ASSERT_TRUE(prefs_->remove(key).ok());
    }
    set(c.prefs);
    // Several cases end in the same voice, so an old "Final voiceID" line could satisfy the check
    // below.
    log_.clear();
    const auto request = speak("Hello");
    EXPECT_EQ(header(request, "X-API-Service"), "elevenlabs-text2speech") << c.name;
    EXPECT_EQ(header(request, "X-Voice-ID"), c.expectedVoice) << c.name;
    EXPECT_EQ(prefs_->textValue("voiceID", ""), c.expectedStoredVoice) << c.name;
    EXPECT_TRUE(log_.contains("Final voiceID: " + c.expectedVoice)) << c.name;
  }
  // The fallback passed is true, so false can come from nowhere but a stored value.
  EXPECT_FALSE(prefs_->boolValue("thefirstVoice", true));
}

TEST_F(SpeakReplyTest, HighQualityParametersComeFromThePreferences) {
  set({{"language", std::string("German")}, {"voiceStability", 0.5}, {"voiceSimilarityBoost", 0.75}});
  const auto request = speak("Hallo");
  EXPECT_EQ(header(request, "X-Language"), "German");
  // 0.5 and 0.75 are exact in binary floating point, so no rounding digits can show up in the
  // header text.
  EXPECT_EQ(header(request, "X-Stability"), "0.5");
  EXPECT_EQ(header(request, "X-Similarity-Boost"), "0.75");
}

// Thai goes to the neural service even though high quality was not switched off. With it off, the
// cases that set allowNSFW to false go to the general service and the others to the neural one. A
// narrator gets the voice of the other gender: echo beside a female character, nova beside a male
// one.
TEST_F(SpeakReplyTest, ChoosesTheNeuralOrGeneralServiceAndTheNarratorsOtherVoice) {
  struct Case {
    const char* name;
    std::map<std::string, platform::PrefValue> prefs;
    bool narrator;
    std::string service;
    // The neural service carries its voice in X-Voice-ID and the general one in X-Voice, so each
    // case names the header to read.
    std::string voiceHeader;
    std::string voice;
    std::string model;
  };
  const Case cases[] = {
      {"Thai is not a high-quality language", {{"language", std::string("Thai")}}, false, "azure-text2speech",
       "X-Voice-ID", "th-TH-AcharaNeural", "<absent>"},
      {"unknown language reads as English", {{"language", std::string("Klingon")}, {"useHighQualitySpeech", false}},
       false, "azure-text2speech", "X-Voice-ID", "en-US-JennyNeural", "<absent>"},
      {"narrator of a female character, neural", {{"useHighQualitySpeech", false}, {"language", std::string("French")}},
       true, "azure-text2speech", "X-Voice-ID", "fr-FR-MauriceNeural", "<absent>"},
      {"narrator of a female character, general", {{"useHighQualitySpeech", false}, {"allowNSFW", false}}, true,
       "openai-tts", "X-Voice", "echo", "tts-1-hd"},
      {"male character in voice mode, general",
       {{"useHighQualitySpeech", false}, {"allowNSFW", false}, {"agentGender", std::string("male")},
        {"mode", std::string("chat")}},
       false, "openai-tts", "X-Voice", "echo", "tts-1"},
      {"narrator of a male character, general",
       {{"useHighQualitySpeech", false}, {"allowNSFW", false}, {"agentGender", std::string("male")}}, true,
       "openai-tts", "X-Voice", "nova", "tts-1-hd"},
  };
  for (const auto& c : cases) {
    // Restores the defaults, such as a female character. Otherwise the "chat" mode of the fifth
    // case would still be set in the sixth, which does not ask for it.
    for (const char* key : {"language", "useHighQualitySpeech", "allowNSFW", "agentGender", "mode"}) {
      ASSERT_TRUE(prefs_->remove(key).ok());
    }
    set(c.prefs);
    const auto request = speak("Hello", c.narrator);
    EXPECT_EQ(header(request, "X-API-Service"), c.service) << c.name;
    EXPECT_EQ(header(request, c.voiceHeader), c.voice) << c.name;
    EXPECT_EQ(header(request, "X-Model"), c.model) << c.name;
  }
  // The counterpart of the high-quality test: speaking through the other two services must not
  // store false here.
  EXPECT_TRUE(prefs_->boolValue("thefirstVoice", true));
}

TEST_F(SpeakReplyTest, TheResultReachesTheHandlerWithItsService) {
  set({{"useHighQualitySpeech", false}});
  speak("Hello");
  // speak returned when the server had the request, so the result may still be on its way. It is
  // delivered by a queue task, and running that task here means the handler has it before the
  // checks below.
  ASSERT_TRUE(queue_.waitForTask(std::chrono::seconds(10)));
  queue_.runPending();
  ASSERT_EQ(handler_->started.size(), 1u);
  EXPECT_EQ(handler_->started[0].voice, "en-US-JennyNeural");
  ASSERT_EQ(handler_->results.size(), 1u);
  EXPECT_TRUE(handler_->results[0].first);
  EXPECT_EQ(handler_->results[0].second, SpeechService::neural);
}

}  // namespace
}  // namespace velmora::services
