// ScriptedRecognition: a recogniser for tests whose answers the test gives
// by hand. It records the locales asked for and the tasks started; a task
// answers when the test calls answer() (as the recogniser's thread would).
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/recognition.h"

namespace velmora::audio {

class ScriptedRecognition final : public SpeechRecognition {
 public:
  struct Task final : RecognitionTask {
    std::filesystem::path file;
    SpeechRecognizer::AnswerHandler handler;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
    // Answers as the recogniser's thread would.
    void answer(RecognitionAnswer a) { handler(std::move(a)); }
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
};

inline RecognitionAnswer finalText(std::string text) { return {RecognitionResult{std::move(text), true}, std::nullopt}; }

}  // namespace velmora::audio
