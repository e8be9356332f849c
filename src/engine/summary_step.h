// SummaryStep: the two small requests around a reply — the conversation
// summary that becomes a memory, and the mood emoji of the voice
// presentation.
//
// Threads: main queue. `host`, `messageStore` and `memoryStream` must
// outlive the step; answers arrive through the host, inside its lifetime.
#pragma once

#include <string>

#include "engine/memory_stream.h"
#include "engine/step_host.h"
#include "platform/platform.h"
#include "store/message_store.h"

namespace velmora::engine {

class SummaryStep {
 public:
  SummaryStep(StepHost& host, const platform::Platform& platform, store::MessageStore& messageStore,
              MemoryStream& memoryStream);

  // Sets the reply count back to 3 and asks for a summary of the last
  // messages, which becomes a memory; no request when the own-key rule stops
  // it. A summary that comes once another character is the current one is
  // dropped: it is of the conversation left.
  void summarizeConversation();
  // Asks for the emoji of `statement` and shows it as the mood.
  void detectMood(std::string statement);

 private:
  void handleSummary(std::string answer, const std::string& prompt, const std::string& character);
  void handleMood(std::string answer);

  StepHost& host_;
  platform::Platform platform_;
  store::MessageStore& messageStore_;
  MemoryStream& memoryStream_;
};

}  // namespace velmora::engine
