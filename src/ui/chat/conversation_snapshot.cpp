/*
 * Turns a ConversationSnapshot into the JSON object the page reads. Helpers in the unnamed
 * namespace map the view's enums to fixed words, and snapshotJson sets those words beside values
 * taken from the state, the view and the snapshot's own fields. Nothing is kept between calls, so
 * the result depends on the argument alone.
 */
#include "ui/chat/conversation_snapshot.h"

#include <nlohmann/json.hpp>

namespace velmora::ui::chat {
namespace {

using nlohmann::json;

std::string_view presentationName(ConversationView::Presentation presentation) {
  return presentation == ConversationView::Presentation::voice ? "voice" : "text";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one. The return after it serves only a value outside the enumerators.
std::string_view headerName(ConversationView::Header header) {
  switch (header) {
    case ConversationView::Header::picture: return "picture";
    case ConversationView::Header::plain: return "plain";
    case ConversationView::Header::none: return "none";
  }
  return "none";
}

// An out-of-range value falls back to "hidden", so it offers no button.
std::string_view recordButtonName(ConversationView::RecordButton button) {
  switch (button) {
    case ConversationView::RecordButton::hidden: return "hidden";
    case ConversationView::RecordButton::recording: return "recording";
    case ConversationView::RecordButton::idle: return "idle";
  }
  return "hidden";
}

std::string_view recordButtonNoteName(ConversationView::RecordButtonNote note) {
  switch (note) {
    case ConversationView::RecordButtonNote::none: return "none";
    case ConversationView::RecordButtonNote::noSpeechRecognition: return "noSpeechRecognition";
    case ConversationView::RecordButtonNote::microphoneOff: return "microphoneOff";
  }
  return "none";
}

}  // namespace

json snapshotJson(const ConversationSnapshot& c) {
  const auto& state = c.state;
  // nlohmann::json builds an object here because every entry is a pair that starts with a string;
  // one entry of another shape would turn the whole list into an array. An empty optional keeps
  // its key with the value null, and the explicit json(...) gives both branches of the conditional
  // one type. A failed turn becomes a nested object with the single key "reason".
  return json{
      {"mode", settings::rawValue(c.mode)},
      {"presentation", presentationName(c.view.presentation)},
      {"agentName", c.agentName},
      {"agentPicture", c.agentPicture ? json(*c.agentPicture) : json(nullptr)},
      {"backgroundPhoto", c.backgroundPhoto},
      {"header", headerName(c.view.header)},
      {"currentMood", c.currentMood},
      {"statusText", c.statusText},
      {"statusTone", c.view.statusTone == ConversationView::StatusTone::bright ? "bright" : "gray"},
      {"latestResponse", state.latestResponse},
      {"latestResponseSerial", state.repliesReceived},
      {"streamingReply", state.streamingReply},
      {"showTypingIndicator", state.showTypingIndicator},
      {"isAPICallInProgress", state.isAPICallInProgress},
      {"isRecording", state.isRecording},
      {"hasMicrophonePermission", state.hasMicrophonePermission},
      {"invalidRecording", c.invalidRecording},
      {"recordingProgress", c.recordingProgress},
      {"recordButton", recordButtonName(c.view.recordButton)},
      {"recordButtonEnabled", c.view.recordButtonEnabled},
      {"recordButtonNote", recordButtonNoteName(c.view.recordButtonNote)},
      {"speakerIcons", c.view.speakerIcons},
      {"inputText", state.inputText},
      {"isHapticsOn", c.isHapticsOn},
      {"keepAwake", c.view.keepAwake},
      {"reviewCard", state.reviewPromptShown},
      {"saveError", c.saveError ? json(*c.saveError) : json(nullptr)},
      {"failedTurn", state.failedTurn ? json{{"reason", engine::turnFailureName(state.failedTurn->reason)}}
                                      : json(nullptr)},
  };
}

}  // namespace velmora::ui::chat
