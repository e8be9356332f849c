/*
 * Checks the text helpers of platform/text.h: user-perceived characters, column widths,
 * lower-casing, code points, UTF-8 repair, regular expressions and date text. Most tests walk a
 * local table of inputs and expected results and stream the input or a label into the failure
 * message, so a new case is usually one more row. The sample strings at the top serve the
 * character, repair and regex tests alike. The date tests share a fixture, because setting the
 * local time zone changes state that belongs to the whole process and would otherwise leak into
 * later tests.
 */
#include "platform/text.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <thread>

namespace velmora::platform::text {
namespace {

// Four emoji of four bytes and three joiners of three make 25 bytes and seven code points, yet the
// tests expect one character.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // ZWJ sequence
const std::string kGermany = "\U0001F1E9\U0001F1EA";
// Placed right after kGermany this gives four regional indicators in a row. They have to be paired
// from the left, or the middle two would form a flag of their own.
const std::string kFrance = "\U0001F1EB\U0001F1F7";
const std::string kThumbMedium = "\U0001F44D\U0001F3FD";
// Two code points, three bytes, one character: the accent is a separate combining mark.
const std::string kDecomposedE = "e\u0301";
const std::string kMoon = "\U0001F319";

// The rows cover joins that a split by code point would break: CR LF, a base with its accent, and
// Hangul jamo that form one syllable while the precomposed syllable after them stays separate.
TEST(CharactersTest, SplitsIntoUserPerceivedCharacters) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"abc", {"a", "b", "c"}},
      {kDecomposedE + "!", {kDecomposedE, "!"}},
      {kFamily + "a", {kFamily, "a"}},
      {kGermany + kFrance, {kGermany, kFrance}},
      {kThumbMedium + " " + kMoon, {kThumbMedium, " ", kMoon}},
      {"Zo\u00EB", {"Z", "o", "\u00EB"}},
      {"\r\nx", {"\r\n", "x"}},
      {"\u1100\u1161\u11A8\uD55C", {"\u1100\u1161\u11A8", "\uD55C"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(characters(text), expected) << text;
    EXPECT_EQ(characterCount(text), expected.size()) << text;
    // The index runs one past the last character on purpose, so characterAt has to answer nullopt
    // there. For the empty text that is the sole step, at index 0.
    for (std::size_t i = 0; i <= expected.size(); ++i) {
      EXPECT_EQ(characterAt(text, i), i < expected.size() ? std::optional(expected[i]) : std::nullopt) << text;
    }
  }
}

// Width belongs to the whole character and is not a sum over its code points: the family emoji
// takes 2 columns, where its four people counted singly would take 8.
TEST(CharactersTest, DisplayWidthCountsTerminalColumns) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {kDecomposedE, 1},
      {"\u4F60\u597D", 4},            // Chinese ideographs
      {"\uFF21", 2},                   // full-width A
      {"\uFF71", 1},                   // half-width katakana
      {"\u1100\u1161\u11A8", 2},      // one Hangul syllable of jamo
      {kMoon + "a", 3},
      {kFamily, 2},
      {kGermany, 2},
      {kThumbMedium, 2},
      {"\u2764", 1},                   // text-style heart
      {"\u2764\uFE0F", 2},             // the same heart as a picture
      {"\u0301", 0},                   // a lone combining mark
      {"a\u200Bb", 2},                 // zero-width space
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(displayWidth(text), width) << text;
}

// The count is in characters, not bytes or code points. Two characters of the family emoji plus
// "ab" are 26 bytes: 25 for the emoji and one for "a". A count beyond the end gives the entire
// text.
TEST(CharactersTest, PrefixNeverCutsACharacter) {
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {kFamily + "ab", 2, kFamily + "a"},
      {kGermany + kFrance, 1, kGermany},
      {kDecomposedE + kDecomposedE, 1, kDecomposedE},
      {"ab", 5, "ab"},
      {"ab", 0, ""},
      {"", 3, ""},
  };
  for (const auto& [text, count, expected] : cases) EXPECT_EQ(characterPrefix(text, count), expected) << text;
}

TEST(CharactersTest, LowerCasingFollowsUnicodeInEveryScript) {
  const std::pair<std::string, std::string> cases[] = {
      {"Mia", "mia"},
      {"ZO\u00CB", "zo\u00EB"},                       // Latin with diaeresis
      {"\u0391\u039D\u039D\u0391", "\u03B1\u03BD\u03BD\u03B1"},  // Greek
      {"\u0130stanbul", "i\u0307stanbul"},            // dotted capital I keeps its dot
      {"\u674E \U0001F600", "\u674E \U0001F600"},    // no case: unchanged
      {"", ""},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(lowerCased(text), lower) << text;
}

// Digits, '#' and '*' have the Unicode Emoji property because they start keycap sequences, so a
// true answer from isEmoji does not mean the code point is drawn as a picture.
TEST(CodePointsTest, EmojiPropertyAndUtf8Conversion) {
  const std::pair<char32_t, bool> emoji[] = {
      {U'0', true},   {U'9', true},       {U'#', true},      {U'*', true},       {U'A', false},
      {U' ', false},  {0x1F600, true},    {0x2764, true},    {0x00A9, true},     {0x200D, false},
      {0x1F3FD, true}, {0x1F1E9, true},   {U'\u00EB', false},
  };
  for (const auto& [codePoint, expected] : emoji) {
    // The cast prints the code point as a hexadecimal number; since C++20 a char32_t cannot be
    // streamed to a narrow stream.
    EXPECT_EQ(isEmoji(codePoint), expected) << std::hex << static_cast<std::uint32_t>(codePoint);
  }

  EXPECT_EQ(toCodePoints("Zo\u00EB" + kMoon), (std::u32string{U'Z', U'o', 0xEB, 0x1F319}));
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
  // and the 'b' would be read as one. The two bytes of the cut sequence at the end become a single
  // U+FFFD.
  EXPECT_EQ(toCodePoints("a\xFF" "b\xE2\x82"), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD}));
  EXPECT_EQ(fromCodePoints(toCodePoints(kFamily + kDecomposedE)), kFamily + kDecomposedE);
  // A lone surrogate and the first value above U+10FFFF have no UTF-8 form, so each turns into
  // U+FFFD instead of being dropped.
  EXPECT_EQ(fromCodePoints(std::u32string{U'a', 0xD800, 0x110000}), "a\uFFFD\uFFFD");
}

// Every white space a keyboard, a paste or a speech engine can produce,
// by class, and the look-alikes that are not white space.
TEST(CodePointsTest, WhiteSpaceCoversEveryUnicodeClass) {
  // The name in what goes into the failure message, since most of these code points would print as
  // nothing visible.
  struct Case {
    char32_t codePoint;
    bool white;
    const char* what;
  };
  const Case cases[] = {
      {U' ', true, "space"},
      {U'\t', true, "tab"},
      {U'\n', true, "line feed"},
      {0x0B, true, "line tabulation"},
      {0x0C, true, "form feed"},
      {U'\r', true, "carriage return"},
      {0x85, true, "next line"},
      {0xA0, true, "no-break space"},
      {0x1680, true, "ogham space mark"},
      {0x2000, true, "en quad"},
      {0x2003, true, "em space"},
      {0x2009, true, "thin space"},
      {0x200A, true, "hair space"},
      {0x2028, true, "line separator"},
      {0x2029, true, "paragraph separator"},
      {0x202F, true, "narrow no-break space"},
      {0x205F, true, "medium mathematical space"},
      {0x3000, true, "ideographic space"},
      {0x200B, false, "zero width space"},
      {0x200D, false, "zero width joiner"},
      {0x2060, false, "word joiner"},
      {0xFEFF, false, "byte order mark"},
      {0x180E, false, "mongolian vowel separator"},
      {0x00, false, "NUL"},
      {U'_', false, "low line"},
      {U'a', false, "letter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isWhiteSpace(c.codePoint), c.white) << c.what;
    // Each code point is also tried as UTF-8 text, which ties isBlank to the same table as
    // isWhiteSpace.
    const std::string alone = fromCodePoints(std::u32string(1, c.codePoint));
    EXPECT_EQ(isBlank(alone), c.white) << c.what;
    // The neighbours are white space themselves, so the answer hangs on the code point in the
    // middle.
    EXPECT_EQ(isBlank(" " + alone + "\u3000\n"), c.white) << c.what << " among spaces";
  }
  // Empty text counts as blank, so a caller needs no separate test for emptiness.
  EXPECT_TRUE(isBlank(""));
  EXPECT_FALSE(isBlank("\u3000\u00A0Mia\u2028"));
  // A stray byte is something, not space.
  EXPECT_FALSE(isBlank(" \xA0 "));
  // These are the first two of the three bytes of the ideographic space. A cut space is ill-formed
  // text and must not pass for white space.
  EXPECT_FALSE(isBlank(" \xE3\x80"));
}

// Scripts are four-letter ISO 15924 codes. Digits, spaces and emoji report Zyyy (common) and a
// combining accent Zinh (inherited), so code that looks for a foreign script has to allow for
// both.
TEST(CodePointsTest, ScriptsOfCharactersAndOfLanguages) {
  const std::pair<char32_t, const char*> scripts[] = {
      {U'a', "Latn"},  {0x00E9, "Latn"}, {0x0416, "Cyrl"}, {0x054F, "Armn"}, {0x3042, "Hira"},
      {0x4E2D, "Hani"}, {U'7', "Zyyy"},  {U' ', "Zyyy"},   {0x1F600, "Zyyy"}, {0x0301, "Zinh"},
  };
  for (const auto& [codePoint, script] : scripts) {
    EXPECT_EQ(scriptOf(codePoint), script) << std::hex << static_cast<std::uint32_t>(codePoint);
  }
  // The vectors are compared in order, so the sequence of the scripts is part of what is expected.
  EXPECT_EQ(scriptsOfLanguage("ja"), (std::vector<std::string>{"Kana", "Hira", "Hani"}));
  EXPECT_EQ(scriptsOfLanguage("hy"), (std::vector<std::string>{"Armn"}));
  EXPECT_EQ(scriptsOfLanguage("en-us"), (std::vector<std::string>{"Latn"}));
  // An unknown language gives an empty list, not a default script.
  EXPECT_TRUE(scriptsOfLanguage("no-such-language").empty());
}

// Ill-formed input as it reaches the program (a Latin-1 terminal, a cut
// transcript, a hostile request): one U+FFFD per maximal ill-formed subpart.
TEST(Utf8RepairTest, ReplacesEachIllFormedSubpartAndKeepsValidText) {
  const std::string r = "\uFFFD";
  // The number of replacements follows from how far a sequence could still have become valid. E2
  // 82 is a proper start and yields one; C0 can start nothing, so it and the byte after it yield
  // one each; after ED the byte A0 is not allowed, so the surrogate yields three. The NUL row
  // passes its length of 10, without which the string would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xE9 here", "caf" + r + " here"},                  // Latin-1 byte
      {"bad \xFF", "bad " + r},                               // never valid
      {"\xE2\x82", r},                                       // truncated at the end
      {"\xE2\x82x", r + "x"},                                // truncated in the middle
      {"\xC0\xAF", r + r},                                   // overlong '/'
      {"\xED\xA0\x80", r + r + r},                          // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                 // above U+10FFFF
      {"\x80\x80", r + r},                                   // stray continuation bytes
      {"ok " + kFamily + " \xF0\x9F\x8C", "ok " + kFamily + " " + r},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      {kMoon + kDecomposedE, kMoon + kDecomposedE},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(repairUtf8(input), expected) << input;
    // Text is valid exactly when repair leaves it unchanged, so the table needs no column for
    // validity.
    EXPECT_EQ(isValidUtf8(input), input == expected) << input;
    EXPECT_TRUE(isValidUtf8(repairUtf8(input))) << input;
    std::string inPlace = input;
    // The return value tells whether anything was replaced, not whether the call succeeded.
    EXPECT_EQ(repairUtf8InPlace(inPlace), input != expected) << input;
    EXPECT_EQ(inPlace, expected) << input;
  }
}

// Compiles a pattern the test relies on. It uses EXPECT_TRUE because the ASSERT macros return
// without a value and so do not compile in a function that returns a Regex.
Regex compiled(std::string_view pattern, unsigned flags = Regex::kNone) {
  auto regex = Regex::compile(pattern, flags);
  EXPECT_TRUE(regex.ok()) << pattern;
  return std::move(regex).value();
}

// Offsets count bytes of the UTF-8 text. "(smiles)" begins at byte 10 (2 + 2 + 1 + 4 + 1) and ends
// at 18, whereas an index in UTF-16 units would say 7.
TEST(RegexTest, MatchesReportByteOffsetsAndGroupsInNonAsciiText) {
  const std::string text = "Zo\u00EB " + kMoon + " (smiles) and (waves " + kFamily + ")";
  const auto matches = compiled(R"(\(([^)]*)\))").findAll(text);
  // The loop below indexes the matches, so a wrong count has to end the test here.
  ASSERT_EQ(matches.size(), 2u);
  const std::string expected[] = {"(smiles)", "(waves " + kFamily + ")"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(matches[i].begin, text.find(expected[i]));
    EXPECT_EQ(matches[i].end, matches[i].begin + expected[i].size());
    EXPECT_EQ(matches[i].groups.at(0), expected[i]);
    EXPECT_EQ(matches[i].groups.at(1), expected[i].substr(1, expected[i].size() - 2));
  }

  const auto alternative = compiled("(a)|(b)").findFirst("xb");
  ASSERT_TRUE(alternative);
  // Group 0 is the whole match. A group that took no part is nullopt, not an empty string, and
  // keeps its place so that later groups keep their numbers.
  EXPECT_EQ(alternative->groups, (std::vector<std::optional<std::string>>{"b", std::nullopt, "b"}));
  EXPECT_FALSE(compiled("z").findFirst(text));
  EXPECT_TRUE(compiled("x*").findAll(std::string_view()).size() == 1u) << "one empty match in empty text";
}

TEST(RegexTest, FlagsWholeMatchesAndReplacement) {
  // The field whole is the answer expected of matchesWhole, found that of findFirst. They differ
  // when the pattern fits just a part: on "sk-ab12x" the match ends before the x.
  struct Case {
    const char* pattern;
    unsigned flags;
    std::string text;
    bool whole;
    bool found;
  };
  const Case cases[] = {
      {"zo\u00EB", Regex::kNone, "ZO\u00CB", false, false},
      {"zo\u00EB", Regex::kCaseInsensitive, "ZO\u00CB", true, true},
      {"a.b", Regex::kNone, "a\nb", false, false},
      {"a.b", Regex::kDotAll, "a\nb", true, true},
      {"^b$", Regex::kNone, "a\nb", false, false},
      {"^b$", Regex::kMultiline, "a\nb", false, true},
      {"sk-[A-Za-z0-9]{4}", Regex::kNone, "sk-ab12", true, true},
      {"sk-[A-Za-z0-9]{4}", Regex::kNone, "sk-ab12x", false, true},
      {"^$", Regex::kNone, "", true, true},
  };
  for (const auto& c : cases) {
    const Regex regex = compiled(c.pattern, c.flags);
    EXPECT_EQ(regex.matchesWhole(c.text), c.whole) << c.pattern << " on " << c.text;
    EXPECT_EQ(regex.findFirst(c.text).has_value(), c.found) << c.pattern << " on " << c.text;
  }

  const Regex swap = compiled(R"((\w+)=(\w+))");
  // The moon is not a word character, so nothing matches around the first '=' and that pair stays;
  // only "a=b" is swapped.
  EXPECT_EQ(swap.replaceAll("zo\u00EB=" + kMoon + "x a=b", "$2=$1"), "zo\u00EB=" + kMoon + "x b=a");
  EXPECT_EQ(compiled("\u00EB").replaceAll("Zo\u00EB\u00EB", "e"), "Zoee");
  EXPECT_EQ(swap.replaceAll("a=b", "$7"), "a=b") << "a missing group leaves the text alone";

  auto broken = Regex::compile("(unclosed");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().domain, "ICU");
}

// Each date test runs in a zone of its own and restores the process's zone.
class DateTextTest : public ::testing::Test {
 protected:
  // adoptDefault takes ownership of the zone, hence release(). TearDown also runs when an ASSERT
  // has ended the test body early.
  void TearDown() override { icu::TimeZone::adoptDefault(original_.release()); }

  // The int holds seconds up to January 2038; later instants have to be built from std::chrono
  // directly, as the 2099 row below does.
  static TimePoint utc(int seconds) { return TimePoint(std::chrono::seconds(seconds)); }

 private:
  // Read while the fixture is constructed, before the test body can change the zone. GoogleTest
  // builds a new fixture for each test.
  std::unique_ptr<icu::TimeZone> original_{icu::TimeZone::createDefault()};
};

TEST_F(DateTextTest, MediumDateTimeUsesPlainSpacesAndAtAndReadsIcuVariants) {
  ASSERT_TRUE(setLocalTimeZone("America/New_York"));
  const TimePoint afternoon = utc(1704485045);  // 2024-01-05 20:04:05 UTC, 15:04:05 in New York
  EXPECT_EQ(mediumDateTime(afternoon), "Jan 5, 2024 at 3:04:05 PM");
  // Milliseconds are cut off, not rounded up to the next second.
  EXPECT_EQ(mediumDateTime(afternoon + std::chrono::milliseconds(999)), "Jan 5, 2024 at 3:04:05 PM");
  EXPECT_EQ(mediumDateTime(utc(1704085200)), "Jan 1, 2024 at 12:00:00 AM");

  // Reading is more lenient than writing: "at" or a comma, three kinds of space before PM and
  // white space around the text are accepted. Trailing words are refused, and so is January 35,
  // which is not rolled over into February.
  const std::pair<std::string, std::optional<TimePoint>> parses[] = {
      {"Jan 5, 2024 at 3:04:05 PM", afternoon},
      {"Jan 5, 2024, 3:04:05\u202FPM", afternoon},
      {"Jan 5, 2024, 3:04:05\u00A0PM", afternoon},
      {"Jan 5, 2024, 3:04:05 PM", afternoon},
      {" Jan 5, 2024 at 3:04:05 PM\n", afternoon},
      {"Jan 1, 2024 at 12:00:00 AM", utc(1704085200)},
      {"Jan 5, 2024", std::nullopt},
      {"Jan 5, 2024 at 3:04:05 PM and more", std::nullopt},
      {"Jan 35, 2024 at 3:04:05 PM", std::nullopt},
      {"2024-01-05 15:04", std::nullopt},
      {"", std::nullopt},
      // Years a time point cannot hold are no date, not an overflow.
      {"Jan 5, 4048, 3:04:05\u202FPM", std::nullopt},
      {"Jan 5, 4646 at 9:05:00 AM", std::nullopt},
      {"Jan 5, 1200 at 9:05:00 AM", std::nullopt},
  };
  for (const auto& [text, expected] : parses) EXPECT_EQ(parseMediumDateTime(text), expected) << text;
}

TEST_F(DateTextTest, UtcSecondStampsIgnoreTheLocalZone) {
  // Tokyo is nine hours ahead of UTC, so a stamp that used the local zone by mistake would read
  // 22:45:12 in the first row.
  ASSERT_TRUE(setLocalTimeZone("Asia/Tokyo"));
  const std::pair<TimePoint, std::string> cases[] = {
      {TimePoint{} + std::chrono::seconds(1714571112) + std::chrono::milliseconds(999), "2024-05-01 13:45:12 +0000"},
      {TimePoint{}, "1970-01-01 00:00:00 +0000"},
      {TimePoint{} + std::chrono::seconds(4102444799), "2099-12-31 23:59:59 +0000"},
  };
  for (const auto& [instant, text] : cases) EXPECT_EQ(utcSecondStamp(instant), text);
}

TEST_F(DateTextTest, MinuteStampsFollowTheLocalZone) {
  const TimePoint summerNoonUtc = utc(1719835800);  // 2024-07-01 12:10 UTC
  const std::tuple<const char*, std::string> zones[] = {
      {"UTC", "2024-07-01 12:10"},
      {"Europe/Berlin", "2024-07-01 14:10"},
      {"Asia/Kolkata", "2024-07-01 17:40"},
  };
  for (const auto& [zone, stamp] : zones) {
    ASSERT_TRUE(setLocalTimeZone(zone));
    // The 59 seconds stay within the minute and are dropped from the stamp, which is why parsing
    // it gives back the start of the minute.
    EXPECT_EQ(minuteStamp(summerNoonUtc + std::chrono::seconds(59)), stamp) << zone;
    EXPECT_EQ(parseMinuteStamp(stamp), summerNoonUtc) << zone;
  }
  for (const char* bad : {"2024-13-01 00:00", "2024-07-01", "2024-07-01 24:30", "yesterday"}) {
    EXPECT_EQ(parseMinuteStamp(bad), std::nullopt) << bad;
  }

  // This relies on the loop above having ended in Asia/Kolkata: 17:40 is that zone's time.
  // Reordering the zones changes the expected stamp.
  EXPECT_FALSE(setLocalTimeZone("Not/AZone"));
  EXPECT_EQ(minuteStamp(summerNoonUtc), "2024-07-01 17:40") << "an unknown zone leaves the zone as it was";
}

TEST_F(DateTextTest, LocaleDatesUseTheLocalesMediumDateAndShortTimeInTheGivenZone) {
  ASSERT_TRUE(setLocalTimeZone("UTC"));
  const TimePoint when = utc(1704467040);  // 2024-01-05 15:04 UTC
  struct Case {
    const char* locale;
    const char* zone;
    std::string text;
  };
  // Unlike mediumDateTime, this function keeps the locale's own spacing, so the en-US row expects
  // the narrow no-break space before PM.
  const Case cases[] = {
      {"en-US", "UTC", "Jan 5, 2024, 3:04\u202FPM"},
      {"de-DE", "Europe/Berlin", "05.01.2024, 16:04"},
      {"en-GB", "", "5 Jan 2024, 15:04"},                    // the process's zone
      {"de-DE", "Not/AZone", "05.01.2024, 15:04"},           // unknown zone: the process's
  };
  for (const Case& c : cases) EXPECT_EQ(localizedDateTime(when, c.locale, c.zone), c.text) << c.locale;
  // An empty or malformed locale must still yield some text. Its wording is left open here.
  EXPECT_FALSE(localizedDateTime(when, "", "").empty());
  EXPECT_FALSE(localizedDateTime(when, "\xff not a tag", "").empty());
}

TEST_F(DateTextTest, ThreadsFormatAndSplitIndependently) {
  ASSERT_TRUE(setLocalTimeZone("UTC"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The references
    // stay valid since the threads are joined before the test returns.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread has its own range of minutes: thread 1 starts at minute 1000, while thread 0
        // ends at 199. The base is a full minute, as the stamp carries no seconds and the round
        // trip would fail otherwise.
        const TimePoint when = utc(1704485040 + 60 * (t * 1000 + i));
        if (parseMinuteStamp(minuteStamp(when)) != when) ++wrong;
        if (characterCount(kFamily + std::string(static_cast<std::size_t>(t), 'x')) != 1u + t) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmora::platform::text
