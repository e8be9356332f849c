/*
 * Puts the model and voice into request headers, has makeSpeechRequest build the request around
 * the text, and either reports an unusable address or header at once or hands the request and the
 * completion to sendSpeechRequestOnce.
 */
#include "services/openai_text_to_speech_api.h"

#include <utility>

#include "services/speech_errors.h"

namespace velmora::services {

OpenAITextToSpeechAPI::OpenAITextToSpeechAPI(std::string workerURL, const platform::Platform& platform)
    : workerURL_(std::move(workerURL)), platform_(platform) {}

void OpenAITextToSpeechAPI::synthesizeSpeech(std::string_view model, std::string_view voice, std::string_view text,
                                             SpeechCompletion completion) {
  platform::HttpHeaders headers = {
      {"X-API-Service", "openai-tts"},
      {"X-Model", std::string(model)},
      {"X-Voice", std::string(voice)},
  };
  platform::HttpRequest request = makeSpeechRequest(workerURL_, std::move(headers), text);
  // The header check runs on the finished request, so it also covers headers that
  // makeSpeechRequest may have added.
  if (!isValidHttpAddress(workerURL_) || !areSafeHeaders(request.headers)) {
    return completion(speechError(OpenAIAPITextToSpeechError::invalidURL));
  }
  sendSpeechRequestOnce(platform_, std::move(request), platform_.paths.tmp(),
                        speechError(OpenAIAPITextToSpeechError::invalidResponse), std::move(completion));
}

}  // namespace velmora::services
