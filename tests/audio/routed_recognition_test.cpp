/*
 * Checks how RoutedRecognition divides recordings between a recogniser on the device and a speech
 * gateway, depending on a stored setting. The device is a stub that knows English, while the
 * gateway is a local test server reached through a real HTTP client, so the requests can be
 * inspected as they were sent. A test stores the route with setRoute(), builds a router with
 * recognition() and passes a locale to transcribe(), which turns every outcome into one comparable
 * string. Request, lookup and device counters then show which side was used.
 */
#include "audio/routed_recognition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "platform/paths.h"
#include "settings/preference_field.h"
#include "support/recording_server.h"
#include "support/temp_dir.h"

namespace velmora::audio {
namespace {

using settings::RecognitionRoute;

// The device: recognises "en-US" only, answering at once.
class EnglishDevice final : public SpeechRecognition {
 public:
  class Recognizer final : public SpeechRecognizer {
   public:
    explicit Recognizer(EnglishDevice& owner) : owner_(owner) {}
    const std::string& locale() const override { return locale_; }
    bool isAvailable() const override { return true; }
    // The handler runs before this call returns, and there is no task to give back. Callers
    // therefore have to cope with an answer that arrives before they hold a task, and with a null
    // task.
    std::shared_ptr<RecognitionTask> recognitionTask(std::filesystem::path, bool, AnswerHandler handler) override {
      ++owner_.transcriptions;
      handler(RecognitionAnswer{RecognitionResult{"heard on the device", true}, std::nullopt});
      return nullptr;
    }

   private:
    EnglishDevice& owner_;
    std::string locale_ = "en-US";
  };

  std::shared_ptr<SpeechRecognizer> recognizerFor(std::string_view locale) override {
    // The match is exact. A null result is how a device says that it has no recogniser for a
    // locale.
    return locale == "en-US" ? std::make_shared<Recognizer>(*this) : nullptr;
  }

  // Atomic, so that a transcription counted on another thread can be read by the test.
  std::atomic<int> transcriptions = 0;
};

class RoutedRecognitionTest : public ::testing::Test {
 protected:
  // The length is given because the text begins with NUL bytes, at which a plain C string would
  // end. The literal is split after \x18 because the following "f" would otherwise be read as
  // another hex digit.
  RoutedRecognitionTest() { std::ofstream(recording_, std::ios::binary) << std::string("\0\0\0\x18" "ftypM4A ", 12); }

  RoutedRecognition recognition(bool gatewayReachable = true) {
    // The address is looked up through a callback, so a test can count the lookups and make them
    // fail. The flag is captured by value because the callback outlives this call.
    return RoutedRecognition({*http_, *prefs_, device_, [this, gatewayReachable]() -> platform::Result<std::string> {
                                ++gatewayLookups_;
                                if (!gatewayReachable) return platform::Error::own("no gateway");
                                return gateway_.url();
                              }});
  }

  // What a recogniser of `locale` made of the recording: the text, or the
  // error's description prefixed "error: "; "none" when there is no recogniser.
  std::string transcribe(RoutedRecognition& routed, const std::string& locale) {
    auto recognizer = routed.recognizerFor(locale);
    if (!recognizer) return "none";
    std::promise<RecognitionAnswer> answered;
    // The task is held in a variable until the function ends, so it is not released while the
    // answer is still awaited.
    auto task = recognizer->recognitionTask(recording_, false,
                                            [&answered](RecognitionAnswer answer) { answered.set_value(answer); });
    // Taking the future after the start loses nothing: a value set during the call, as the device
    // stub does, is kept in the promise. The 30 s limit turns a missing answer into a failed
    // comparison instead of a hang.
    auto future = answered.get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
    const RecognitionAnswer answer = future.get();
    if (answer.error) return "error: " + answer.error->description;
    return answer.result ? answer.result->bestTranscription : "empty";
  }

  void setRoute(RecognitionRoute route) {
    const auto key = settings::keys::velmoraSpeechRecognition;
    // A failed ASSERT leaves this helper and not the calling test, which would go on with the
    // previous setting.
    ASSERT_TRUE(prefs_->setValue(key.name, settings::storedForm<RecognitionRoute>(route)).ok());
  }

  testing::TempDir dir_;
  platform::Paths paths_ = platform::Paths::under(dir_.path()).value();
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      platform::openSqlitePreferenceStore(paths_.preferences()).value();
  std::unique_ptr<platform::HttpClient> http_ = platform::makeCurlHttpClient();
  std::filesystem::path recording_ = dir_.path() / "recording.m4a";
  EnglishDevice device_;
  testing::RecordingServer gateway_;
  int gatewayLookups_ = 0;
};

TEST_F(RoutedRecognitionTest, TheSettingChoosesWhereEachLanguageIsRecognised) {
  gateway_.setHandler([](const platform::ServerRequest&) {
    return platform::ServerResponse{200, {{"Content-Type", "application/json"}}, R"({"text":"heard by the gateway"})"};
  });
  struct Case {
    RecognitionRoute route;
    const char* locale;
    const char* text;
  };
  const Case cases[] = {
      {RecognitionRoute::device, "en-US", "heard on the device"},
      {RecognitionRoute::device, "de-DE", "none"},
      {RecognitionRoute::gatewayForOtherLanguages, "en-US", "heard on the device"},
      {RecognitionRoute::gatewayForOtherLanguages, "de-DE", "heard by the gateway"},
      {RecognitionRoute::gateway, "en-US", "heard by the gateway"},
      {RecognitionRoute::gateway, "th-TH", "heard by the gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(settings::rawValue(c.route)) + " " + c.locale);
    setRoute(c.route);
    // The server counts over the whole loop, so each case compares with the count before it: one
    // more request if the text came from the gateway, none if it came from the device or there was
    // no recogniser.
    const std::size_t sentBefore = gateway_.requestCount();
    auto routed = recognition();
    EXPECT_EQ(transcribe(routed, c.locale), c.text);
    const bool viaGateway = std::string(c.text) == "heard by the gateway";
    ASSERT_EQ(gateway_.requestCount(), sentBefore + (viaGateway ? 1 : 0));
    if (viaGateway) {
      const platform::ServerRequest sent = gateway_.lastRequest();
      // The body is the recording byte for byte, with no form wrapping around it; the service, the
      // language and the type travel in headers.
      EXPECT_EQ(sent.body, std::string("\0\0\0\x18" "ftypM4A ", 12));
      EXPECT_EQ(*platform::findHeader(sent.headers, "X-API-Service"), "openai-transcription");
      EXPECT_EQ(*platform::findHeader(sent.headers, "X-Language"), c.locale);
      EXPECT_EQ(*platform::findHeader(sent.headers, "Content-Type"), "audio/mp4");
    }
  }
}

TEST_F(RoutedRecognitionTest, NothingIsSentAndNoGatewayIsStartedByDefault) {
  auto routed = recognition();
  EXPECT_EQ(transcribe(routed, "en-US"), "heard on the device");
  EXPECT_EQ(transcribe(routed, "ja-JP"), "none");
  EXPECT_EQ(gateway_.requestCount(), 0u);
  // With no setting stored, the router behaves like the device route. It does not even ask for the
  // gateway's address, so no gateway has to exist for it.
  EXPECT_EQ(gatewayLookups_, 0);
}

TEST_F(RoutedRecognitionTest, EnglishFallsBackToTheDeviceWhenTheGatewayFails) {
  setRoute(RecognitionRoute::gateway);
  gateway_.setHandler([](const platform::ServerRequest&) {
    return platform::ServerResponse{
        503, {}, R"({"error":{"message":"service openai-transcription has no provider configured","type":"x"}})"};
  });
  auto routed = recognition();
  EXPECT_EQ(transcribe(routed, "en-US"), "heard on the device");
  // One transcription on the device, made after the gateway had refused the English recording.
  EXPECT_EQ(device_.transcriptions, 1);
  // German has no recogniser on the device to fall back to, so the failure is reported, with the
  // HTTP status and the message taken from the JSON body.
  EXPECT_EQ(transcribe(routed, "de-DE"),
            "error: the speech gateway did not transcribe the recording (HTTP 503: service openai-transcription has "
            "no provider configured)");

  auto unreachable = recognition(false);
  EXPECT_EQ(transcribe(unreachable, "en-US"), "heard on the device");
  // When the address lookup itself fails, a language the device lacks gets no recogniser at all,
  // where the refused request above gave an error as its answer.
  EXPECT_EQ(transcribe(unreachable, "de-DE"), "none");
}

}  // namespace
}  // namespace velmora::audio
