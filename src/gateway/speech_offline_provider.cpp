// The built-in offline voice behind the speech endpoint: espeak-ng and LAME
// on a worker thread, so the listeners' I/O threads never wait for a
// synthesis.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "gateway/speech_params.h"
#include "gateway/speech_providers.h"
#include "gateway/speech_synthesis.h"

namespace velmora::gateway {

namespace {

class OfflineSpeechProvider final : public Provider {
 public:
  explicit OfflineSpeechProvider(std::size_t queueLimit) : queueLimit_(queueLimit), worker_([this] { run(); }) {}

  ~OfflineSpeechProvider() override {
    std::deque<Job> abandoned;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      abandoned.swap(jobs_);
    }
    wake_.notify_all();
    worker_.join();
    for (auto& job : abandoned) job.reply(GatewayFailure::unavailable("the offline voice is shutting down"));
  }

  void serve(ProviderRequest request, ProviderReply reply) override {
    const std::string* voice = platform::findHeader(request.headers, voiceHeaderOf(request.service));
    if (voice != nullptr && !isIdentifierValue(*voice)) {
      return reply(GatewayFailure::badRequest("the header " + std::string(voiceHeaderOf(request.service)) +
                                              " must be letters, digits, '-' or '_'"));
    }
    Job job{std::move(request.body), offlineVoiceFor(request), std::move(reply)};
    {
      std::lock_guard lock(mutex_);
      if (!stopping_ && jobs_.size() < queueLimit_) {
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return;
      }
    }
    job.reply(GatewayFailure::unavailable("the offline voice is busy; try again"));
  }

 private:
  struct Job {
    std::string text;
    SynthesisVoice voice;
    ProviderReply reply;
  };

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      auto mp3 = synthesizeMp3(job.text, job.voice);
      if (mp3) {
        job.reply(mp3Response(std::move(mp3).value()));
      } else {
        job.reply(GatewayFailure::internal(mp3.error().description));
      }
    }
  }

  const std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  std::thread worker_;     // last: starts once the members above exist
};

}  // namespace

std::shared_ptr<Provider> makeOfflineSpeechProvider(std::size_t queueLimit) {
  return std::make_shared<OfflineSpeechProvider>(queueLimit);
}

}  // namespace velmora::gateway
