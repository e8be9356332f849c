// A platform for the speech client tests: the test platform with seeded
// random draws, its curl client sent to a loopback RecordingServer.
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
#include "support/test_platform.h"

namespace velmora::services {

class SpeechFixture : public ::testing::Test {
 protected:
  static std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  velmora::testing::TestPlatform base_{{.seed = 11}};
  std::unique_ptr<platform::PreferenceStore>& prefs_ = base_.prefs;
  platform::Paths& paths_ = base_.paths;
  platform::ManualQueue& queue_ = base_.queue;
  platform::CapturingLog& log_ = base_.log;
  platform::Platform platform_ = base_.platform();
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
