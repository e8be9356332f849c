// Every reflection is recorded with the characteristics before and after;
// undo restores them exactly and is recorded too; the word difference a
// history shows.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/agent_harness.h"
#include "engine/reflection_history.h"
#include "engine/word_difference.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

using Kind = ReflectionRecord::Kind;

// Groups the two texts so that one comparison covers both. The defaulted == compares them member
// by member, as EXPECT_EQ needs.
struct Summaries {
  std::string agent;
  std::string user;
  bool operator==(const Summaries&) const = default;
};

// A character with summaries to reflect on.
struct Reflecting {
  Reflecting() {
    h.setPref("agentSummary", std::string("Calm."));
    h.setPref("userSummary", std::string("Shy."));
  }

  // The lambda holds its own copy of the answer, because the harness keeps it after this call
  // returns. A failed ASSERT_TRUE leaves just this helper, not the test that called it.
  void reflect(const std::string& answer) {
    h.answerWith([answer](const std::string&) { return answer; });
    ASSERT_TRUE(h.onMain([&] { h.agent().reflect([] {}); }));
  }
  // Reads the settings anew on each call, so it also shows changes that undo wrote straight to the
  // preferences.
  Summaries now() { return {h.agent().settings().agentSummary.get(), h.agent().settings().userSummary.get()}; }
  std::vector<ReflectionRecord> history() {
    return loadReflections(*h.base_.prefs, h.agent().settings().reflectionsKey()).value();
  }
  // Works on the preferences and the key alone, without the agent, and stamps the undo with a
  // fixed time.
  UndoOutcome undo(std::int64_t id) {
    return undoReflection(*h.base_.prefs, h.agent().settings().reflectionsKey(), id, 726000000.0).value();
  }

  AgentHarness h;
};

TEST(ReflectionHistoryTest, EachReflectionIsRecordedWithWhatItChanged) {
  Reflecting r;
  auto& h = r.h;
  auto reflect = [&](const std::string& answer) { r.reflect(answer); };
  auto history = [&] { return r.history(); };
  reflect(R"({"answer1":"Bold now.","answer2":"Kind.","answer3":"They adopted a cat."})");
  reflect(R"({"answer1":"Bolder.","answer2":" "})");  // the user's summary kept, no milestone
  reflect("");                                        // a failed request changes nothing but is recorded
  const std::vector<ReflectionRecord> records = history();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, 1);
  EXPECT_EQ(records[0].kind, Kind::reflection);
  // The extra parentheses are required: the preprocessor splits macro arguments at commas inside
  // braces, but not at those inside parentheses.
  EXPECT_EQ((Summaries{records[0].agentBefore, records[0].userBefore}), (Summaries{"Calm.", "Shy."}));
  EXPECT_EQ((Summaries{records[0].agentAfter, records[0].userAfter}), (Summaries{"Bold now.", "Kind."}));
  // The record holds the very text that was appended to the story, with its leading line break and
  // date.
  EXPECT_EQ(records[0].milestone, "\nDate: " + h.dateText() + " They adopted a cat.");
  EXPECT_EQ((Summaries{records[1].agentAfter, records[1].userAfter}), (Summaries{"Bolder.", "Kind."}));
  EXPECT_EQ(records[1].milestone, "");
  EXPECT_EQ(records[2].id, 3);
  EXPECT_EQ((Summaries{records[2].agentAfter, records[2].userAfter}), (Summaries{"Bolder.", "Kind."}));
  // Of the three reflections just the first brought an event, so the whole milestone text equals
  // that one record's.
  EXPECT_EQ(h.agent().settings().storyMilestone.get(), records[0].milestone);
}

// Three reflections, then undos in the order given: what the summaries are
// after each, and what the history records.
TEST(ReflectionHistoryTest, UndoRestoresExactlyWhatCameBeforeThatReflection) {
  // One undo, the outcome expected from it and the summaries that should be current afterwards.
  struct Step {
    std::int64_t undo;
    UndoOutcome::Kind outcome;
    Summaries after;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The states around the reflections: start is what reflection 1 found, first is what it left,
  // and so on. Undoing reflection n gives the state before it, so undoing 3 gives second and
  // undoing 1 gives start.
  const Summaries start{"Calm.", "Shy."}, first{"A1", "U1"}, second{"A2", "U2"}, third{"A3", "U3"};
  // Undos take ids from the same sequence as reflections. In "an undo is not undone", undoing 2
  // writes record 4, so the next step aims at an undo and is refused with the summaries left at
  // first.
  const Case cases[] = {
      {"the newest", {{3, UndoOutcome::Kind::undone, second}}},
      {"the newest, then the one before", {{3, UndoOutcome::Kind::undone, second}, {2, UndoOutcome::Kind::undone, first}}},
      // An older one after a newer one: the state before the older one, so
      // the newer one's change goes too.
      {"an older after a newer", {{3, UndoOutcome::Kind::undone, second}, {1, UndoOutcome::Kind::undone, start}}},
      {"the oldest first", {{1, UndoOutcome::Kind::undone, start}}},
      {"the same twice", {{2, UndoOutcome::Kind::undone, first}, {2, UndoOutcome::Kind::undone, first}}},
      {"an undo is not undone", {{2, UndoOutcome::Kind::undone, first}, {4, UndoOutcome::Kind::isAnUndo, first}}},
      {"an id no reflection has", {{9, UndoOutcome::Kind::noSuchReflection, third},
                                   {0, UndoOutcome::Kind::noSuchReflection, third}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reflecting fresh;
    for (const Summaries& s : {first, second, third}) {
      // For first this builds {"answer1":"A1","answer2":"U1","answer3":"Event A1"}, so each
      // reflection also leaves a milestone.
      fresh.reflect(R"({"answer1":")" + s.agent + R"(","answer2":")" + s.user + R"(","answer3":"Event )" + s.agent +
                    R"("})");
    }
    const std::string milestones = fresh.h.agent().settings().storyMilestone.get();
    std::size_t recorded = 3;
    for (const Step& step : c.steps) {
      // Taken before the undo, since the record must hold what the undo replaced, which after an
      // earlier undo is no longer what the last reflection wrote.
      Summaries before = fresh.now();
      const UndoOutcome outcome = fresh.undo(step.undo);
      EXPECT_EQ(outcome.kind, step.outcome);
      EXPECT_EQ(fresh.now(), step.after);
      // A refused undo adds no record, so the expected count stays as it is.
      if (outcome.kind != UndoOutcome::Kind::undone) continue;
      ++recorded;
      EXPECT_EQ(outcome.record.kind, Kind::undo);
      EXPECT_EQ(outcome.record.undoes, step.undo);
      EXPECT_EQ((Summaries{outcome.record.agentBefore, outcome.record.userBefore}), before);
      EXPECT_EQ((Summaries{outcome.record.agentAfter, outcome.record.userAfter}), step.after);
    }
    const std::vector<ReflectionRecord> records = fresh.history();
    EXPECT_EQ(records.size(), recorded);
    // Ids run from 1 without gaps, so the last id equals the number of records: three reflections
    // and two undos end at 5.
    EXPECT_EQ(records.back().id, static_cast<std::int64_t>(recorded));
    EXPECT_EQ(fresh.h.agent().settings().storyMilestone.get(), milestones) << "the milestones keep their lines";
  }
}

TEST(ReflectionHistoryTest, AHistoryThatDoesNotDecodeIsNeverWrittenOver) {
  Reflecting r;
  auto& h = r.h;
  auto now = [&] { return r.now(); };
  // Text that is not valid JSON, stored where the history belongs. The reflection has to leave it
  // as it is, since replacing it with a new list would destroy whatever could still be recovered.
  h.setPref(h.agent().settings().reflectionsKey(), std::string("[{broken"));
  r.reflect(R"({"answer1":"Bold now.","answer2":"Kind."})");
  EXPECT_EQ(now(), (Summaries{"Bold now.", "Kind."})) << "the reflection still applies";
  EXPECT_EQ(h.base_.prefs->textValue(h.agent().settings().reflectionsKey(), ""), "[{broken");
  // An error, not an outcome: noSuchReflection is for a history that can be read but lacks the id.
  EXPECT_FALSE(undoReflection(*h.base_.prefs, h.agent().settings().reflectionsKey(), 1, 0).ok());
  EXPECT_EQ(now(), (Summaries{"Bold now.", "Kind."}));
}

TEST(ReflectionHistoryTest, AReflectionForTheCharacterLeftChangesNothing) {
  Reflecting r;
  auto& h = r.h;
  h.answerWith([](const std::string&) { return std::string(R"({"answer1":"Bold.","answer2":"Kind.","answer3":"X."})"); });
  // Holds the chat request and lets embeddings through, so the reflection stops halfway, after
  // asking and before its answer arrives.
  h.holdRequests([](const std::string& service, const std::string&) { return service != "openai-embedding"; });
  bool finished = false;
  h.agent();
  // Posted to the main queue directly, because the test must regain control while the request is
  // still held.
  h.tracker_.platform().mainQueue.post([&] { h.agent().reflect([&] { finished = true; }); });
  ASSERT_TRUE(h.runUntilHeld());
  // The switch has to come between the hold and the release. The answer then belongs to a
  // character that is no longer current.
  h.setPref("agentName", std::string("Emma"));
  h.release();
  ASSERT_TRUE(h.runUntilQuiet());
  EXPECT_FALSE(finished) << "the status and the sum of the character now current stay";
  EXPECT_EQ(r.now(), (Summaries{"Calm.", "Shy."}));
  EXPECT_EQ(h.agent().settings().storyMilestone.get(), "");
  // The key contains the character's name, so both are checked: the answer may be recorded neither
  // for the character left nor for the new one. A history that was never written reads as an empty
  // list.
  EXPECT_TRUE(loadReflections(*h.base_.prefs, "reflectionsWithVelmora").value().empty());
  EXPECT_TRUE(loadReflections(*h.base_.prefs, "reflectionsWithEmma").value().empty());
}

// A page and the terminal (two store objects on one file) reflecting and
// undoing at once: every record is kept, each id once.
TEST(ReflectionHistoryTest, TwoWritersAtOnceLoseNoRecord) {
  velmora::testing::TempDir dir;
  // Two separate stores on one file. A lock inside one object could not cover the other, so
  // reading the history and writing it back must be a single step on the file itself.
  auto first = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value();
  auto second = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value();
  const std::string key = "reflectionsWithVelmora";
  // Record 1 exists before the thread starts, so each undo below has a target however the two
  // writers interleave.
  ASSERT_TRUE(applyReflection(*first, key, {std::string("A0"), std::string("U0"), std::nullopt}, 0).ok());
  constexpr int kEach = 30;
  std::thread reflecting([&] {
    for (int i = 1; i <= kEach; ++i) {
      EXPECT_TRUE(applyReflection(*first, key, {"A" + std::to_string(i), std::nullopt, std::nullopt}, i).ok());
    }
  });
  for (int i = 0; i < kEach; ++i) {
    // Undoes the same reflection again and again, which is allowed and adds a record each time.
    auto undone = undoReflection(*second, key, 1, i);
    ASSERT_TRUE(undone.ok());
    EXPECT_EQ(undone.value().kind, UndoOutcome::Kind::undone);
  }
  reflecting.join();
  const std::vector<ReflectionRecord> records = loadReflections(*first, key).value();
  // 1 + 2 * 30 = 61 records. If a writer saved a list it had read before the other's write, that
  // other record would be missing.
  ASSERT_EQ(records.size(), 1u + 2 * kEach);
  // Ids equal to position + 1 rule out duplicates and gaps, as would arise if both writers took
  // the next id from the same old list.
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].id, static_cast<std::int64_t>(i + 1));
  int undos = 0;
  for (const ReflectionRecord& record : records) undos += record.kind == Kind::undo ? 1 : 0;
  EXPECT_EQ(undos, kEach);
}

TEST(WordDifferenceTest, ChangesComeInReadingOrder) {
  using K = WordChange::Kind;
  struct Case {
    const char* before;
    const char* after;
    std::vector<WordChange> changes;
    std::string shortLine;
  };
  // Words are split at whitespace and joined with one space, so a double space or a line break is
  // no change. Where a word is replaced, the removed one comes before the added one. The short
  // line keeps up to three unchanged words next to a change and puts "…" for the rest: of "a b c d
  // e f g h" before [-x-] it shows "… f g h".
  const Case cases[] = {
      {"", "", {}, "unchanged"},
      {"Calm and  kind.", "Calm and\nkind.", {{K::same, "Calm and kind."}}, "unchanged"},
      {"", "Bold.", {{K::added, "Bold."}}, "{+Bold.+}"},
      {"Shy.", "", {{K::removed, "Shy."}}, "[-Shy.-]"},
      {"She is calm and shy.", "She is bold and shy.",
       {{K::same, "She is"}, {K::removed, "calm"}, {K::added, "bold"}, {K::same, "and shy."}},
       "She is [-calm-] {+bold+} and shy."},
      {"one two three four five six seven eight nine ten", "one two three four five six seven eight nine ten more",
       {{K::same, "one two three four five six seven eight nine ten"}, {K::added, "more"}},
       "… eight nine ten {+more+}"},
      {"a b c d e f g h x i j k l m n o", "a b c d e f g h y i j k l m n o",
       {{K::same, "a b c d e f g h"}, {K::removed, "x"}, {K::added, "y"}, {K::same, "i j k l m n o"}},
       "… f g h [-x-] {+y+} i j k …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    const std::vector<WordChange> changes = wordDifference(c.before, c.after);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(shortDifference(changes), c.shortLine);
  }
}

// Leaving out the added words must give the old text, and leaving out the removed ones the new
// text. Both samples use single spaces, since other spacing would not survive the split into
// words.
TEST(WordDifferenceTest, KeepingTheSameWordsAndAddingTheChangesGivesBothTexts) {
  const std::string before = "Velmora is cheerful, a little clumsy, and fond of late night movies with Tim";
  const std::string after = "Velmora is calmer now, still clumsy, fond of movies, and worried about Tim's new job";
  std::string rebuiltBefore, rebuiltAfter;
  for (const WordChange& change : wordDifference(before, after)) {
    // Puts a space between runs but not before the first, which relies on the runs having no
    // spaces at their ends.
    if (change.kind != WordChange::Kind::added) rebuiltBefore += (rebuiltBefore.empty() ? "" : " ") + change.words;
    if (change.kind != WordChange::Kind::removed) rebuiltAfter += (rebuiltAfter.empty() ? "" : " ") + change.words;
  }
  EXPECT_EQ(rebuiltBefore, before);
  EXPECT_EQ(rebuiltAfter, after);
}

}  // namespace
}  // namespace velmora::engine
