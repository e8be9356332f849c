/*
 * Stateless helpers that borrow their input and return a new string.
 */
#include "engine/text_lines.h"

namespace velmora::engine {

std::string removeAll(std::string_view text, std::string_view needle) {
  // find() reports an empty needle at every position, so without this return the loop would never
  // move on.
  if (needle.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search goes on in `text`, not in `out`, so a needle formed by a removal stays: "aabb"
  // without "ab" gives "ab".
  for (std::size_t hit = text.find(needle); hit != std::string_view::npos; hit = text.find(needle, pos)) {
    out.append(text.substr(pos, hit - pos));
    pos = hit + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string trimWhitespace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::string lastLines(std::string_view text, std::size_t count) {
  // With "a\nb\nc" and count 2, `start` goes from 5 to 3 to 1, and the result begins one past it:
  // "b\nc".
  std::size_t start = text.size();
  for (std::size_t seen = 0; seen < count; ++seen) {
    const std::size_t newline = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    if (newline == std::string_view::npos) return std::string(text);
    start = newline;
  }
  return std::string(text.substr(start + 1));
}

}  // namespace velmora::engine
