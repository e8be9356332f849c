// The reflection history as Character Settings shows it: newest first with
// word differences, an undo asked first and then restoring exactly, an
// older reflection undone after a newer one, and refusals that change
// nothing.
#include "ui/settings/reflection_history_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "services/embedding_data.h"
#include "support/temp_dir.h"

namespace velmora::ui::settings {
namespace {

using nlohmann::json;

class ReflectionHistoryScreenTest : public ::testing::Test {
 protected:
  // Both summaries are the baseline: the first reflection in a test is compared with them, and
  // undoing it must bring them back. The locale and time zone have to arrive with the opening
  // intent, which is refused without them, as RefusedUndosChangeNothing shows.
  void SetUp() override {
    ASSERT_TRUE(prefs_->setValue("agentName", std::string("Velmora")).ok());
    ASSERT_TRUE(prefs_->setValue("agentSummary", std::string("calm and curious")).ok());
    ASSERT_TRUE(prefs_->setValue("userSummary", std::string("likes tea")).ok());
    ASSERT_TRUE(intent("reflections.opened", {{"locale", "en-US"}, {"timeZone", "UTC"}}).ok());
  }
  platform::Status intent(std::string_view name, json args = json::object()) { return screen_.handle(name, args); }
  // Goes straight to the engine instead of through the screen, so the screen has to pick the
  // change up from the store. The key ends in the agentName that SetUp stores; under another name
  // the screen would not list the record. A failed ASSERT here leaves just this helper, and the
  // calling test runs on.
  void reflect(std::string agent, std::string user, std::string milestone, double at) {
    auto applied = engine::applyReflection(*prefs_, "reflectionsWithVelmora",
                                           {std::move(agent), std::move(user), std::move(milestone)}, at);
    ASSERT_TRUE(applied.ok());
  }
  std::pair<std::string, std::string> summaries() {
    return {prefs_->textValue("agentSummary", ""), prefs_->textValue("userSummary", "")};
  }
  // Reads the whole store, so comparing two results reveals an added or removed key as well as a
  // changed value.
  std::map<std::string, std::optional<platform::PrefValue>> everyValue() {
    std::map<std::string, std::optional<platform::PrefValue>> all;
    for (const std::string& key : prefs_->keys().value()) all[key] = prefs_->value(key);
    return all;
  }

  // Members are built in this order and destroyed in reverse: the directory must exist before the
  // store opens a file in it, and the screen must go before the store and clock it was given.
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  platform::ManualClock clock_{services::fromReferenceSeconds(5000)};
  ReflectionHistoryScreen screen_{*prefs_, clock_};
};

TEST_F(ReflectionHistoryScreenTest, ShowsEachChangeWordByWordNewestFirst) {
  // The first reflection adds one word to each text. The second takes "very" out again and leaves
  // the user text alone, so between them they yield added, removed and same runs.
  reflect("calm and very curious", "likes green tea", "\nDate: May 1, 2024 at 10:00 AM They met in the rain", 1000);
  reflect("calm and curious", "likes green tea", "", 2000);

  const json entries = screen_.snapshot()["entries"];
  ASSERT_EQ(entries.size(), 2u);
  // Ids count up from 1 in the order the reflections were applied, while the list runs the other
  // way, so index 0 holds id 2.
  EXPECT_EQ(entries[0]["id"], 2);
  EXPECT_EQ(entries[1]["id"], 1);
  // The milestone was passed in with a leading newline, which the snapshot drops.
  EXPECT_EQ(entries[1]["milestone"], "Date: May 1, 2024 at 10:00 AM They met in the rain");
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(entries[1]["character"], (json::array({{{"kind", "same"}, {"words", "calm and"}},
                                                   {{"kind", "added"}, {"words", "very"}},
                                                   {{"kind", "same"}, {"words", "curious"}}})));
  EXPECT_EQ(entries[1]["user"], (json::array({{{"kind", "same"}, {"words", "likes"}},
                                              {{"kind", "added"}, {"words", "green"}},
                                              {{"kind", "same"}, {"words", "tea"}}})));
  // Going from "calm and very curious" to "calm and curious" gives three runs, and the removed
  // word is the middle one, at index 1.
  EXPECT_EQ(entries[0]["character"][1], (json{{"kind", "removed"}, {"words", "very"}}));
  EXPECT_EQ(entries[0]["user"], (json::array({{{"kind", "same"}, {"words", "likes green tea"}}})))
      << "an unchanged text is one run kept";
  // Times are seconds from the reference date at the start of 2001, so 1000 falls within that
  // year's first hour in UTC.
  EXPECT_NE(entries[1]["date"].get<std::string>().find("2001"), std::string::npos) << entries[1]["date"];
  EXPECT_TRUE(screen_.snapshot()["confirmUndo"].is_null());

  // The dates follow the page's locale once it says another.
  ASSERT_TRUE(intent("reflections.opened", {{"locale", "de-DE"}, {"timeZone", "UTC"}}).ok());
  // `entries` still holds the dates as formatted for en-US, so a difference means the same record
  // was formatted anew.
  EXPECT_NE(screen_.snapshot()["entries"][1]["date"], entries[1]["date"]);
}

// Each row: the reflections made, the one undone, the characteristics
// after, and whether the question speaks of later reflections.
TEST_F(ReflectionHistoryScreenTest, UndoRestoresExactlyWhatWasBeforeTheReflection) {
  // Both cases apply the same two reflections. Undoing 2 leaves the result of the first, "warm";
  // undoing 1 goes back to the starting texts and so drops the second one's changes too.
  const struct {
    const char* what;
    std::int64_t undo;
    std::pair<std::string, std::string> after;
    bool laterGoToo;
  } cases[] = {
      {"the newest", 2, {"warm", "likes tea"}, false},
      {"an older one after a newer: the newer one's changes go too", 1, {"calm and curious", "likes tea"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one fixture, so the texts, the history and the milestones are put back
    // first. With the old history left in place, the ids would not start at 1 and the count of
    // three entries below would fail.
    ASSERT_TRUE(prefs_->setValue("agentSummary", std::string("calm and curious")).ok());
    ASSERT_TRUE(prefs_->setValue("userSummary", std::string("likes tea")).ok());
    ASSERT_TRUE(prefs_->remove("reflectionsWithVelmora").ok());
    ASSERT_TRUE(prefs_->remove("storyMilestone").ok());
    reflect("warm", "likes tea", "\nDate: line one", 1000);
    reflect("warm and bold", "likes tea and rain", "\nDate: line two", 2000);
    const std::string milestones = prefs_->textValue("storyMilestone", "");

    ASSERT_TRUE(intent("reflections.requestUndo", {{"id", c.undo}}).ok());
    const json confirm = screen_.snapshot()["confirmUndo"];
    EXPECT_EQ(confirm["id"], c.undo);
    const std::string question = confirm["question"];
    // Comparing the search result with the flag checks both directions: the sentence must appear
    // when a later reflection is lost and be absent when none is.
    EXPECT_EQ(question.find("The later reflection goes with it.") != std::string::npos, c.laterGoToo) << question;
    EXPECT_NE(question.find("The milestones stay."), std::string::npos) << question;
    EXPECT_EQ(summaries().first, "warm and bold") << "nothing changes before the confirmation";
    ASSERT_TRUE(intent("reflections.undo").ok());

    EXPECT_EQ(summaries(), c.after);
    EXPECT_EQ(prefs_->textValue("storyMilestone", ""), milestones) << "the milestone log keeps its lines";
    const json entries = screen_.snapshot()["entries"];
    // The undo is recorded as an entry of its own, so two reflections and one undo make three.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["kind"], "undo");
    EXPECT_EQ(entries[0]["undoes"], c.undo);
    EXPECT_EQ(entries[0]["canUndo"], false);
    // With the undo at index 0, id 2 sits at index 1 and id 1 at index 2, which is 3 minus the id.
    EXPECT_EQ(entries[3 - c.undo]["undone"], true);
    EXPECT_EQ(entries[3 - c.undo]["canUndo"], false) << "an undone reflection is not offered again";
    EXPECT_TRUE(screen_.snapshot()["confirmUndo"].is_null());
  }
}

TEST_F(ReflectionHistoryScreenTest, RefusedUndosChangeNothing) {
  reflect("warm", "likes tea", "", 1000);
  ASSERT_TRUE(intent("reflections.requestUndo", {{"id", 1}}).ok());
  ASSERT_TRUE(intent("reflections.undo").ok());  // record 2 is that undo

  // The rows cover an id that does not exist, a record that is itself an undo, an id of the wrong
  // type, a missing id, an undo with no question open, an opening without its locale, and an
  // unknown name.
  const std::pair<std::string, json> refused[] = {
      {"reflections.requestUndo", {{"id", 9}}},
      {"reflections.requestUndo", {{"id", 2}}},  // an undo
      {"reflections.requestUndo", {{"id", "1"}}},
      {"reflections.requestUndo", json::object()},
      {"reflections.undo", json::object()},
      {"reflections.opened", json::object()},
      {"reflections.forget", json::object()},
  };
  // Taken after the successful undo, so the comparison covers the refusals alone.
  const auto before = everyValue();
  for (const auto& [name, args] : refused) {
    EXPECT_FALSE(intent(name, args).ok()) << name << " " << args;
    EXPECT_TRUE(screen_.snapshot()["confirmUndo"].is_null()) << name;
  }
  EXPECT_EQ(everyValue(), before);

  ASSERT_TRUE(intent("reflections.requestUndo", {{"id", 1}}).ok());
  ASSERT_TRUE(intent("reflections.cancelUndo").ok());
  EXPECT_FALSE(intent("reflections.undo").ok()) << "cancelled";
  EXPECT_EQ(everyValue(), before);
}

TEST_F(ReflectionHistoryScreenTest, TheHistoryIsTheCurrentCharactersOwn) {
  reflect("warm", "likes tea", "", 1000);
  // No intent follows the rename, so the snapshot has to look up the current name itself instead
  // of relying on one remembered from opening. The record under the old name's key is not touched.
  ASSERT_TRUE(prefs_->setValue("agentName", std::string("Emma")).ok());
  EXPECT_TRUE(screen_.snapshot()["entries"].empty());
  EXPECT_FALSE(intent("reflections.requestUndo", {{"id", 1}}).ok()) << "Velmora's reflection is not Emma's";
}

}  // namespace
}  // namespace velmora::ui::settings
