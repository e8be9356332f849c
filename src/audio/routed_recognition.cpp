/*
 * Chooses between a device recogniser and one that sends the whole recording to the speech
 * gateway. The route is settled when a recogniser is asked for; a gateway recogniser then sends
 * the file's bytes and turns the HTTP answer into text or an error. On an error the transcription
 * passes to the device recogniser, if one is available, with the same handler, and the gateway's
 * error is dropped. Both stages share one task, so a single cancel() covers whichever is running.
 */
#include "audio/routed_recognition.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "settings/preference_field.h"

namespace velmora::audio {

namespace {

using platform::Error;

constexpr std::chrono::seconds kTimeout{60};

// The "Content-Type" a recording is sent with, by its file's extension.
std::string contentTypeOf(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".wav") return "audio/wav";
  if (extension == ".webm") return "audio/webm";
  if (extension == ".ogg") return "audio/ogg";
  if (extension == ".mp3") return "audio/mpeg";
  if (extension == ".flac") return "audio/flac";
  // Any other extension counts as MPEG-4 audio, which is what the recorder's own "recording.m4a"
  // holds.
  return "audio/mp4";
}

// The file's bytes; empty when it cannot be read (the gateway then refuses
// the empty recording, and that answer reports the failure).
std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of the gateway's answer, or why there is none.
platform::Result<std::string> transcriptOf(const platform::HttpResult& result) {
  if (!result.ok()) return Error::own("the speech gateway could not be reached: " + result.error().description);
  const platform::HttpResponse& response = result.value();
  // With exceptions off, a body that isn't JSON parses to a discarded value, for which is_object()
  // is false, so an HTML page sent with status 200 ends as "HTTP 200" in the error below.
  const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
  if (response.status == 200 && body.is_object() && body.contains("text") && body["text"].is_string()) {
    return body["text"].get<std::string>();
  }
  std::string reason = "HTTP " + std::to_string(response.status);
  // A missing message comes back from value() as null, which fails is_string(). Status 502 with
  // {"error":{"message":"busy"}} yields "HTTP 502: busy"; without that object it is just "HTTP
  // 502".
  if (body.is_object() && body.contains("error") && body["error"].is_object() &&
      body["error"].value("message", nlohmann::json()).is_string()) {
    reason += ": " + body["error"]["message"].get<std::string>();
  }
  return Error::own("the speech gateway did not transcribe the recording (" + reason + ")");
}

// A transcription through the gateway, and the device task that took over
// when the gateway failed.
class GatewayTask final : public RecognitionTask {
 public:
  void cancel() override {
    std::shared_ptr<RecognitionTask> fallback;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      // Copied out so that the device's cancel() runs without mutex_ held.
      fallback = fallback_;
    }
    if (fallback) fallback->cancel();
  }

  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // Hands the transcription to `device`, unless it was cancelled meanwhile.
  void fallBackTo(SpeechRecognizer& device, const std::filesystem::path& file,
                  const SpeechRecognizer::AnswerHandler& handler) {
    // The lock spans both the check and the start, so a concurrent cancel() either comes first and
    // nothing starts, or waits and then finds fallback_ to cancel.
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    fallback_ = device.recognitionTask(file, false, handler);
  }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;                      // guarded by mutex_
  std::shared_ptr<RecognitionTask> fallback_;  // guarded by mutex_
};

class GatewayRecognizer final : public SpeechRecognizer {
 public:
  GatewayRecognizer(platform::HttpClient& http, std::string gatewayUrl, std::string locale,
                    std::shared_ptr<SpeechRecognizer> device)
      : http_(http), gatewayUrl_(std::move(gatewayUrl)), locale_(std::move(locale)), device_(std::move(device)) {}

  const std::string& locale() const override { return locale_; }
  // Gateway trouble shows only in the answer, where the fallback handles it.
  bool isAvailable() const override { return true; }

  std::shared_ptr<RecognitionTask> recognitionTask(std::filesystem::path audioFile, bool,
                                                   AnswerHandler handler) override {
    auto task = std::make_shared<GatewayTask>();
    platform::HttpRequest request;
    request.url = gatewayUrl_;
    request.headers = {{"Content-Type", contentTypeOf(audioFile)},
                       {"X-API-Service", std::string(kTranscriptionService)},
                       {"X-Language", locale_}};
    request.body = fileBytes(audioFile);
    request.timeout = kTimeout;
    // Captures the task and device_ by shared_ptr and not this, so the recogniser may be released
    // before the answer arrives.
    http_.send(std::move(request), [task, device = device_, file = std::move(audioFile),
                                    handler = std::move(handler)](platform::HttpResult result) {
      auto text = transcriptOf(result);
      // An empty transcript counts as success here and does not trigger the fallback.
      if (!text.ok() && device && device->isAvailable()) return task->fallBackTo(*device, file, handler);
      if (task->cancelled()) return;
      if (!text.ok()) return handler(RecognitionAnswer{std::nullopt, text.error()});
      handler(RecognitionAnswer{RecognitionResult{std::move(text).value(), true}, std::nullopt});
    });
    return task;
  }

 private:
  platform::HttpClient& http_;
  const std::string gatewayUrl_;
  const std::string locale_;
  const std::shared_ptr<SpeechRecognizer> device_;  // may be null
};

}  // namespace

RoutedRecognition::RoutedRecognition(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::shared_ptr<SpeechRecognizer> RoutedRecognition::recognizerFor(std::string_view locale) {
  const settings::RecognitionRoute route = settings::readPreference(deps_.prefs, settings::keys::velmoraSpeechRecognition);
  std::shared_ptr<SpeechRecognizer> device = deps_.device.recognizerFor(locale);
  // With gatewayForOtherLanguages, a locale the device has a recogniser for, such as en-US, stays
  // on the device; one it lacks, such as fr-FR, goes to the gateway.
  const bool viaGateway = route == settings::RecognitionRoute::gateway ||
                          (route == settings::RecognitionRoute::gatewayForOtherLanguages && device == nullptr);
  if (!viaGateway) return device;
  auto url = deps_.speechGatewayUrl();
  // Without an address the device answers alone; for a locale it lacks, the caller gets nullptr.
  if (!url.ok()) return device;
  return std::make_shared<GatewayRecognizer>(deps_.http, std::move(url).value(), std::string(locale),
                                             std::move(device));
}

}  // namespace velmora::audio
