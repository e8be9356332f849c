/*
 * Checks the voice settings as two plain functions. updateVoiceSettings takes the state, the
 * stored values and an intent, and returns either an error or a new state with a list of steps;
 * viewVoiceSettings derives what is shown from the state and the values. Nothing is stored or
 * played here: writes and samples appear as steps, which the tests compare directly. The values
 * passed in stay as they are, so a test sets them by hand to stand for what has been stored.
 */
#include "ui/settings/voice_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ui::settings {
namespace {

using platform::PrefValue;

// For intents that should be accepted. The function returns a value, so ASSERT cannot be used in
// it; a refusal is recorded as a failure and an empty transition comes back, which avoids taking
// the value of a failed result.
VoiceSettingsTransition run(VoiceSettingsState state, const VoiceSettingsValues& values,
                            const VoiceSettingsIntent& intent) {
  auto next = updateVoiceSettings(std::move(state), values, intent);
  EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().description);
  return next.ok() ? std::move(next).value() : VoiceSettingsTransition{};
}

TEST(VoiceSettings, SubmitAcceptsExactlyTwentyCharactersAndReportsEitherWay) {
  struct Case {
    std::string pasted;
    bool valid;
  };
  // The last row is 19 letters and an accented one: 20 characters but 21 bytes in UTF-8. It must
  // pass, so the length is counted in characters and not in bytes.
  const Case cases[] = {{std::string(19, 'v'), false}, {std::string(20, 'v'), true}, {std::string(21, 'v'), false},
                        {std::string(19, 'v') + "\u00E9", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    VoiceSettingsValues values;
    values.customeinputVoiceId = c.pasted;
    // The field is opened first, otherwise its closing on success could not be told from never
    // having been open.
    VoiceSettingsState open = run({}, values, voice::ToggleMoreVoices{}).state;
    const VoiceSettingsTransition submitted = run(open, values, voice::SubmitCustomVoice{});
    // Submitting only judges the text. Each edit of the field already produces a write step, as
    // the next test shows, so nothing is left to store.
    EXPECT_TRUE(submitted.steps.empty());
    const VoiceSettingsView view = viewVoiceSettings(submitted.state, values);
    EXPECT_EQ(view.state.showPasteVoiceIdTextField, !c.valid) << "the field stays open on an error";
    EXPECT_EQ(view.alertTitle, c.valid ? "Success" : "Error");
    EXPECT_EQ(view.alertMessage, c.valid ? "Your VoiceID modification has taken effect."
                                         : "The VoiceID is incorrect, please refer to the guide.");
    EXPECT_EQ(view.customVoiceRow, c.valid);
    EXPECT_EQ(viewVoiceSettings(run(submitted.state, values, voice::DismissAlert{}).state, values).alertTitle, "");
  }
}

TEST(VoiceSettings, TheIdentifierRowHidesWhileThePasteFieldIsOpenAndTheCrossClearsIt) {
  VoiceSettingsValues values;
  values.customeinputVoiceId = std::string(20, 'v');
  EXPECT_TRUE(viewVoiceSettings({}, values).customVoiceRow);
  VoiceSettingsState open;
  open.showPasteVoiceIdTextField = true;
  EXPECT_FALSE(viewVoiceSettings(open, values).customVoiceRow);
  // Clearing writes an empty string and does not remove the key.
  EXPECT_EQ(run({}, values, voice::ClearCustomVoice{}).steps,
            (Steps{step::Write{"customeinputVoiceId", PrefValue(std::string())}}));
  EXPECT_EQ(run(open, values, voice::CustomVoiceEdited{"abc"}).steps,
            (Steps{step::Write{"customeinputVoiceId", PrefValue(std::string("abc"))}}));
}

TEST(VoiceSettings, ThePickerListsTheCharactersGenderAndKeepsTheTwoEmmasApart) {
  VoiceSettingsValues values;
  values.agentGender = "female";
  values.voiceID = "HDo5iQ6P262Vi5s030TC";  // the second Emma
  VoiceSettingsView view = viewVoiceSettings({}, values);
  ASSERT_EQ(view.voices.size(), 18u);
  // Rows 2 and 9 carry the same name, so the selection has to be matched by voice identifier;
  // matching by name would mark both.
  EXPECT_EQ(view.voices[2].name, "Emma");
  EXPECT_FALSE(view.voices[2].selected);
  EXPECT_EQ(view.voices[9].name, "Emma");
  EXPECT_TRUE(view.voices[9].selected);

  EXPECT_EQ(run({}, values, voice::SelectVoice{"FeJtVBW106P4mvgGebAg"}).steps,
            (Steps{step::PlayVoiceSample{"FeJtVBW106P4mvgGebAg", "female"}}))
      << "the first Emma, while the second is selected";
  EXPECT_EQ(run({}, values, voice::SelectVoice{"HDo5iQ6P262Vi5s030TC"}).steps, Steps{})
      << "tapping the selected voice changes nothing and replays nothing";
  EXPECT_FALSE(updateVoiceSettings({}, values, voice::SelectVoice{"pSfivq1mIHnYTVwluxnz"}).ok())
      << "a male voice for a female character";

  // The gender is compared exactly: "Female" with a capital does not match "female", and like an
  // empty gender it gets the 19-voice list that starts with Carter.
  for (const std::string gender : {"Female", ""}) {
    values.agentGender = gender;
    view = viewVoiceSettings({}, values);
    ASSERT_EQ(view.voices.size(), 19u) << gender;
    EXPECT_EQ(view.voices.front().name, "Carter");
  }
  // A pasted identifier that belongs to no listed voice leaves every row unselected.
  values.voiceID = std::string(20, 'p');
  for (const VoiceRow& row : viewVoiceSettings({}, values).voices) EXPECT_FALSE(row.selected) << row.name;
}

TEST(VoiceSettings, SlidersShowOneDecimalButStoreTheValueUnrounded) {
  VoiceSettingsValues values;
  // 0.25 is an exact tie and shows as 0.2, while 0.96 rounds up to 1.0. The write steps below
  // carry the number as given, not the rounded text.
  values.voiceStability = 0.25;
  values.voiceSimilarityBoost = 0.96;
  const VoiceSettingsView view = viewVoiceSettings({}, values);
  EXPECT_EQ(view.stabilityText, "0.2");
  EXPECT_EQ(view.similarityText, "1.0");
  EXPECT_EQ(run({}, values, voice::SetStability{0.25}).steps,
            (Steps{step::Write{"voiceStability", PrefValue(0.25)}}));
  EXPECT_EQ(run({}, values, voice::SetSimilarityBoost{1.0}).steps,
            (Steps{step::Write{"voiceSimilarityBoost", PrefValue(1.0)}}));
  // 1.0 was accepted just above, while 1.5 and -0.5 are refused outright and not pulled back into
  // range.
  EXPECT_FALSE(updateVoiceSettings({}, values, voice::SetStability{1.5}).ok());
  EXPECT_FALSE(updateVoiceSettings({}, values, voice::SetSimilarityBoost{-0.5}).ok());
  EXPECT_TRUE(run({}, values, voice::ToggleParameters{}).state.showVoiceParameterSlider);
}

}  // namespace
}  // namespace velmora::ui::settings
