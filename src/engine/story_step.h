// StoryStep: the openings the character speaks first with — the first
// greeting, the returning greeting, or a drama episode that grows the story
// line — chosen by speakFirst.
//
// Threads: main queue. `host`, `messageStore` and `archive` must outlive the
// step; answers arrive through the host, inside its lifetime.
#pragma once

#include <string>

#include "engine/memory_archive.h"
#include "engine/step_host.h"
#include "platform/platform.h"
#include "store/message_store.h"

namespace velmora::engine {

class StoryStep {
 public:
  StoryStep(StepHost& host, const platform::Platform& platform, store::MessageStore& messageStore,
            MemoryArchive& archive);

  // The first greeting when no conversation is stored; otherwise a drama
  // episode with the story's probability, else the returning greeting.
  void speakFirst(int wordLimit, ReplyCompletion completion);

 private:
  void greetFirstTime(int wordLimit, ReplyCompletion completion);
  void greetAgain(int wordLimit, ReplyCompletion completion);
  void playDrama(int wordLimit, ReplyCompletion completion);
  // Delivers a greeting's answer, or drops it (empty text) once another
  // character is the current one.
  StepHost::ChatCompletion greetingAnswer(ReplyCompletion completion);
  void deliverGreeting(std::string answer, const ReplyCompletion& completion);
  void handleDrama(std::string answer, const std::string& prompt, int wordLimit, const ReplyCompletion& completion);

  StepHost& host_;
  platform::Platform platform_;
  store::MessageStore& messageStore_;
  MemoryArchive& archive_;
};

}  // namespace velmora::engine
