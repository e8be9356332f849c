/*
 * Filters a streamed reply by user-perceived character and passes the rest to the sentence
 * splitter. Emoji and characters that stageDirections_ rejects are dropped, and from the first
 * straight double quote on only quoted text is kept. Call finish at the end, or the held-back
 * character and last sentence stay unspoken.
 */
#include "services/spoken_sentences.h"

#include "platform/text.h"

namespace velmora::services {

SpokenSentences::SpokenSentences(SentenceSplitOptions options) : splitter_(options) {}

std::vector<std::string> SpokenSentences::feed(std::string_view replyDelta) {
  unfinished_ += replyDelta;
  const std::size_t complete = platform::text::completeUtf8Prefix(unfinished_);
  auto characters = platform::text::characters(std::string_view(unfinished_).substr(0, complete));
  if (characters.empty()) return {};
  // The last character may still take a combining mark or a joined emoji.
  std::string last = std::move(characters.back());
  characters.pop_back();
  unfinished_ = last + unfinished_.substr(complete);
  return take(characters);
}

std::vector<std::string> SpokenSentences::finish() {
  auto sentences = take(platform::text::characters(unfinished_));
  unfinished_.clear();
  auto rest = splitter_.finish();
  sentences.insert(sentences.end(), rest.begin(), rest.end());
  return sentences;
}

std::vector<std::string> SpokenSentences::take(const std::vector<std::string>& characters) {
  std::string spoken;
  std::vector<std::string> sentences;
  for (const auto& character : characters) {
    if (holdsEmoji(character) || !stageDirections_.keeps(character)) continue;
    if (character == "\"") {
      if (inQuote_) {
        // The space lets the splitter end a sentence at the closing quote: "Hi." he said. "Go."
        // becomes Hi. Go. rather than Hi.Go., which would not split.
        spoken += ' ';
      } else if (!quoted_) {
        // From here on only quoted speech is spoken: what narration waits goes.
        auto done = splitter_.feed(spoken);
        sentences.insert(sentences.end(), done.begin(), done.end());
        spoken.clear();
        // Only the unfinished sentence is lost: in He nods. She says "Hi", He nods. was already
        // collected above.
        splitter_.discardPending();
        quoted_ = true;
      }
      inQuote_ = !inQuote_;
      continue;
    }
    if (!quoted_ || inQuote_) spoken += character;
  }
  auto done = splitter_.feed(spoken);
  sentences.insert(sentences.end(), done.begin(), done.end());
  return sentences;
}

}  // namespace velmora::services
