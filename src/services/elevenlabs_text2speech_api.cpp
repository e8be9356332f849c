/*
 * Sends a text over the client's own HTTP session and stores the answer in the caches folder,
 * starting the next try from the callback of a failed one. The callbacks share ownership of the
 * state they need, so they can outlive the client object. The session belongs to the client alone,
 * and the mutex with the closing flag keeps a try from using it after destruction has begun.
 */
#include "services/elevenlabs_text2speech_api.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "services/speech_errors.h"

namespace velmora::services {

struct ElevenLabsText2SpeechAPI::Shared {
  Shared(const platform::Platform& p, platform::HttpClient* s) : platform(p), session(s) {}

  const platform::Platform platform;
  // Not owned. Use it only with the mutex held and closing still false.
  platform::HttpClient* const session;

  bool isClosing() {
    std::lock_guard lock(mutex);
    return closing;
  }

  std::mutex mutex;
  bool closing = false;  // guarded by mutex; set once the client is going away
};

namespace {

// One try's answer: the stored file, or why this try failed.
SpeechResult mapAnswer(const platform::Platform& platform, platform::HttpResult answer) {
  if (!answer) return answer.error();
  const auto& response = answer.value();
  if (!isSuccessStatus(response.status)) return speechError(APIError::invalidResponse);
  const auto caches = platform.paths.caches();
  std::error_code ec;
  // The error_code form does not throw. A missing folder counts as a failed try and is therefore
  // retried.
  if (!std::filesystem::is_directory(caches, ec)) return speechError(APIError::invalidResponse);
  return writeSpeechFile(caches, response.body, platform.random);
}

}  // namespace

ElevenLabsText2SpeechAPI::ElevenLabsText2SpeechAPI(std::string workerURL, const platform::Platform& platform,
                                                   std::unique_ptr<platform::HttpClient> session)
    : workerURL_(std::move(workerURL)),
      session_(std::move(session)),
      shared_(std::make_shared<Shared>(platform, session_.get())) {}

ElevenLabsText2SpeechAPI::~ElevenLabsText2SpeechAPI() {
  {
    // The lock must end with this block. Completions cancelled by the reset below call
    // isClosing(), which takes the same mutex.
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  // Cancels what is still in flight; those completions see `closing` and do
  // not retry.
  session_.reset();
}

void ElevenLabsText2SpeechAPI::synthesizeSpeech(std::string_view voiceID, std::string_view text,
                                                std::string_view language, float stability, float similarityBoost,
                                                SpeechCompletion completion) {
  if (!isValidHttpAddress(workerURL_)) return completion(speechError(APIError::invalidURL));
  platform::HttpHeaders headers = {
      {"Content-Type", "application/json"},
      {"X-API-Service", "elevenlabs-text2speech"},
      {"X-Voice-ID", std::string(voiceID)},
      {"X-Language", std::string(language)},
      {"X-Stability", floatHeaderText(stability)},
      {"X-Similarity-Boost", floatHeaderText(similarityBoost)},
  };
  platform::HttpRequest request = makeSpeechRequest(workerURL_, std::move(headers), text);
  if (!areSafeHeaders(request.headers)) return completion(speechError(APIError::invalidParameters));
  // The count is of retries, so 3 allows up to four sends.
  sendWithRetry(shared_, std::move(request), maxRetryAttempts, std::move(completion));
}

void ElevenLabsText2SpeechAPI::sendWithRetry(std::shared_ptr<Shared> shared, platform::HttpRequest request,
                                             int attemptsLeft, SpeechCompletion completion) {
  // Held while sending so the destructor cannot take the session away
  // between the check of `closing` and the send.
  std::unique_lock lock(shared->mutex);
  if (shared->closing) {
    // Released first, so the completion does not run with the mutex held.
    lock.unlock();
    return completion(platform::Error::own("cancelled"));
  }
  auto* session = shared->session;
  // The callback keeps its own copy of the request for a retry. send must not run it inline,
  // because the mutex is still held here and the callback may lock it.
  session->send(request, [shared, request, attemptsLeft,
                          completion = std::move(completion)](platform::HttpResult answer) mutable {
    auto result = mapAnswer(shared->platform, std::move(answer));
    // attemptsLeft runs 3, 2, 1, 0. The first three failures log 2, 1 and 0 remaining, and the
    // fourth is passed to the completion.
    if (result.ok() || attemptsLeft < 1 || shared->isClosing()) return completion(std::move(result));
    shared->platform.log.line("Error occurred, retrying... Remaining attempts: " + std::to_string(attemptsLeft - 1));
    sendWithRetry(std::move(shared), std::move(request), attemptsLeft - 1, std::move(completion));
  });
}

}  // namespace velmora::services
