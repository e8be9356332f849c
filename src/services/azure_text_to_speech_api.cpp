/*
 * Turns a text, a voice and a style into a single HTTP request and hands it to the shared sending
 * helper; input that fails a check completes with an error before anything is sent.
 */
#include "services/azure_text_to_speech_api.h"

#include <utility>

#include "services/speech_errors.h"

namespace velmora::services {

AzureTextToSpeechAPI::AzureTextToSpeechAPI(std::string workerURL, const platform::Platform& platform)
    : workerURL_(std::move(workerURL)), platform_(platform) {}

void AzureTextToSpeechAPI::synthesizeSpeech(std::string_view voiceName, std::string_view text,
                                            std::string_view style, SpeechCompletion completion) {
  if (!isValidHttpAddress(workerURL_)) return completion(speechError(AzureAPIError::invalidURL));
  platform::HttpHeaders headers = {
      {"X-API-Service", "azure-text2speech"},
      {"X-Voice-ID", std::string(voiceName)},
      {"X-Region", "eastus"},
      {"X-Express-Style", std::string(style)},
  };
  platform::HttpRequest request = makeSpeechRequest(workerURL_, std::move(headers), text);
  // Voice and style come from the caller and become header values, where a line break could start
  // another header, so the finished set is checked before sending.
  if (!areSafeHeaders(request.headers)) return completion(speechError(AzureAPIError::invalidParameters));
  sendSpeechRequestOnce(platform_, std::move(request), platform_.paths.tmp(),
                        speechError(AzureAPIError::invalidResponse), std::move(completion));
}

}  // namespace velmora::services
