// Text facilities on ICU: user-perceived characters (extended grapheme
// clusters), regular expressions in ICU syntax, the Emoji property, and the
// date texts the application stores.
//
// All text is UTF-8. Functions are pure and thread-safe; Regex objects are
// immutable after compile() and may be shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace velmora::platform::text {

// --- user-perceived characters
std::size_t characterCount(std::string_view utf8);
// The first `count` user-perceived characters (all of them when fewer).
std::string characterPrefix(std::string_view utf8, std::size_t count);
// The user-perceived character at `index`, or nullopt past the end.
std::optional<std::string> characterAt(std::string_view utf8, std::size_t index);
// The text split into its user-perceived characters.
std::vector<std::string> characters(std::string_view utf8);

// --- terminal columns
// Columns a terminal gives one user-perceived character: 2 for East Asian
// wide and full-width characters and for emoji shown as pictures (emoji
// presentation, or a text-style emoji followed by U+FE0F); 0 for a lone
// combining mark, format or control character; 1 otherwise.
std::size_t characterWidth(std::string_view character);
// The sum over the text's user-perceived characters.
std::size_t displayWidth(std::string_view utf8);
// The text in lower case by Unicode's full case mapping, the same in every
// language ("ZOË Mia" -> "zoë mia").
std::string lowerCased(std::string_view utf8);

// --- Unicode properties
// The Emoji property (UCHAR_EMOJI): true for pictographs and also for the
// digits 0-9, '#' and '*'.
bool isEmoji(char32_t codePoint);
// The White_Space property: tab, the line breaks (LF, VT, FF, CR, NEL,
// U+2028, U+2029), the space and every space separator (U+00A0, U+1680,
// U+2000-U+200A, U+202F, U+205F, U+3000). Zero-width characters such as
// U+200B and U+FEFF are not white space.
bool isWhiteSpace(char32_t codePoint);
// General category Ll, a lower-case letter ("a", "ß", "я"; not "A", "1",
// nor the letters of scripts without case such as "中").
bool isLowercaseLetter(char32_t codePoint);
// A letter or a decimal digit of any script (categories L* and Nd).
bool isLetterOrDigit(char32_t codePoint);
// True when the text holds nothing but white space (or nothing at all); an
// ill-formed byte counts as a character.
bool isBlank(std::string_view utf8);
// The ISO 15924 code of the script a code point belongs to ("Latn", "Armn",
// "Hira"); "Zyyy" for characters several scripts share (digits, spaces,
// punctuation, most emoji) and "Zinh" for marks that take the script of the
// letter they follow.
std::string scriptOf(char32_t codePoint);
// The ISO 15924 codes of the scripts a language is written in ("ja" ->
// "Kana", "Hira", "Hani"; "sr" -> "Cyrl"), from ICU's locale data; empty for
// a language ICU does not know.
std::vector<std::string> scriptsOfLanguage(std::string_view language);
// Decodes UTF-8 into code points (ill-formed sequences become U+FFFD).
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view codePoints);

// --- well-formed UTF-8
// Whether `bytes` is well-formed UTF-8 (no stray or truncated sequences, no
// overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// `bytes` with every ill-formed part replaced by U+FFFD, one per maximal
// ill-formed subpart (the Unicode standard's recommended practice). Valid
// text comes back unchanged. Every text the stores keep passes through this.
std::string repairUtf8(std::string_view bytes);
// repairUtf8 in place; true when something was replaced.
bool repairUtf8InPlace(std::string& bytes);
// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence whose remaining bytes may still come (text that arrives in
// pieces); ill-formed bytes count as complete.
std::size_t completeUtf8Prefix(std::string_view bytes);

// --- regular expressions, ICU syntax
struct RegexMatch {
  std::size_t begin = 0;  // byte offsets into the searched UTF-8 text
  std::size_t end = 0;
  std::vector<std::optional<std::string>> groups;  // groups[0] is the match
};

class Regex {
 public:
  enum Flag : unsigned { kNone = 0, kCaseInsensitive = 1, kDotAll = 2, kMultiline = 4 };
  static Result<Regex> compile(std::string_view pattern, unsigned flags = kNone);

  // True when the whole text matches.
  bool matchesWhole(std::string_view text) const;
  std::optional<RegexMatch> findFirst(std::string_view text) const;
  std::vector<RegexMatch> findAll(std::string_view text) const;
  // ICU replacement syntax ($1 for a group).
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  struct Compiled;
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// --- dates, in the process's local time zone
// Medium date and time of "en_US_POSIX" with plain spaces:
// "Jan 5, 2024 at 3:04:05 PM".
std::string mediumDateTime(TimePoint t);
// Parses that form and ICU's own variants (", " joiner, U+202F or U+00A0
// before AM/PM).
std::optional<TimePoint> parseMediumDateTime(std::string_view text);
// "yyyy-MM-dd HH:mm".
std::string minuteStamp(TimePoint t);
std::optional<TimePoint> parseMinuteStamp(std::string_view text);
// The medium date and short time style of a locale ("de-DE", "en-US"; a
// BCP 47 tag as a browser reports it): "Jan 5, 2024, 3:04 PM" in "en-US".
// `zoneId` names the zone to show the time in ("Europe/Berlin"); an empty
// or unknown id uses the process's zone. An empty or unknown locale gives
// ICU's fallback conventions.
std::string localizedDateTime(TimePoint t, std::string_view localeTag, std::string_view zoneId);

// The instant in UTC with seconds and the zero offset, whatever the local
// zone: "2024-05-01 13:45:12 +0000".
std::string utcSecondStamp(TimePoint t);

// Sets the zone the date functions use ("UTC", "Europe/Berlin", ...); the
// process starts in the system's zone. For the app's start and for tests.
// False, with the zone unchanged, for an id the time-zone data lacks.
bool setLocalTimeZone(std::string_view zoneId);

}  // namespace velmora::platform::text
