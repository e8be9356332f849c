// ScriptedRecognition: a recogniser for tests whose answers the test gives
// by hand. It records the locales asked for and the tasks started; a task
// answers when the test calls answer() (as the recogniser's thread would).
// With `listens` set, its recognisers hand out listeners that count what
// they hear; a finished listener's task is recorded like any other, with
// `heardSamples` set.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/recognition.h"

namespace velmora::audio {

class ScriptedRecognition final : public SpeechRecognition {
 public:
  struct Task final : RecognitionTask {
    std::filesystem::path file;
    std::optional<std::size_t> heardSamples;  // set for a listener's task
    SpeechRecognizer::AnswerHandler handler;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
    // Answers as the recogniser's thread would.
    void answer(RecognitionAnswer a) { handler(std::move(a)); }
  };

  struct Listener final : RecordingListener {
    ScriptedRecognition& owner;
    std::filesystem::path file;
    std::string locale;
    std::atomic<std::size_t> heard{0};
    Listener(ScriptedRecognition& o, std::filesystem::path f, std::string l)
        : owner(o), file(std::move(f)), locale(std::move(l)) {}
    void hear(std::span<const std::int16_t> samples) override { heard += samples.size(); }
    std::shared_ptr<RecognitionTask> finish(RecognitionAnswerHandler handler) override {
      auto task = std::make_shared<Task>();
      task->file = file;
      task->heardSamples = heard.load();
      task->handler = std::move(handler);
      owner.tasks.push_back(task);
      return task;
    }
  };

  class Recognizer final : public SpeechRecognizer {
   public:
    Recognizer(ScriptedRecognition& owner, std::string locale) : owner_(owner), locale_(std::move(locale)) {}
    const std::string& locale() const override { return locale_; }
    bool isAvailable() const override { return true; }
    std::shared_ptr<RecognitionTask> recognitionTask(std::filesystem::path file, bool, AnswerHandler handler) override {
      auto task = std::make_shared<Task>();
      task->file = std::move(file);
      task->handler = std::move(handler);
      owner_.tasks.push_back(task);
      return task;
    }
    std::shared_ptr<RecordingListener> listenTo(const std::filesystem::path& file) override {
      if (!owner_.listens) return nullptr;
      auto listener = std::make_shared<Listener>(owner_, file, locale_);
      owner_.listeners.push_back(listener);
      return listener;
    }

   private:
    ScriptedRecognition& owner_;
    std::string locale_;
  };

  std::shared_ptr<SpeechRecognizer> recognizerFor(std::string_view locale) override {
    askedLocales.emplace_back(locale);
    if (std::find(missing.begin(), missing.end(), locale) != missing.end()) return nullptr;
    return std::make_shared<Recognizer>(*this, std::string(locale));
  }

  std::vector<std::string> missing;  // locales the device has no recogniser for
  std::vector<std::string> askedLocales;
  std::vector<std::shared_ptr<Task>> tasks;
  bool listens = false;
  // Every listener handed out, weakly: a recording's listener is dropped
  // once nobody needs it.
  std::vector<std::weak_ptr<Listener>> listeners;
};

inline RecognitionAnswer finalText(std::string text) { return {RecognitionResult{std::move(text), true}, std::nullopt}; }

}  // namespace velmora::audio
