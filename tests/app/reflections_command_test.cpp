/*
 * Checks how reflections are listed and undone, on a history made by engine::applyReflection. The
 * fixture applies two reflections through its own open store; the commands then work on the same
 * SQLite file, and the tests read the results back through that store. An undo is appended to the
 * history as an entry of its own, so after reflections 1 and 2 the first undo gets id 3.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/run_velmora.h"
#include "engine/reflection_history.h"
#include "platform/preference_store.h"
#include "platform/text.h"
#include "services/embedding_data.h"

namespace velmora::app {
namespace {

class ReflectionsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs->setValue("agentSummary", std::string("Cheerful and clumsy.")).value();
    prefs->setValue("userSummary", std::string("Quiet.")).value();
    // A nullopt leaves that text alone: the second result changes only the character, so
    // userSummary stays "Quiet, kind." and the listing says "you: unchanged".
    const engine::ReflectionResult results[] = {
        {std::string("Cheerful, clumsy and brave."), std::string("Quiet, kind."), std::string("\nDate: x They met.")},
        {std::string("Calm and brave."), std::nullopt, std::nullopt},
    };
    for (const auto& result : results) ASSERT_TRUE(engine::applyReflection(*prefs, key, result, at).ok());
  }
  // The fallback keeps a missing key distinct from one that holds an empty text.
  std::string text(const std::string& name) { return prefs->textValue(name, "<unset>"); }

  VelmoraRunner velmora;
  // Must stay below velmora, whose folder it needs when it is initialised; members are destroyed
  // in reverse, so the store also closes first.
  std::unique_ptr<platform::PreferenceStore> prefs =
      platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
  const std::string key = "reflectionsWithVelmora";
  const double at = 726246645;
  const std::string minute = platform::text::minuteStamp(services::fromReferenceSeconds(at));
};

TEST_F(ReflectionsCommandTest, ListsEveryReflectionWithItsIdAndAShortDifference) {
  const CommandRun run = velmora.run({"reflections"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Differences go word by word, with removed words in [-...-] and added ones in {+...+}; the
  // milestone's leading line break is dropped.
  EXPECT_EQ(run.out, "1  " + minute +
                         "  reflection  character: [-Cheerful-] {+Cheerful, clumsy+} and [-clumsy.-] {+brave.+}  you: "
                         "[-Quiet.-] {+Quiet, kind.+}  milestone: Date: x They met.\n"
                         "2  " + minute +
                         "  reflection  character: [-Cheerful, clumsy-] {+Calm+} and brave.  you: unchanged\n");
}

TEST_F(ReflectionsCommandTest, UndoRestoresBothCharacteristicsAndIsListedToo) {
  // Undoes the older of the two, so the character goes from "Calm and brave." straight back to the
  // text before reflection 1.
  const CommandRun undone = velmora.run({"reflections", "undo", "1"});
  ASSERT_EQ(undone.code, 0) << undone.err;
  EXPECT_TRUE(undone.out.starts_with("Undid reflection 1 (recorded as 3).\n")) << undone.out;
  EXPECT_EQ(text("agentSummary"), "Cheerful and clumsy.");
  EXPECT_EQ(text("userSummary"), "Quiet.");
  EXPECT_EQ(text("storyMilestone"), "\nDate: x They met.") << "the milestone keeps its line";
  const CommandRun listed = velmora.run({"reflections"});
  EXPECT_NE(listed.out.find("\n3  "), std::string::npos) << listed.out;
  EXPECT_TRUE(listed.out.ends_with(
      "  undo of 1  character: [-Calm-] {+Cheerful+} and [-brave.-] {+clumsy.+}  you: [-Quiet, kind.-] {+Quiet.+}\n"))
      << listed.out;
}

TEST_F(ReflectionsCommandTest, AnIdNoReflectionHasIsAOneLineErrorAndChangesNothing) {
  const std::string history = text(key);
  // "3" is the next free id at this point, and "1x" shows that a valid number with trailing text
  // is not taken as 1.
  for (const char* id : {"7", "0", "-1", "abc", "1x", "3", ""}) {
    SCOPED_TRACE(id);
    const CommandRun run = velmora.run({"reflections", "undo", id});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, std::string("reflections undo: no reflection has the id \"") + id +
                           "\"; `velmora reflections` lists them\n");
    EXPECT_EQ(text(key), history);
    EXPECT_EQ(text("agentSummary"), "Calm and brave.");
  }
  // This undo takes id 3, so the id refused above as unknown now exists and gets a different
  // message.
  ASSERT_EQ(velmora.run({"reflections", "undo", "2"}).code, 0);
  const CommandRun ofAnUndo = velmora.run({"reflections", "undo", "3"});
  EXPECT_EQ(ofAnUndo.code, 2);
  EXPECT_EQ(ofAnUndo.err, "reflections undo: 3 is an undo, not a reflection\n");
}

}  // namespace
}  // namespace velmora::app
