/*
 * Exercises viewOf, which turns a conversation state and a set of settings into the View that a
 * page shows. The tests are mostly tables: a row gives the inputs and the expected result, fresh
 * inputs are built from it, viewOf is called once and the fields in question are compared. Nothing
 * carries over from one row to the next, so rows can be added or reordered freely.
 */
#include "ui/chat/conversation_view.h"

#include <gtest/gtest.h>

namespace velmora::ui::chat {
namespace {

using settings::Mode;
using View = ConversationView;

TEST(ConversationViewTest, PresentationHeaderAndToneFollowTheSettings) {
  struct Case {
    Mode mode;
    bool backgroundPhoto;
    bool picture;
    View::Presentation presentation;
    View::Header header;
    View::StatusTone tone;
  };
  // The two rows without a background photo expect no header, even where a picture is available.
  // With a photo, the picture decides between the picture header and the plain one.
  const Case cases[] = {
      {Mode::chat, true, true, View::Presentation::voice, View::Header::picture, View::StatusTone::bright},
      {Mode::chathistory, true, true, View::Presentation::text, View::Header::picture, View::StatusTone::gray},
      {Mode::chathistory, true, false, View::Presentation::text, View::Header::plain, View::StatusTone::gray},
      {Mode::transcribe, false, true, View::Presentation::text, View::Header::none, View::StatusTone::gray},
      {Mode::translate, false, false, View::Presentation::text, View::Header::none, View::StatusTone::gray},
  };
  for (const Case& c : cases) {
    // The settings are filled by position, so reordering the members of that type would silently
    // change what these rows test.
    const View view = viewOf({}, {c.mode, c.backgroundPhoto, false, c.picture});
    EXPECT_EQ(view.presentation, c.presentation);
    EXPECT_EQ(view.header, c.header);
    EXPECT_EQ(view.statusTone, c.tone);
  }
}

TEST(ConversationViewTest, RecordButtonSpeakerIconsAndWakefulness) {
  struct Case {
    bool indicator;
    bool recording;
    bool permission;
    View::RecordButton button;
  };
  // The typing indicator hides the button whether or not a recording runs. The enabled flag
  // follows the permission alone, so the last row is an idle button that is disabled.
  const Case cases[] = {
      {true, false, true, View::RecordButton::hidden},
      {true, true, true, View::RecordButton::hidden},
      {false, true, true, View::RecordButton::recording},
      {false, false, false, View::RecordButton::idle},
  };
  for (const Case& c : cases) {
    ConversationState state;
    state.showTypingIndicator = c.indicator;
    state.isRecording = c.recording;
    state.hasMicrophonePermission = c.permission;
    const View view = viewOf(state, {Mode::chat});
    EXPECT_EQ(view.recordButton, c.button);
    EXPECT_EQ(view.recordButtonEnabled, c.permission);
  }
  EXPECT_TRUE(viewOf({}, {}).speakerIcons);
  EXPECT_FALSE(viewOf({}, {Mode::chathistory, true, true, false}).speakerIcons);
  ConversationState shown;
  shown.isShown = true;
  EXPECT_TRUE(viewOf(shown, {}).keepAwake);
  EXPECT_FALSE(viewOf({}, {}).keepAwake);
}

TEST(ConversationViewTest, ADisabledRecordButtonSaysWhyOnceTheAnswerHasCome) {
  using Note = View::RecordButtonNote;
  struct Case {
    std::string name;
    bool microphoneAnswered, microphoneGranted, speechAnswered, speech;
    Note note;
  };
  // A note needs an answer first: an unanswered microphone gives none although its granted flag is
  // false too. When both are refused, the missing recogniser wins over the microphone.
  const Case cases[] = {
      {"nothing answered yet", false, false, false, false, Note::none},
      {"microphone still being asked", false, false, true, true, Note::none},
      {"microphone refused", true, false, true, true, Note::microphoneOff},
      {"no recogniser for the language", true, true, true, false, Note::noSpeechRecognition},
      {"both missing: the language first", true, false, true, false, Note::noSpeechRecognition},
      {"both granted", true, true, true, true, Note::none},
  };
  for (const Case& c : cases) {
    ConversationState state;
    state.showTypingIndicator = false;
    state.microphoneAnswered = c.microphoneAnswered;
    state.microphoneGranted = c.microphoneGranted;
    state.speechAnswered = c.speechAnswered;
    state.hasSpeechPermission = c.speech;
    // The combined permission is worked out by hand here, true when both grants are, so that it
    // agrees with the separate answers in the same state.
    state.hasMicrophonePermission = c.microphoneGranted && c.speech;
    const View view = viewOf(state, {Mode::chat});
    EXPECT_EQ(view.recordButtonNote, c.note) << c.name;
  }
}

}  // namespace
}  // namespace velmora::ui::chat
