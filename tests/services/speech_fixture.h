// A platform for the speech client tests: a temporary data folder, a real
// preference store, curl against a loopback RecordingServer, a manual main
// queue, a capturing log and seeded random draws.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "services/speech_request.h"
#include "support/recording_server.h"
#include "support/temp_dir.h"

namespace velmora::services {

class SpeechFixture : public ::testing::Test {
 protected:
  SpeechFixture()
      : paths_(platform::Paths::under(dir_.path()).value()),
        prefs_(platform::openSqlitePreferenceStore(paths_.preferences()).value()),
        random_(platform::makeSeededRandom(11)),
        http_(platform::makeCurlHttpClient()),
        platform_{clock_, *random_, queue_, *http_, *prefs_, paths_, log_, storeQueue_} {}

  static std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  velmora::testing::TempDir dir_;
  platform::Paths paths_;
  std::unique_ptr<platform::PreferenceStore> prefs_;
  std::unique_ptr<platform::RandomSource> random_;
  platform::ManualClock clock_;
  platform::ManualQueue queue_;
  platform::ManualQueue storeQueue_;
  platform::CapturingLog log_;
  std::unique_ptr<platform::HttpClient> http_;
  platform::Platform platform_;
  velmora::testing::RecordingServer server_;
};

// Catches one completion, from whatever thread it runs on, and notes whether
// it ran as a task of the main queue.
class CompletionProbe {
 public:
  explicit CompletionProbe(const platform::MainQueue& queue) : queue_(queue) {}

  SpeechCompletion completion() {
    return [this](SpeechResult result) {
      std::lock_guard lock(mutex_);
      onMainQueue_ = queue_.isCurrent();
      result_.emplace(std::move(result));
      ++calls_;
      done_.notify_all();
    };
  }

  // Waits for the completion; nullopt after 10 s.
  std::optional<SpeechResult> wait() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(10), [this] { return result_.has_value(); });
    return result_;
  }

  bool onMainQueue() const {
    std::lock_guard lock(mutex_);
    return onMainQueue_;
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const platform::MainQueue& queue_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<SpeechResult> result_;
  bool onMainQueue_ = false;
  int calls_ = 0;
};

}  // namespace velmora::services
