// OpenAITextToSpeechAPI: the general text-to-speech client. Sends a text to
// the speech gateway as service "openai-tts" with a model ("tts-1",
// "tts-1-hd") and a voice ("nova", "echo"), and stores the MP3 answer in the
// tmp folder. No retries.
//
// Threads: synthesizeSpeech may be called from any thread and returns at
// once. The completion runs exactly once: on the MainQueue for success and
// for a failed file write; on the HTTP thread for a transport error or a
// status outside 200-299; synchronously inside the call when the address is
// not valid or a header value cannot be sent.
//
// Ownership: uses the Platform's shared HTTP client; the Platform's objects
// must outlive every request.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "services/speech_request.h"

namespace velmora::services {

class OpenAITextToSpeechAPI {
 public:
  OpenAITextToSpeechAPI(std::string workerURL, const platform::Platform& platform);

  const std::string& workerURL() const { return workerURL_; }

  // Fails with OpenAIAPITextToSpeechError::invalidURL for a bad gateway
  // address or a model or voice with control characters (the request cannot
  // be formed), OpenAIAPITextToSpeechError::invalidResponse for a status
  // outside 200-299.
  void synthesizeSpeech(std::string_view model, std::string_view voice, std::string_view text,
                        SpeechCompletion completion);

 private:
  std::string workerURL_;
  platform::Platform platform_;
};

}  // namespace velmora::services
