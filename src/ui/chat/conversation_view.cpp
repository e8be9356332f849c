/*
 * Derives the whole view from the state and the settings in one pass, starting from the defaults
 * of ConversationView and keeping nothing between calls.
 */
#include "ui/chat/conversation_view.h"

namespace velmora::ui::chat {

ConversationView viewOf(const ConversationState& state, const ViewSettings& settings) {
  using View = ConversationView;
  View view;
  const bool voice = settings.mode == settings::Mode::chat;
  view.presentation = voice ? View::Presentation::voice : View::Presentation::text;
  // With the photo off, the header keeps its default, none, even if a picture exists.
  if (settings.backgroundPhoto) view.header = settings.hasAgentPicture ? View::Header::picture : View::Header::plain;
  // The typing indicator wins over a running recording: with both set, the button is hidden.
  if (state.showTypingIndicator) {
    view.recordButton = View::RecordButton::hidden;
  } else {
    view.recordButton = state.isRecording ? View::RecordButton::recording : View::RecordButton::idle;
  }
  view.recordButtonEnabled = state.hasMicrophonePermission;
  if (!view.recordButtonEnabled) {
    // Speech recognition is checked first, so if both were refused the note is
    // noSpeechRecognition.
    if (state.speechAnswered && !state.hasSpeechPermission) {
      view.recordButtonNote = View::RecordButtonNote::noSpeechRecognition;
    } else if (state.microphoneAnswered && !state.microphoneGranted) {
      view.recordButtonNote = View::RecordButtonNote::microphoneOff;
    }
  }
  view.speakerIcons = !settings.longResponseMode;
  view.statusTone = voice ? View::StatusTone::bright : View::StatusTone::gray;
  view.keepAwake = state.isShown;
  return view;
}

}  // namespace velmora::ui::chat
