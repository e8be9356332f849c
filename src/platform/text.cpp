// ICU behind the text facilities.
//
// UTF-8 text is handed to ICU as UText, so break positions and match offsets
// come back as byte offsets without a UTF-16 copy. ICU's break iterators and
// date formatters must not be used by two threads at once and are costly to
// build, so each thread keeps its own in `ThreadTools` (a cache only: it holds
// nothing that changes results). Compiled regular expressions are immutable
// and shared; each search makes its own matcher.
#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <chrono>
#include <ctime>

namespace velmora::platform::text {
namespace {

// A fixed locale keeps month names and AM/PM in English, so stamps written under one user locale
// parse under another.
constexpr const char* kPosixLocale = "en_US_POSIX";
// Gives text such as "Mar 5, 2024 at 3:07:09 PM"; the quoted 'at' is literal text, not pattern
// letters.
constexpr const char16_t* kMediumPattern = u"MMM d, y 'at' h:mm:ss a";
// ICU's own medium date and time joins with ", " (the spaces before AM/PM
// are made plain before parsing).
constexpr const char16_t* kIcuMediumPattern = u"MMM d, y, h:mm:ss a";
// Seconds are dropped, so a time written with this pattern and parsed back comes out as the start
// of its minute.
constexpr const char16_t* kMinutePattern = u"yyyy-MM-dd HH:mm";

// A UTF-8 UText over `utf8`, closed at scope end. The text must outlive it.
class Utf8Text {
 public:
  explicit Utf8Text(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // An empty view may carry a null pointer; ICU wants real storage.
    const char* bytes = utf8.empty() ? "" : utf8.data();
    text_ = utext_openUTF8(nullptr, bytes, static_cast<int64_t>(utf8.size()), &status);
    // A null text marks the failure; characterEnds() and matcherOver() test for it before use, and
    // utext_close() accepts null.
    if (U_FAILURE(status)) text_ = nullptr;
  }
  ~Utf8Text() { utext_close(text_); }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;

  UText* get() const { return text_; }

 private:
  UText* text_ = nullptr;
};

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(kPosixLocale), status);
  if (U_FAILURE(status)) return nullptr;
  // Strict parsing refuses out-of-range fields; a lenient formatter would roll February 30 over
  // into March.
  format->setLenient(false);
  return format;
}

// Per-thread ICU objects (see the file comment).
struct ThreadTools {
  // Each of these pointers is null if ICU could not build the object. Users test for that and fall
  // back to an empty or whole-string result instead of failing.
  std::unique_ptr<icu::BreakIterator> characters;
  std::unique_ptr<icu::SimpleDateFormat> medium = makeFormat(kMediumPattern);
  std::unique_ptr<icu::SimpleDateFormat> icuMedium = makeFormat(kIcuMediumPattern);
  std::unique_ptr<icu::SimpleDateFormat> minute = makeFormat(kMinutePattern);

  ThreadTools() {
    UErrorCode status = U_ZERO_ERROR;
    characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characters.reset();
  }

  // The formatter, set to the process's current local zone (which
  // setLocalTimeZone may have changed since the last call).
  icu::SimpleDateFormat* inLocalZone(const std::unique_ptr<icu::SimpleDateFormat>& format) {
    if (!format) return nullptr;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    // The zone is replaced only when it differs. adoptTimeZone() takes ownership, hence the
    // release(); otherwise the unique_ptr frees the copy made above.
    if (zone && format->getTimeZone() != *zone) format->adoptTimeZone(zone.release());
    return format.get();
  }
};

ThreadTools& threadTools() {
  // Built on a thread's first call and destroyed when that thread ends, so the reference must not
  // be handed to another thread.
  thread_local ThreadTools tools;
  return tools;
}

// Byte offsets of the grapheme cluster boundaries after the start, at most
// `limit` of them.
std::vector<std::size_t> characterEnds(std::string_view utf8, std::size_t limit) {
  std::vector<std::size_t> ends;
  if (utf8.empty() || limit == 0) return ends;
  icu::BreakIterator* iterator = threadTools().characters.get();
  Utf8Text text(utf8);
  UErrorCode status = U_ZERO_ERROR;
  // Without an iterator or a text the whole string counts as one character, so callers that cut by
  // these offsets still keep every byte.
  if (iterator == nullptr || text.get() == nullptr) return {utf8.size()};
  // The cached iterator goes on referring to the previous caller's bytes after a return, so new
  // text must be set before any other call on it.
  iterator->setText(text.get(), status);
  if (U_FAILURE(status)) return {utf8.size()};
  // The first next() already moves past offset 0, so only ends are listed. An "e" with a combining
  // acute accent (1 + 2 bytes) followed by "x" gives 3 and 4.
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE && ends.size() < limit;
       end = iterator->next()) {
    ends.push_back(static_cast<std::size_t>(end));
  }
  return ends;
}

// The largest size_t, used as "no limit". characterAt() has to refuse it as an index because
// adding one would wrap to zero.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// A time point counts nanoseconds in 64 bits, so it holds only the years
// 1678 to 2261; a date outside them (a model may write any year) is none.
std::optional<TimePoint> fromUDate(UDate millis) {
  constexpr double kLimit = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::duration::max()).count());
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // check must come before the casts: converting an out-of-range double to an integer is
  // undefined, and the step to nanoseconds could overflow.
  if (!(millis > -kLimit && millis < kLimit)) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::milliseconds(static_cast<std::int64_t>(millis))));
}

UDate toUDate(TimePoint t) {
  // Floor rather than truncation, so times before 1970 round the same way as later ones: half a
  // millisecond before the epoch becomes -1, not 0.
  return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::string format(icu::SimpleDateFormat* formatter, TimePoint t) {
  if (!formatter) return {};
  icu::UnicodeString out;
  formatter->format(toUDate(t), out);
  std::string utf8;
  return out.toUTF8String(utf8);
}

// Parses all of `text` (surrounding spaces aside) or nothing.
std::optional<TimePoint> parseWhole(icu::SimpleDateFormat* formatter, const icu::UnicodeString& text) {
  if (!formatter) return std::nullopt;
  icu::UnicodeString trimmed(text);
  trimmed.trim();
  icu::ParsePosition position(0);
  const UDate date = formatter->parse(trimmed, position);
  // On failure parse() returns 0, which is also the valid epoch date, so success is read from the
  // position instead. The index must reach the end: "2024-03-05 14:07 x" stops at 16 of 18 and is
  // refused.
  if (position.getErrorIndex() >= 0 || position.getIndex() != trimmed.length()) return std::nullopt;
  return fromUDate(date);
}

icu::UnicodeString toUnicode(std::string_view utf8) {
  // Ill-formed bytes become U+FFFD here, so the conversion itself does not fail.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

Error icuError(UErrorCode status, std::string description) {
  // Appends ICU's symbolic name, giving for instance "Invalid regular expression at offset 3
  // (U_REGEX_MISMATCHED_PAREN)".
  description += " (";
  description += u_errorName(status);
  description += ")";
  return Error{static_cast<int>(status), "ICU", std::move(description)};
}

}  // namespace

// ---------------------------------------------------------------- characters

std::size_t characterCount(std::string_view utf8) { return characterEnds(utf8, kAll).size(); }

std::string characterPrefix(std::string_view utf8, std::size_t count) {
  // The last of at most `count` ends is the byte length of the prefix. A shorter text comes back
  // whole; an empty text or a count of zero gives an empty string.
  const auto ends = characterEnds(utf8, count);
  return std::string(utf8.substr(0, ends.empty() ? 0 : ends.back()));
}

std::optional<std::string> characterAt(std::string_view utf8, std::size_t index) {
  if (index == kAll) return std::nullopt;
  const auto ends = characterEnds(utf8, index + 1);
  if (ends.size() <= index) return std::nullopt;
  // Only ends are known, so a character begins where the one before it ended: with ends 3 and 4,
  // index 1 covers the single byte from 3 to 4.
  const std::size_t begin = index == 0 ? 0 : ends[index - 1];
  return std::string(utf8.substr(begin, ends[index] - begin));
}

std::vector<std::string> characters(std::string_view utf8) {
  std::vector<std::string> result;
  std::size_t begin = 0;
  for (std::size_t end : characterEnds(utf8, kAll)) {
    result.emplace_back(utf8.substr(begin, end - begin));
    begin = end;
  }
  return result;
}

// ---------------------------------------------------------------- terminal columns

std::size_t characterWidth(std::string_view character) {
  // Expects one grapheme cluster, as displayWidth() passes it. The first code point decides the
  // width, because those after it combine with it; the exception is U+FE0F, which asks for the
  // emoji picture. U+2764 alone takes one column, but two when U+FE0F follows.
  const std::u32string codePoints = toCodePoints(character);
  if (codePoints.empty()) return 0;
  const auto first = static_cast<UChar32>(codePoints.front());
  const bool pictureSelector = codePoints.find(U'\uFE0F') != std::u32string::npos;
  if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION) ||
      (pictureSelector && u_hasBinaryProperty(first, UCHAR_EMOJI))) {
    return 2;
  }
  const auto eastAsianWidth = static_cast<UEastAsianWidth>(u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH));
  if (eastAsianWidth == U_EA_WIDE || eastAsianWidth == U_EA_FULLWIDTH) return 2;
  // Reached only by characters that are not wide. Marks, format characters and controls do not
  // move the cursor by a column of their own, so a tab or newline adds 0 here and a caller must
  // expand tabs itself.
  switch (u_charType(first)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR:
      return 0;
    default:
      return 1;
  }
}

// Adds widths per cluster, not per code point, so a letter with a combining accent counts 1 and an
// emoji joined from several pictures counts 2.
std::size_t displayWidth(std::string_view utf8) {
  std::size_t width = 0;
  std::size_t begin = 0;
  for (std::size_t end : characterEnds(utf8, kAll)) {
    width += characterWidth(utf8.substr(begin, end - begin));
    begin = end;
  }
  return width;
}

std::string lowerCased(std::string_view utf8) {
  std::string lower;
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // where Turkish rules would give a dotless letter.
  toUnicode(utf8).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

// ---------------------------------------------------------------- code points

bool isEmoji(char32_t codePoint) { return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_EMOJI); }

// Tests the Unicode White_Space property, which includes the no-break space U+00A0 but not the
// zero-width space U+200B.
bool isWhiteSpace(char32_t codePoint) { return u_isUWhiteSpace(static_cast<UChar32>(codePoint)); }

// True only for general category Ll, so letters of scripts without case give false.
bool isLowercaseLetter(char32_t codePoint) { return u_islower(static_cast<UChar32>(codePoint)); }

// Digits here are decimal digits of any script; other numeric characters, such as superscript two
// (U+00B2), give false.
bool isLetterOrDigit(char32_t codePoint) { return u_isalnum(static_cast<UChar32>(codePoint)); }

// Empty text is blank. Decoding stops at the first character that is not white space, and an
// ill-formed byte counts as such, so damaged text is not taken for blank.
bool isBlank(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::string scriptOf(char32_t codePoint) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(codePoint), &status);
  // Four-letter script codes such as "Latn"; a failed lookup gives "Zzzz", the code for an unknown
  // script.
  return U_SUCCESS(status) ? uscript_getShortName(script) : "Zzzz";
}

std::vector<std::string> scriptsOfLanguage(std::string_view language) {
  // uscript_getCode reads a locale's exemplar scripts; a language has a few.
  constexpr int kMaxScripts = 8;
  UScriptCode codes[kMaxScripts];
  UErrorCode status = U_ZERO_ERROR;
  // The view is copied into a string because ICU needs a terminating null. One language can give
  // several codes: "ja" gives Kana, Hira and Hani. More than kMaxScripts would set an overflow
  // error, and the result is then empty rather than cut short.
  const int count = uscript_getCode(std::string(language).c_str(), codes, kMaxScripts, &status);
  std::vector<std::string> scripts;
  if (U_FAILURE(status)) return scripts;
  for (int i = 0; i < count; ++i) scripts.emplace_back(uscript_getShortName(codes[i]));
  return scripts;
}

std::u32string toCodePoints(std::string_view utf8) {
  std::u32string result;
  // An upper bound: each code point uses at least one byte, so the loop never reallocates.
  result.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int64_t>(utf8.size());
  for (int64_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Each ill-formed sequence yields one replacement character, so the result can be shorter than
    // the input but damage stays visible.
    result.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return result;
}

std::string fromCodePoints(std::u32string_view codePoints) {
  std::string result;
  result.reserve(codePoints.size());
  for (char32_t c : codePoints) {
    // Surrogates and values above U+10FFFF have no UTF-8 form. They must be replaced before
    // U8_APPEND_UNSAFE, which checks nothing; U+D800 is therefore written as the bytes EF BF BD.
    const bool valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, valid ? static_cast<UChar32>(c) : 0xFFFD);
    result.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  }
  return result;
}

// ---------------------------------------------------------------- well-formed UTF-8

namespace {

// The length of the well-formed prefix of `bytes`.
std::size_t validPrefix(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int64_t>(bytes.size());
  int64_t i = 0;
  while (i < length) {
    // ASCII bytes are valid by themselves, so they skip the full decoder; this is the common case.
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const int64_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    // Returns `start`, not `i`, because U8_NEXT has already moved past the bad bytes.
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return bytes.size();
}

}  // namespace

bool isValidUtf8(std::string_view bytes) { return validPrefix(bytes) == bytes.size(); }

std::string repairUtf8(std::string_view bytes) {
  std::string text(bytes);
  repairUtf8InPlace(text);
  return text;
}

bool repairUtf8InPlace(std::string& bytes) {
  const std::size_t valid = validPrefix(bytes);
  // Well-formed text leaves the string untouched, with no allocation; the return value tells
  // whether anything was replaced.
  if (valid == bytes.size()) return false;
  std::string repaired(bytes, 0, valid);
  // U+FFFD takes three bytes and may stand for a single bad one, so the text can grow: "a", FF,
  // "b" goes from 3 bytes to 5. The extra 8 cover a few such places; beyond that the string
  // reallocates.
  repaired.reserve(bytes.size() + 8);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int64_t>(bytes.size());
  for (int64_t i = static_cast<int64_t>(valid); i < length;) {
    const int64_t start = i;
    UChar32 c;
    // U8_NEXT skips exactly one maximal ill-formed subpart when it fails.
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      repaired += "\uFFFD";
    } else {
      repaired.append(bytes, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  bytes = std::move(repaired);
  return true;
}

std::size_t completeUtf8Prefix(std::string_view bytes) {
  // Finds where to cut a chunk so that a character split by its end can wait for the next bytes.
  // It steps back over at most three continuation bytes to the lead byte and compares the length
  // that byte announces with what is there. "a" E2 82 returns 1, as E2 announces three bytes and
  // two are present; with AC added it returns 4.
  std::size_t start = bytes.size();
  std::size_t continuations = 0;
  while (start > 0 && continuations < 3 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuations;
  }
  // Empty input, or nothing but up to three continuation bytes: no lead byte is waiting for more,
  // so nothing is held back.
  if (start == 0) return bytes.size();
  const auto lead = static_cast<unsigned char>(bytes[start - 1]);
  // Judges only the announced length, not validity. A byte below 0xC0 gives 1, so ASCII, or a
  // fourth continuation byte in a row, keeps the whole input.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > continuations + 1 ? start - 1 : bytes.size();
}

// ---------------------------------------------------------------- regex

struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;

  // A matcher over `text` (which must outlive it), or nullptr.
  std::unique_ptr<icu::RegexMatcher> matcherOver(const Utf8Text& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_FAILURE(status) || text.get() == nullptr) return nullptr;
    // Matching over the UText makes the matcher's 64-bit positions byte offsets, which
    // currentMatch() relies on to cut groups out of the original view.
    matcher->reset(text.get());
    return matcher;
  }
};

namespace {

RegexMatch currentMatch(icu::RegexMatcher& matcher, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  RegexMatch match;
  match.begin = static_cast<std::size_t>(matcher.start64(status));
  match.end = static_cast<std::size_t>(matcher.end64(status));
  // Group 0 is the whole match, so there is one entry more than the pattern has groups and the
  // indexes equal the group numbers. For (a)|(b) on "b" the entries are "b", none and "b".
  for (int32_t group = 0; group <= matcher.groupCount(); ++group) {
    const int64_t begin = matcher.start64(group, status);
    const int64_t end = matcher.end64(group, status);
    // A group that took no part starts at -1 and becomes nullopt, which keeps it apart from a
    // group that matched an empty string.
    if (U_FAILURE(status) || begin < 0) {
      match.groups.emplace_back(std::nullopt);
    } else {
      match.groups.emplace_back(std::string(text.substr(static_cast<std::size_t>(begin),
                                                        static_cast<std::size_t>(end - begin))));
    }
  }
  return match;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, unsigned flags) {
  uint32_t icuFlags = 0;
  if (flags & kCaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
  if (flags & kDotAll) icuFlags |= UREGEX_DOTALL;
  if (flags & kMultiline) icuFlags |= UREGEX_MULTILINE;

  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), icuFlags, where, status));
  if (U_FAILURE(status)) {
    return icuError(status, "Invalid regular expression at offset " + std::to_string(where.offset));
  }
  return Regex(std::make_shared<const Compiled>(Compiled{std::move(compiled)}));
}

bool Regex::matchesWhole(std::string_view text) const {
  Utf8Text input(text);
  auto matcher = compiled_->matcherOver(input);
  UErrorCode status = U_ZERO_ERROR;
  // The match must span all of the text, and alternatives are tried until one does: a|ab accepts
  // "ab", though findFirst() would stop at "a". A missing matcher or an error during matching
  // counts as no match.
  return matcher && matcher->matches(status) && U_SUCCESS(status);
}

std::optional<RegexMatch> Regex::findFirst(std::string_view text) const {
  Utf8Text input(text);
  auto matcher = compiled_->matcherOver(input);
  if (!matcher || !matcher->find()) return std::nullopt;
  return currentMatch(*matcher, text);
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
  std::vector<RegexMatch> matches;
  Utf8Text input(text);
  // After an empty match ICU moves one character on, so the loop below ends even for patterns that
  // match nothing: x* on "ab" gives three empty matches, at 0, 1 and 2.
  auto matcher = compiled_->matcherOver(input);
  while (matcher && matcher->find()) matches.push_back(currentMatch(*matcher, text));
  return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  // A named variable, because the matcher keeps a reference to its input; it must live until
  // replaceAll() has finished.
  const auto input = toUnicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
  if (U_FAILURE(status)) return std::string(text);
  // The replacement uses ICU syntax: $1 or ${name} inserts a group and a backslash makes the next
  // character literal. (\w+)=(\w+) with "$2=$1" turns "a=b" into "b=a".
  const icu::UnicodeString replaced = matcher->replaceAll(toUnicode(replacement), status);
  // A replacement naming a group the pattern lacks leaves the text as it was.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  return replaced.toUTF8String(out);
}

// ---------------------------------------------------------------- dates

std::string mediumDateTime(TimePoint t) {
  auto& tools = threadTools();
  return format(tools.inLocalZone(tools.medium), t);
}

std::optional<TimePoint> parseMediumDateTime(std::string_view text) {
  icu::UnicodeString input = toUnicode(text);
  // ICU writes a narrow (U+202F) or plain no-break space (U+00A0) before AM/PM.
  input.findAndReplace(icu::UnicodeString(u"\u202F"), icu::UnicodeString(u" "));
  input.findAndReplace(icu::UnicodeString(u"\u00A0"), icu::UnicodeString(u" "));
  auto& tools = threadTools();
  // The "at" form that mediumDateTime() writes is tried first, then ICU's comma form. Both read
  // the text in the current local zone, so a stamp parses back to the same instant only while that
  // zone is unchanged.
  if (auto parsed = parseWhole(tools.inLocalZone(tools.medium), input)) return parsed;
  return parseWhole(tools.inLocalZone(tools.icuMedium), input);
}

std::string minuteStamp(TimePoint t) {
  auto& tools = threadTools();
  return format(tools.inLocalZone(tools.minute), t);
}

std::optional<TimePoint> parseMinuteStamp(std::string_view text) {
  auto& tools = threadTools();
  // No zone is stored in the text; the same stamp means another instant after setLocalTimeZone().
  return parseWhole(tools.inLocalZone(tools.minute), toUnicode(text));
}

std::string localizedDateTime(TimePoint t, std::string_view localeTag, std::string_view zoneId) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(localeTag.data(),
                                                                           static_cast<int32_t>(localeTag.size())),
                                                         status);
  // Built anew on each call, since the locale varies and the per-thread formatters have a fixed
  // one. A tag ICU cannot read falls back to the root locale.
  std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, U_SUCCESS(status) ? locale : icu::Locale::getRoot()));
  if (!formatter) return {};
  std::unique_ptr<icu::TimeZone> zone(zoneId.empty() ? nullptr : icu::TimeZone::createTimeZone(toUnicode(zoneId)));
  // An empty or unknown zone id keeps the formatter's default zone, which is the process's local
  // one.
  if (zone && *zone != icu::TimeZone::getUnknown()) formatter->adoptTimeZone(zone.release());
  icu::UnicodeString out;
  formatter->format(toUDate(t), out);
  std::string utf8;
  return out.toUTF8String(utf8);
}

std::string utcSecondStamp(TimePoint t) {
  // Floor moves times before 1970 down to the second they fall in: half a second before the epoch
  // prints as 23:59:59 on 1969-12-31.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm utc{};
  // gmtime_r() fills the caller's own struct, whereas gmtime() would share one buffer between
  // threads.
  gmtime_r(&seconds, &utc);
  char text[40];
  // The text is 25 characters long, as in "2024-03-05 14:07:09 +0000", so it fits the buffer. The
  // offset is literal because the fields are already UTC.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return std::string(text, length);
}

bool setLocalTimeZone(std::string_view zoneId) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toUnicode(zoneId)));
  // ICU answers an unknown id with "Etc/Unknown" (GMT); keep the zone instead.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
  // Replaces ICU's default zone for the whole process and hands over ownership. Other threads'
  // cached formatters pick it up at their next inLocalZone() call; the C library's own local zone
  // is not changed.
  icu::TimeZone::adoptDefault(zone.release());
  return true;
}

}  // namespace velmora::platform::text
