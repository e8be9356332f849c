// A companion engine wired to a loopback gateway that answers every chat
// request from the test's own function and every embedding request with a
// small deterministic vector, on the test platform with the clock at a fixed
// afternoon (UTC).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/generative_agent.h"
#include "engine/work_tracker.h"
#include "engine/test_platform.h"
#include "platform/text.h"
#include "support/recording_server.h"

namespace velmora::engine {

class AgentHarness {
 public:
  using Answerer = std::function<std::string(const std::string& prompt)>;

  explicit AgentHarness(std::vector<double> draws = {0.5}) : base_(std::move(draws)) {
    platform::text::setLocalTimeZone("UTC");
    base_.clock.set(std::chrono::sys_days{std::chrono::January / 5 / 2024} + std::chrono::hours(15));
    gateway_.setHandler([this](const platform::ServerRequest& request) { return answer(request); });
  }
  ~AgentHarness() { release(); }

  // Built on first use, so a test may set preferences before.
  GenerativeAgent& agent() {
    if (!agent_) agent_ = std::make_unique<GenerativeAgent>(tracker_.platform(), gateway_.url());
    return *agent_;
  }

  void answerWith(Answerer answerer) {
    std::lock_guard lock(mutex_);
    answerer_ = std::move(answerer);
  }

  // Runs main-queue work as it arrives until the engine has nothing left to
  // do; false when that does not come about within a generous bound.
  bool runUntilQuiet() {
    return runUntil([this] { return tracker_.outstanding() == 0; });
  }
  // Runs main-queue work as it arrives until `done` holds; false when that
  // does not come about within a generous bound.
  bool runUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
      base_.queue.runPending();
      if (done()) return true;
      base_.queue.waitForTask(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Holds every request `matches` picks (by its "X-API-Service" header and
  // its body) at the gateway, unanswered, until release().
  void holdRequests(std::function<bool(const std::string& service, const std::string& body)> matches) {
    std::lock_guard lock(mutex_);
    holding_ = std::move(matches);
  }
  // Runs main-queue work until a held request has arrived.
  bool runUntilHeld() {
    return runUntil([this] {
      std::lock_guard lock(mutex_);
      return held_ > 0;
    });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = nullptr;
    }
    released_.notify_all();
  }
  // Destroys the agent on the main queue's thread (the test's own).
  void destroyAgent() { agent_.reset(); }
  // Posts `step` to the main queue and runs everything it leads to; false
  // when the work does not settle.
  [[nodiscard]] bool onMain(std::function<void()> step) {
    agent();
    tracker_.platform().mainQueue.post(std::move(step));
    return runUntilQuiet();
  }

  // The prompts of the chat requests received so far, in order.
  std::vector<std::string> prompts() const {
    std::vector<std::string> all;
    for (const platform::ServerRequest& request : gateway_.requests()) {
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_object() && body.contains("messages")) all.push_back(body["messages"][0]["content"]);
    }
    return all;
  }
  std::size_t promptsStartingWith(std::string_view start) const {
    std::size_t count = 0;
    for (const std::string& prompt : prompts()) count += prompt.starts_with(start) ? 1 : 0;
    return count;
  }
  std::size_t promptsContaining(std::string_view part) const {
    std::size_t count = 0;
    for (const std::string& prompt : prompts()) count += prompt.find(part) != std::string::npos ? 1 : 0;
    return count;
  }

  void setPref(std::string_view key, platform::PrefValue value) {
    if (!base_.prefs->setValue(key, std::move(value)).ok()) ADD_FAILURE() << "cannot set " << key;
  }
  std::string dateText() const { return platform::text::mediumDateTime(base_.clock.now()); }
  platform::CapturingLog& log() { return base_.log; }

  TestPlatform base_;
  WorkTracker tracker_{base_.platform()};
  std::mutex mutex_;
  std::condition_variable released_;
  Answerer answerer_;  // guarded by mutex_
  std::function<bool(const std::string&, const std::string&)> holding_;  // guarded by mutex_
  int held_ = 0;  // guarded by mutex_; requests held so far
  testing::RecordingServer gateway_;

 private:
  platform::ServerResponse answer(const platform::ServerRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string* service = platform::findHeader(request.headers, "X-API-Service");
    {
      std::unique_lock lock(mutex_);
      if (holding_ && holding_(service ? *service : "", request.body)) {
        ++held_;
        released_.wait(lock, [this] { return !holding_; });
      }
    }
    if (service && *service == "openai-embedding") return embeddingAnswer(body.value("input", std::string()));
    std::string prompt = body["messages"][0]["content"];
    std::string text;
    {
      std::lock_guard lock(mutex_);
      text = answerer_ ? answerer_(prompt) : "";
    }
    if (body.value("stream", false)) return streamedAnswer(text);
    nlohmann::json reply = {
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}}};
    return {200, {{"Content-Type", "application/json"}}, reply.dump()};
  }

  // The answer as a gateway streams it: one chunk per word and the white
  // space before it, then [DONE].
  static platform::ServerResponse streamedAnswer(const std::string& text) {
    std::string events;
    const auto chunk = [&events](const std::string& piece) {
      const nlohmann::json event = {
          {"object", "chat.completion.chunk"},
          {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}}}};
      events += "data: " + event.dump() + "\n\n";
    };
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t next = text.find(' ', start + 1);
      const std::size_t end = next == std::string::npos ? text.size() : next;
      chunk(text.substr(start, end - start));
      start = end;
    }
    events += "data: [DONE]\n\n";
    return {200, {{"Content-Type", "text/event-stream"}}, events};
  }

  static platform::ServerResponse embeddingAnswer(const std::string& text) {
    std::vector<float> vector(8, 0.1f);
    for (std::size_t i = 0; i < text.size(); ++i) vector[i % 8] += static_cast<unsigned char>(text[i]) / 256.0f;
    nlohmann::json reply = {{"object", "list"},
                            {"data", {{{"object", "embedding"}, {"index", 0}, {"embedding", vector}}}},
                            {"model", "text-embedding-ada-002"},
                            {"usage", {{"prompt_tokens", 1}, {"total_tokens", 1}}}};
    return {200, {{"Content-Type", "application/json"}}, reply.dump()};
  }

  std::unique_ptr<GenerativeAgent> agent_;
};

}  // namespace velmora::engine
