// RoutedRecognition: the app's speech recognition facility. It hands out the
// on-device recogniser or one that sends the recording to the speech
// gateway's recognition route ("X-API-Service: openai-transcription"),
// chosen per locale at the moment a recogniser is asked for by the
// "velmoraSpeechRecognition" setting:
//
//   device                    the device only (the default): nothing leaves
//                             the machine, and only English is recognised;
//   gatewayForOtherLanguages  the gateway for every locale the device cannot
//                             recognise, the device for English;
//   gateway                   the gateway for every locale.
//
// The gateway recogniser falls back to the device recogniser of the same
// locale, where there is one, whenever the gateway route fails (no gateway,
// no transcription upstream configured there, an upstream failure), so
// English is always recognised, online or not. Recordings go to the gateway
// address the app uses; whether the gateway sends them further is its
// configuration's choice (none by default).
//
// Threads: recognizerFor() from any thread. Gateway answers arrive on the
// HTTP client's transfer thread, device answers on the device facility's
// thread. The dependencies must outlive this object and every recogniser
// and task it hands out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "audio/recognition.h"
#include "platform/http_client.h"
#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::audio {

// The recognition route's service name at the speech gateway.
inline constexpr std::string_view kTranscriptionService = "openai-transcription";

class RoutedRecognition final : public SpeechRecognition {
 public:
  struct Dependencies {
    platform::HttpClient& http;
    const platform::PreferenceStore& prefs;
    SpeechRecognition& device;
    // The speech gateway's address; asked only when a gateway recogniser is
    // needed (it may start the embedded gateway).
    std::function<platform::Result<std::string>()> speechGatewayUrl;
  };

  explicit RoutedRecognition(Dependencies dependencies);

  std::shared_ptr<SpeechRecognizer> recognizerFor(std::string_view locale) override;

 private:
  Dependencies deps_;
};

}  // namespace velmora::audio
