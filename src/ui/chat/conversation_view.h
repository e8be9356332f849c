// ConversationView: what the conversation screen shows, derived from its
// state and settings, so a view draws it without deciding anything about
// the conversation: which presentation "mode" selects, the header of the
// text presentation, the look of the record button and why it is disabled,
// whether bubbles offer
// the speaker icon, and the tone of the status line.
//
// Pure; any thread.
#pragma once

#include "settings/setting_types.h"
#include "ui/chat/conversation.h"

namespace velmora::ui::chat {

struct ConversationView {
  // The voice presentation for "chat", the text one for every other mode.
  enum class Presentation { voice, text };
  // The text presentation's header: the character's picture fading into the
  // background, a plain square of the background colour when there is no
  // picture, nothing when "backgroundPhoto" is off.
  enum class Header { picture, plain, none };
  // The record button shows nothing while the typing indicator is up.
  enum class RecordButton { hidden, recording, idle };
  // Why the record button is disabled, once the answer that disables it has
  // come: no recogniser for the conversation language, or no microphone.
  enum class RecordButtonNote { none, noSpeechRecognition, microphoneOff };
  // The status line is bright in the voice presentation, grey otherwise.
  enum class StatusTone { bright, gray };

  Presentation presentation = Presentation::text;
  Header header = Header::none;
  RecordButton recordButton = RecordButton::idle;
  bool recordButtonEnabled = false;
  RecordButtonNote recordButtonNote = RecordButtonNote::none;
  bool speakerIcons = true;  // assistant bubbles offer replay
  StatusTone statusTone = StatusTone::gray;
  bool keepAwake = false;
};

struct ViewSettings {
  settings::Mode mode = settings::Mode::chathistory;
  bool backgroundPhoto = true;
  bool longResponseMode = false;
  bool hasAgentPicture = false;  // loadImage found the character's picture
};

ConversationView viewOf(const ConversationState& state, const ViewSettings& settings);

}  // namespace velmora::ui::chat
