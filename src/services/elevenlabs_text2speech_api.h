// ElevenLabsText2SpeechAPI: the high-quality ("Natural human voice") speech
// client. Sends a text to the speech gateway as service
// "elevenlabs-text2speech" and stores the MP3 answer in the Caches folder.
//
// A failed try (transport error, a status outside 200-299, a failed file
// write) is repeated at once, at most `maxRetryAttempts` times, with the
// console line "Error occurred, retrying... Remaining attempts: N".
//
// Threads: synthesizeSpeech may be called from any thread and returns at
// once. Its completion runs exactly once: on this client's own HTTP transfer
// thread for success and for a failed request, synchronously inside the call
// when the address is not valid or a header value cannot be sent. Requests
// in flight when the client is destroyed complete with the HTTP client's
// cancellation error, without retrying.
//
// Ownership: the client owns its HTTP session; the Platform's objects must
// outlive it and every request.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "services/speech_request.h"

namespace velmora::services {

class ElevenLabsText2SpeechAPI {
 public:
  static constexpr int maxRetryAttempts = 3;

  // `session` is this client's own HTTP client (not the application's shared
  // one); requests use the 60-second timeout.
  ElevenLabsText2SpeechAPI(std::string workerURL, const platform::Platform& platform,
                           std::unique_ptr<platform::HttpClient> session);
  ~ElevenLabsText2SpeechAPI();
  ElevenLabsText2SpeechAPI(const ElevenLabsText2SpeechAPI&) = delete;
  ElevenLabsText2SpeechAPI& operator=(const ElevenLabsText2SpeechAPI&) = delete;

  // `language` is the raw value of the conversation language ("English",
  // "TraditionChinese", ...). Fails with APIError::invalidURL for a bad
  // gateway address, APIError::invalidParameters for a voice or language with
  // control characters, APIError::invalidResponse for a status outside
  // 200-299.
  void synthesizeSpeech(std::string_view voiceID, std::string_view text, std::string_view language, float stability,
                        float similarityBoost, SpeechCompletion completion);

 private:
  struct Shared;
  // Sends one try and, on failure, the next ones; the completion gets the
  // first success or the last failure.
  static void sendWithRetry(std::shared_ptr<Shared> shared, platform::HttpRequest request, int attemptsLeft,
                            SpeechCompletion completion);

  std::string workerURL_;
  std::unique_ptr<platform::HttpClient> session_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::services
