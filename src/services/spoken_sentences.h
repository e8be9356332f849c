// SpokenSentences: the spoken text of a reply that arrives in pieces (a
// streamed completion), handed out sentence by sentence as each one is
// complete, so synthesis can start with the first.
//
// The spoken text is the one speakReply sends whole (removeEmoji, then
// extractSpokenText): emoji, digits, "#" and "*" dropped, parenthesised stage
// directions dropped even when they span sentences or deltas, and once the
// reply quotes speech in straight double quotes only the quoted runs, joined
// by single spaces. One difference comes from not knowing the future: the
// sentences before the reply's first quote are spoken as they complete,
// where the whole text would have dropped them; the unfinished one is
// dropped at the quote. A quote never closed is spoken to the end of the
// reply. Sentences are found by SentenceSplitter.
//
// A user-perceived character split between deltas (a joined emoji, a
// letter and its marks) waits for its rest. Plain value type, one thread at
// a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/sentence_splitter.h"
#include "services/spoken_text.h"

namespace velmora::services {

class SpokenSentences {
 public:
  explicit SpokenSentences(SentenceSplitOptions options = {});

  // The spoken sentences completed by this piece of the reply; often none.
  std::vector<std::string> feed(std::string_view replyDelta);
  // The reply is complete: the spoken sentences still waiting.
  std::vector<std::string> finish();

 private:
  // Cleans complete characters and passes what is spoken to the splitter.
  std::vector<std::string> take(const std::vector<std::string>& characters);

  SentenceSplitter splitter_;
  DelimitedSpans stageDirections_{"(", ")"};
  std::string unfinished_;  // the last character so far, which may still grow
  bool quoted_ = false;     // a straight double quote has been seen
  bool inQuote_ = false;
};

}  // namespace velmora::services
