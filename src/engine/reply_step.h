// ReplyStep: the reply of a turn — the reply prompt built from the memory
// parts, the chat log and the profile, and the answer's post-processing:
// cleaning, counting, the summary trigger, the mood and the delivery.
//
// Threads: composeReply from any thread (the memory search calls it from
// the HTTP thread); handleReply on the main queue. `host`, `messageStore`
// and `summary` must outlive the step.
#pragma once

#include <string>

#include "engine/memory_stream.h"
#include "engine/step_host.h"
#include "engine/summary_step.h"
#include "platform/platform.h"
#include "store/message_store.h"

namespace velmora::engine {

class ReplyStep {
 public:
  ReplyStep(StepHost& host, const platform::Platform& platform, store::MessageStore& messageStore,
            SummaryStep& summary);

  // Builds the reply prompt and sends it; with `pieces` the answer is
  // requested streamed and its text handed to `pieces` as it comes. The
  // whole answer then goes through handleReply either way.
  void composeReply(MemoryParts memoryParts, std::string userInput, int wordLimit, ReplyCompletion completion,
                    ReplyPieces pieces = nullptr);
  // An answer that cleans to nothing is handed on as empty text, uncounted.
  void handleReply(std::string reply, ReplyCompletion completion);

 private:
  StepHost& host_;
  platform::Platform platform_;
  store::MessageStore& messageStore_;
  SummaryStep& summary_;
};

}  // namespace velmora::engine
