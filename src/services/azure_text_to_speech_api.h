// AzureTextToSpeechAPI: the neural-voice speech client. Sends a text to the
// speech gateway as service "azure-text2speech" with a voice name (one
// female and one male voice per language) and a speaking style, and stores
// the MP3 answer in the tmp folder. No retries.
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

class AzureTextToSpeechAPI {
 public:
  AzureTextToSpeechAPI(std::string workerURL, const platform::Platform& platform);

  const std::string& workerURL() const { return workerURL_; }

  // Fails with AzureAPIError::invalidURL for a bad gateway address,
  // AzureAPIError::invalidParameters for a voice or style with control
  // characters, AzureAPIError::invalidResponse for a status outside 200-299.
  void synthesizeSpeech(std::string_view voiceName, std::string_view text, std::string_view style,
                        SpeechCompletion completion);

 private:
  std::string workerURL_;
  platform::Platform platform_;
};

}  // namespace velmora::services
