#include "ui/chat/conversation.h"

#include <string_view>

#include "engine/agent_types.h"
#include "platform/text.h"
#include "settings/preference_keys.h"

namespace velmora::ui::chat {
namespace {

using engine::kNarrationPrefix;
using settings::Mode;
namespace keys = settings::keys;

class Updater {
 public:
  Updater(ConversationState state, const ConversationSettings& settings)
      : transition_{std::move(state), {}}, settings_(settings) {}

  // Moves the transition out, so it has to be the last call on an Updater.
  Transition result() && { return std::move(transition_); }

  // --- appearance
  void operator()(const intent::Appeared&) {
    trimProfile();
    updateAmbience();
    // A screen that opened on the text presentation asks when the voice
    // presentation first appears instead; otherwise its record button
    // would stay disabled for as long as the screen lives.
    if (settings_.mode == Mode::chat && !state().permissionsAsked) {
      // Set when the question is asked, not when it is answered, so a refusal does not bring it up
      // again at the next appearance.
      state().permissionsAsked = true;
      emit(effect::RequestPermissions{});
    }
    // True only until the first appearance has been handled. Loading is emitted ahead of the
    // opening request, and requestReply is called directly because sendMessage would drop the
    // empty text.
    if (state().initOpenApp) {
      emit(effect::LoadMessages{});
      // The character opens the conversation; nothing is stored for the request.
      if (settings_.speakFirst) requestReply("");
    }
    state().initOpenApp = false;
    state().isShown = true;
    emit(effect::KeepAwake{true});
  }

  void operator()(const intent::Disappeared&) {
    state().isShown = false;
    emit(effect::KeepAwake{false});
  }

  void operator()(const intent::AmbienceSettingChanged&) { updateAmbience(); }

  // Only the setting is written; the state holds no copy of the mode to keep in step.
  void operator()(const intent::SetMode& set) {
    emit(effect::StoreSetting{std::string(keys::mode.name), std::string(settings::rawValue(set.mode))});
  }

  void operator()(const intent::MicrophoneAnswer& answer) {
    state().microphoneGranted = answer.granted;
    state().microphoneAnswered = true;
    state().hasMicrophonePermission = answer.granted && state().hasSpeechPermission;
  }

  void operator()(const intent::SpeechAuthorizationAnswer& answer) {
    state().hasSpeechPermission = answer.authorized;
    state().speechAnswered = true;
    state().hasMicrophonePermission = state().microphoneGranted && answer.authorized;
  }

  // Asked only once the permissions have been: before that the first
  // appearance of the voice presentation asks in the new language anyway.
  void operator()(const intent::LanguageChanged&) {
    if (state().permissionsAsked) emit(effect::CheckSpeechRecognition{settings_.language});
  }

  // --- typed turns
  void operator()(const intent::InputEdited& edited) { state().inputText = edited.text; }

  void operator()(const intent::SendTyped& send) {
    std::string text = send.text ? *send.text : std::move(state().inputText);
    if (typedMessageRefusal(text)) {
      state().inputText = std::move(text);
      return;
    }
    state().inputText.clear();
    sendMessage(text);
    emit(effect::DismissKeyboard{});
  }

  void operator()(const intent::RequestReply& request) { requestReply(request.text); }

  void operator()(const intent::ReplyRequested&) {
    state().latestResponse.clear();
    state().showTypingIndicator = true;
  }

  void operator()(const intent::ReplyPiece& piece) {
    if (askedForReplacedList(piece.turn) || piece.turn <= state().lastEndedTurn) return;
    if (piece.turn != state().streamingTurn) {
      state().streamingTurn = piece.turn;
      state().streamingReply.clear();
    }
    state().streamingReply += piece.text;
  }

  void operator()(const intent::ReplyReceived& received) {
    endStreaming(received.turn);
    if (askedForReplacedList(received.turn)) return dropAnswerForReplacedList();
    // Nothing to show: no empty bubble is stored or typed out.
    if (received.reply.empty()) {
      return endWithoutReply(received.input, engine::TurnFailure::noAnswer, received.turn);
    }
    // A reply to a turn asked after the failed one answers past it, so the
    // failure no longer stands under the newest message; a reply to an
    // earlier turn leaves it shown.
    if (state().failedTurn && received.turn > state().failedTurn->turn) state().failedTurn.reset();
    std::string reply = received.reply;
    const bool narration = std::string_view(reply).starts_with(kNarrationPrefix);
    if (narration) reply.erase(0, kNarrationPrefix.size());

    if (narration) {
      emit(effect::AddMessage{reply, store::MessageRole::system});
    } else {
      emit(effect::AddMessage{reply, store::MessageRole::assistant, received.replyId});
    }
    state().latestResponse = narration ? reply : reply + "\n \u2014\u2014 " + settings_.agentName;
    emit(effect::Log{"Model: " + settings_.model});
    emit(effect::Log{"Latest Response: " + state().latestResponse});
    if (settings_.mode == Mode::chat && !settings_.longResponseMode && !settings_.useMyKey) {
      // The indicator stays while the reply is spoken (SpeechStarted), or
      // goes when speakReply declines it (SpeechDeclined).
      emit(effect::SpeakReply{reply, narration, true});
    } else {
      state().showTypingIndicator = false;
    }
    state().lastReply = std::move(reply);
    state().lastReplyIsNarration = narration;
    ++state().repliesReceived;
  }

  void operator()(const intent::TurnFailed& failed) {
    endStreaming(failed.turn);
    if (askedForReplacedList(failed.turn)) return dropAnswerForReplacedList();
    endWithoutReply(failed.input, failed.reason, failed.turn);
  }

  void operator()(const intent::ConversationReplaced&) {
    state().firstTurnOfList = state().todayTotalChatCount + 1;
    state().failedTurn.reset();
    state().streamingReply.clear();
    // The typewriter line quoted the conversation that went (signed with the
    // old name after a rename).
    state().latestResponse.clear();
  }

  void operator()(const intent::RetryTurn&) {
    if (!state().failedTurn) return;
    const std::string input = state().failedTurn->input;
    state().showTypingIndicator = true;
    requestReply(input);
  }

  // --- spoken replies
  void operator()(const intent::SpeechStarted&) { state().isAPICallInProgress = true; }

  // A declined replay leaves the indicator alone, as it may belong to a request still waiting for
  // its reply.
  void operator()(const intent::SpeechDeclined& declined) {
    if (declined.afterReply) state().showTypingIndicator = false;
  }

  void operator()(const intent::SpeechFailed&) {
    state().isAPICallInProgress = false;
    state().showTypingIndicator = false;
  }

  void operator()(const intent::SpeechStored& stored) {
    // Emitted ahead of playback, so the file name is attached to the newest reply before the sound
    // starts.
    emit(effect::RecordAudioOnNewestReply{stored.fileName});
    state().showTypingIndicator = false;
    emit(effect::PlayAudio{stored.fileName});
    if (settings_.canPopReviewRequest && reviewIsDue(stored.service)) {
      state().reviewPromptShown = true;
      // Storing false here keeps the prompt from coming up again once the setting is read anew.
      emit(effect::StoreSetting{std::string(keys::canPopReviewRequest.name), false});
    }
    state().isAPICallInProgress = false;
  }

  void operator()(const intent::ReplayMessage& replay) {
    // A replay is ignored while a speech call runs, so two calls do not overlap, and only
    // assistant messages can be replayed.
    if (state().isAPICallInProgress || replay.message.role != store::MessageRole::assistant) return;
    const auto& file = replay.message.audioFilename;
    if (!file || file->empty()) {
      // The text as first stored is spoken, not an edit of it.
      emit(effect::SpeakReply{replay.message.content, false, false});
    } else {
      emit(effect::PlayMessageAudio{*file});
    }
  }

  void operator()(const intent::DismissReviewPrompt&) { state().reviewPromptShown = false; }

  void operator()(const intent::FollowReviewPrompt&) {
    state().reviewPromptShown = false;
    emit(effect::OpenFeedback{});
  }

  // --- voice input
  void operator()(const intent::BeginVoiceCapture&) {
    // A second press during a recording changes nothing, so the running recording is not started
    // over.
    if (state().isRecording || settings_.mode != Mode::chat) return;
    emit(effect::HapticVoiceCapture{});
    state().isRecording = true;
    state().latestResponse.clear();
    emit(effect::StartRecording{settings_.language});
  }

  void operator()(const intent::EndVoiceCapture&) { endVoiceCapture(); }

  void operator()(const intent::ToggleRecording&) {
    if (!state().hasMicrophonePermission) return;  // the button is disabled
    state().latestResponse.clear();
    if (state().isRecording) return endVoiceCapture();
    // The record button silences a reply being played; hold-to-talk does not.
    emit(effect::StopMessageAudio{});
    state().isRecording = true;
    emit(effect::StartRecording{settings_.language});
  }

  void operator()(const intent::TranscriptReceived& transcript) {
    // An empty transcript stores no message and requests no reply.
    if (transcript.text.empty()) return;
    emit(effect::Log{"Received transcription: " + transcript.text});
    // A transcript is the user's words, never an action, whatever it starts with.
    emit(effect::AddMessage{transcript.text, store::MessageRole::user});
    // sendMessage is bypassed, as it would turn a leading "/" into a narration line. The typing
    // indicator comes on through the posted ReplyRequested instead.
    requestReply(transcript.text);
  }

  void operator()(const intent::RecordingRefused&) {
    // A refusal that arrives after the recording has ended is ignored, so no cancel is sent for
    // it.
    if (!state().isRecording) return;
    state().isRecording = false;
    emit(effect::CancelRecording{});
  }

  // --- editing a reply
  void operator()(const intent::SaveEdit& edit) {
    if (edit.message.role != store::MessageRole::assistant) return;
    // A longer edit is cut to the limit rather than refused.
    emit(effect::SaveEdit{edit.message.id, platform::text::characterPrefix(edit.text, kMaxEditCharacters)});
  }

 private:
  ConversationState& state() { return transition_.state; }
  void emit(Effect effect) { transition_.effects.push_back(std::move(effect)); }

  void trimProfile() {
    trim(keys::agentTraits.name, settings_.agentTraits, kMaxTraitsCharacters);
    trim(keys::agentSetting.name, settings_.agentSetting, kMaxSettingCharacters);
    trim(keys::userSetting.name, settings_.userSetting, kMaxSettingCharacters);
  }

  // UTF-8 text never has more characters than bytes, so a short byte size settles it without
  // counting. With a limit of 10, six two-byte letters are 12 bytes and get counted, but at 6
  // characters they are left as they are.
  void trim(std::string_view key, const std::string& text, std::size_t limit) {
    // Only a text that may be over the limit is counted in characters.
    if (text.size() <= limit || platform::text::characterCount(text) <= limit) return;
    emit(effect::StoreSetting{std::string(key), platform::text::characterPrefix(text, limit)});
  }

  void updateAmbience() { emit(effect::UpdateAmbience{settings_.enableBackgroundSound}); }

  void sendMessage(const std::string& text) {
    if (platform::text::isBlank(text)) return;
    state().showTypingIndicator = true;
    // An action: stored without its "/" as a narration line, sent with it.
    if (text.front() == '/') {
      emit(effect::AddMessage{text.substr(1), store::MessageRole::system});
    } else {
      emit(effect::AddMessage{text, store::MessageRole::user});
    }
    requestReply(text);
  }

  void requestReply(const std::string& text) {
    // A new request supersedes the failed one; its message stays as it is.
    state().failedTurn.reset();
    emit(effect::HapticRequestSent{});
    ++state().todayTotalChatCount;
    emit(effect::Post{intent::ReplyRequested{}});
    emit(effect::Respond{text, state().todayTotalChatCount});
  }

  // The turn's streamed text gives way to its outcome; a later turn's
  // stays.
  void endStreaming(int turn) {
    if (turn > state().lastEndedTurn) state().lastEndedTurn = turn;
    if (turn == state().streamingTurn) state().streamingReply.clear();
  }

  bool askedForReplacedList(int turn) const { return turn < transition_.state.firstTurnOfList; }

  // The turn is over, but its messages are gone: nothing of it is stored,
  // shown or logged (the reply may quote what was removed).
  void dropAnswerForReplacedList() {
    state().showTypingIndicator = false;
    emit(effect::Log{"A reply asked before the conversation was replaced is dropped"});
  }

  // The turn is over: the indicator goes, and the failure stays shown until
  // the next request.
  void endWithoutReply(const std::string& input, engine::TurnFailure reason, int turn) {
    state().showTypingIndicator = false;
    state().failedTurn = FailedTurn{input, reason, turn};
    ++state().turnsFailed;
    emit(effect::Log{"Error: no reply (" + std::string(engine::turnFailureName(reason)) + ")"});
  }

  // Without a running recording nothing is emitted, so a release that follows a refusal or an
  // earlier stop has no effect.
  void endVoiceCapture() {
    if (!state().isRecording || settings_.mode != Mode::chat) return;
    state().isRecording = false;
    emit(effect::StopRecording{settings_.language});
  }

  // The high-quality service never asks for a review.
  bool reviewIsDue(services::SpeechService service) const {
    // The neural service goes by the requests counted in this state, openAI by the total in the
    // settings. Both comparisons are strict, so reaching the limit exactly is not enough.
    switch (service) {
      case services::SpeechService::neural:
        return transition_.state.todayTotalChatCount > kReviewAfterScreenRequests;
      case services::SpeechService::openAI:
        return settings_.totalChatCount > kReviewAfterTotalChats;
      case services::SpeechService::highQuality:
        return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
  }

  Transition transition_;
  const ConversationSettings& settings_;
};

}  // namespace

Transition update(ConversationState state, const Intent& intent, const ConversationSettings& settings) {
  Updater updater(std::move(state), settings);
  // The updater is passed as an lvalue, so the handler changes this very object and result() below
  // sees the changes.
  std::visit(updater, intent);
  return std::move(updater).result();
}

std::optional<std::string> typedMessageRefusal(std::string_view text) {
  if (text.size() <= kMaxTypedMessageBytes) return std::nullopt;
  return "This message is too long to send: it has " + std::to_string(text.size()) + " bytes, at most " +
         std::to_string(kMaxTypedMessageBytes) + " can be sent.";
}

}  // namespace velmora::ui::chat
