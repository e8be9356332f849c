// SentenceSplitter: cuts text that arrives in pieces (a streamed reply) into
// complete sentences, each handed out as soon as it is known to be complete,
// so speech can start before the whole text is there.
//
// A sentence ends after a run of terminators ". ! ? …" and the closing quotes
// or brackets after it, when white space follows and the next word does not
// start with a lower-case letter ("Well... maybe" and "e.g. this" go on), the
// word before a single "." is no abbreviation ("Mr.", "Dr.", "St.", a lone
// initial, a word with a dot inside such as "e.g" or "U.S") and the "." is
// not inside a number ("3.5"). The full-width and other scripts' terminators
// ("。！？" , Devanagari "।", Arabic "؟" and "۔") end a sentence without
// white space after them, and so does a line break. Until the character that
// decides has arrived, the text waits.
//
// With `firstClauseMinimum` set, the first piece may end earlier, after a
// clause mark (", ; ， 、 ； ، ؛") once it holds at least that many
// user-perceived characters: the first sound can start sooner.
//
// Pieces are trimmed; a piece without a letter or digit (a stray "...") is
// dropped. Bytes of a UTF-8 sequence split between two deltas wait for the
// rest. Plain value type, one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::services {

struct SentenceSplitOptions {
  // 0: sentences only. Otherwise the least user-perceived characters a first
  // clause must hold to be handed out on its own.
  std::size_t firstClauseMinimum = 0;
};

class SentenceSplitter {
 public:
  explicit SentenceSplitter(SentenceSplitOptions options = {});

  // The sentences completed by `delta`, in order; often none.
  std::vector<std::string> feed(std::string_view delta);
  // The text has ended: the sentences still waiting, the unfinished last one
  // included. The splitter is then empty and may be fed again.
  std::vector<std::string> finish();
  // Forgets what waits (a sentence begun but not complete).
  void discardPending();

 private:
  std::vector<std::string> split(bool atEnd);

  SentenceSplitOptions options_;
  std::u32string pending_;       // the sentence under way and what follows it
  std::string partialSequence_;  // the first bytes of a split UTF-8 sequence
  bool handedOut_ = false;       // a piece has been handed out: no first clause any more
};

}  // namespace velmora::services
