// ReflectionStep: the character's picture of itself and of the user
// evolves, and the story gains a dated milestone.
//
// Threads: main queue. `host` and `archive` must outlive the step; the
// answer arrives through the host, inside its lifetime.
#pragma once

#include <functional>

#include "engine/memory_archive.h"
#include "engine/response_text.h"
#include "engine/step_host.h"
#include "platform/platform.h"

namespace velmora::engine {

class ReflectionStep {
 public:
  ReflectionStep(StepHost& host, const platform::Platform& platform, MemoryArchive& archive);

  // Rewrites both summaries and appends a dated milestone, recorded in the
  // reflection history; `completion` runs on the main queue when done (never
  // when the own-key rule stops it, nor when the answer comes once another
  // character is the current one).
  void reflect(std::function<void()> completion);

 private:
  void composeReflection(std::function<void()> done);
  void applyReflection(const Answers& values);

  StepHost& host_;
  platform::Platform platform_;
  MemoryArchive& archive_;
};

}  // namespace velmora::engine
