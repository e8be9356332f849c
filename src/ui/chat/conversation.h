// The conversation screen's logic as plain values: the screen state, the
// intents views and platform answers send, the effects a step asks for, and
// `update`, which maps a state and an intent to the next state and its
// effects. It covers the whole screen: appearance (profile trims, ambience,
// permissions, the speak-first request), typed and "/" turns, replies with
// their signature and the narration rule, speaking replies and what happens
// with the audio, the review prompt, hold-to-talk and the record button,
// transcripts, replay, saving an edited reply, the mode switch, and a turn
// that ends without a reply (kept as a failure the user may try again).
//
// Pure; callable from any thread. ConversationController runs it on the
// main queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/turn_outcome.h"
#include "platform/preference_store.h"
#include "services/speak_reply.h"
#include "settings/setting_types.h"
#include "store/message.h"

namespace velmora::ui::chat {

// The newest turn ended without a reply: what it was asked with (as typed,
// "/" included; empty for the character speaking first) and why. The
// message it answers stays stored; nothing is stored for the missing reply.
// `turn` numbers the request among this screen's requests (1 for the first).
struct FailedTurn {
  std::string input;
  engine::TurnFailure reason = engine::TurnFailure::noAnswer;
  int turn = 0;
  bool operator==(const FailedTurn&) const = default;
};

struct ConversationState {
  bool initOpenApp = true;  // the first appearance has not been handled yet
  // The microphone and speech recognition have been asked for: on the first
  // appearance of the voice presentation, which is the screen's first
  // appearance unless the screen opened on the text presentation.
  bool permissionsAsked = false;
  std::string inputText;    // the text field
  // What the typewriter line shows: the newest reply (signed with the
  // character's name unless it is a narration); empty while a reply is
  // awaited and while the user speaks.
  std::string latestResponse;
  bool showTypingIndicator = true;
  // A speech request started by speakReply is running; replay taps are
  // ignored meanwhile.
  bool isAPICallInProgress = false;
  bool isRecording = false;
  // The record button works: the microphone is granted and a recogniser
  // exists for the conversation language.
  bool hasMicrophonePermission = false;
  bool hasSpeechPermission = false;
  bool microphoneGranted = false;  // the platform's last answer for the microphone
  // Whether each answer has come; until then the button is disabled with no
  // reason to show.
  bool microphoneAnswered = false;
  bool speechAnswered = false;
  int todayTotalChatCount = 0;     // reply requests of this screen instance
  // Between an appearance and a disappearance; the device is kept awake.
  bool isShown = false;
  bool reviewPromptShown = false;  // the rate-this-app prompt is up
  // The newest reply as stored, and how many replies have arrived: a view
  // that shows replies as they come (or types the newest one) watches the
  // count.
  std::string lastReply;
  bool lastReplyIsNarration = false;
  int repliesReceived = 0;
  // Shown under the newest message until the next request, with a way to
  // ask again; `turnsFailed` counts the failures as `repliesReceived` counts
  // replies.
  std::optional<FailedTurn> failedTurn;
  int turnsFailed = 0;
  // Requests numbered below this one were asked for a message list that has
  // since been replaced (Reset Memory, a rename): what they bring is dropped.
  int firstTurnOfList = 0;
  // The text so far of a reply arriving streamed, as the model writes it
  // (uncleaned); empty once the turn has ended, when the stored reply takes
  // its place. `streamingTurn` is its request's number, and no piece of a
  // turn up to `lastEndedTurn` is taken any more.
  std::string streamingReply;
  int streamingTurn = 0;
  int lastEndedTurn = 0;
};

// The settings an intent is handled with, read when it is dispatched, with
// the defaults the conversation screen declares.
struct ConversationSettings {
  bool speakFirst = true;  // "velmoraAlwaysSpeakFirst"
  std::string agentName;   // signs the character's replies
  std::string model;       // echoed to the console after each reply
  settings::Mode mode = settings::Mode::chathistory;
  settings::Language language = settings::Language::English;
  bool longResponseMode = false;
  bool useMyKey = false;
  bool canPopReviewRequest = true;
  std::int64_t totalChatCount = 0;
  bool enableBackgroundSound = false;
  std::string agentTraits{};
  std::string agentSetting{};
  std::string userSetting{};
};

namespace intent {
struct Appeared {};     // the screen's content is shown (again, after every rebuild)
struct Disappeared {};  // the screen's content is hidden
struct InputEdited {
  std::string text;
};
// The send button, with the text of the field it belongs to; without one,
// the screen's own `inputText`. A page sends its own field's text, so two
// pages with different drafts each send what they show.
struct SendTyped {
  std::optional<std::string> text;
};
// One engine turn for `text` as typed; empty text asks the character to
// speak first.
struct RequestReply {
  std::string text;
};
struct ReplyRequested {};  // after the engine call: clear the line, show the indicator
// The engine's reply to the turn asked with `input` as request number
// `turn` (Respond's); an empty reply ends the turn like TurnFailed with
// noAnswer.
struct ReplyReceived {
  std::string reply;
  std::string input{};
  int turn = 0;
  // The engine's id for the reply (TurnOutcome::replyId): its message is
  // stored under it, so what its prompt recalled can be found by the
  // message. Empty: a fresh id.
  std::string replyId{};
};
// More of the streamed reply to request number `turn`: the text written
// since the last piece (pieces arriving together come as one).
struct ReplyPiece {
  std::string text;
  int turn = 0;
};
// The turn asked with `input` as request number `turn` ended without a reply.
struct TurnFailed {
  std::string input;
  engine::TurnFailure reason = engine::TurnFailure::noAnswer;
  int turn = 0;
};
// "Try again" under a failed turn: the same request once more, without
// storing the message again.
struct RetryTurn {};
struct SetMode {
  settings::Mode mode;
};
struct AmbienceSettingChanged {};  // "enableBackgroundSound" was written
// The platform's answers to the permission requests of the first appearance.
struct MicrophoneAnswer {
  bool granted = false;
};
struct SpeechAuthorizationAnswer {
  bool authorized = false;
};
// "language" was written: speech recognition is asked about again for the
// new language, so the record button follows it both ways.
struct LanguageChanged {};
// Hold-to-talk: the long press was recognised / the finger lifted.
struct BeginVoiceCapture {};
struct EndVoiceCapture {};
struct ToggleRecording {};  // the record button
struct TranscriptReceived {
  std::string text;
};
// The recording cannot be kept (too much audio, or the page that captured it
// went away); it ends untranscribed and nothing is made of it.
struct RecordingRefused {};
// speakReply's answer: it marked the screen as speaking, or declined the
// text (`afterReply`: the reply just received was to be spoken).
struct SpeechStarted {};
struct SpeechDeclined {
  bool afterReply = false;
};
// The synthesis failed, or its file could not be copied into Documents.
struct SpeechFailed {};
// The synthesised file was copied into Documents as `fileName`.
struct SpeechStored {
  services::SpeechService service = services::SpeechService::highQuality;
  std::string fileName;
};
// The speaker icon of a bubble.
struct ReplayMessage {
  store::Message message;
};
// The check mark of a bubble in edit mode.
struct SaveEdit {
  store::Message message;
  std::string text;
};
struct DismissReviewPrompt {};
struct FollowReviewPrompt {};
// The message list was replaced by another conversation's (Reset Memory
// emptied it, a rename loaded the new name's): a reply still on its way
// answers messages that are gone, so it is neither stored nor shown, a
// failed turn's "Try again" has nothing left to ask, and the typewriter line
// no longer quotes the old conversation.
struct ConversationReplaced {};
}  // namespace intent

using Intent =
    std::variant<intent::Appeared, intent::Disappeared, intent::InputEdited, intent::SendTyped, intent::RequestReply,
                 intent::ReplyRequested, intent::ReplyReceived, intent::SetMode, intent::AmbienceSettingChanged,
                 intent::MicrophoneAnswer, intent::SpeechAuthorizationAnswer, intent::LanguageChanged,
                 intent::BeginVoiceCapture,
                 intent::EndVoiceCapture, intent::ToggleRecording, intent::TranscriptReceived,
                 intent::RecordingRefused, intent::SpeechStarted, intent::SpeechDeclined, intent::SpeechFailed,
                 intent::SpeechStored, intent::ReplayMessage, intent::SaveEdit, intent::DismissReviewPrompt,
                 intent::FollowReviewPrompt, intent::TurnFailed, intent::RetryTurn, intent::ConversationReplaced,
                 intent::ReplyPiece>;

namespace effect {
struct LoadMessages {};
// Append a new message and save the conversation; under `id` when it is
// set and no stored message has it, else under a fresh one.
struct AddMessage {
  std::string content;
  store::MessageRole role;
  std::string id{};
};
struct DismissKeyboard {};
struct HapticRequestSent {};  // the soft haptic of a reply request
struct HapticVoiceCapture {};  // the heavy haptic of hold-to-talk
// Call the engine's respond; its completion dispatches ReplyReceived or
// TurnFailed with the same `turn`, the request's number on this screen
// (todayTotalChatCount once counted), so overlapping turns can be told apart.
struct Respond {
  std::string input;
  int turn = 0;
};
// Dispatch `intent` on the main queue after the work in hand.
struct Post {
  Intent intent;
};
struct Log {
  std::string line;
};
struct StoreSetting {
  std::string key;
  platform::PrefValue value;
};
// Start (per the ambience preferences) or stop the ambience loop.
struct UpdateAmbience {
  bool on = false;
};
// Ask for the microphone and for speech-recognition authorisation; the
// answers come back as MicrophoneAnswer and SpeechAuthorizationAnswer.
struct RequestPermissions {};
// Ask whether speech in `language` can be recognised; the answer comes back
// as SpeechAuthorizationAnswer.
struct CheckSpeechRecognition {
  settings::Language language;
};
struct KeepAwake {
  bool on = false;
};
// Start recording the microphone; the conversation is in `language`, so the
// recording can be heard while it is made.
struct StartRecording {
  settings::Language language;
};
// Stop the recording and transcribe it in `language`; the text comes back
// as TranscriptReceived.
struct StopRecording {
  settings::Language language;
};
struct CancelRecording {};
struct StopMessageAudio {};
// speakReply(text, narrator); the answer comes back as SpeechStarted or
// SpeechDeclined{afterReply}, the result as SpeechStored or SpeechFailed.
struct SpeakReply {
  std::string text;
  bool narrator = false;
  bool afterReply = false;
};
struct PlayMessageAudio {
  std::string fileName;  // in Documents
};
// Record the file on the newest assistant message, if any, and save.
struct RecordAudioOnNewestReply {
  std::string fileName;
};
struct PlayAudio {
  std::string fileName;  // in Documents
};
// Add `text` as the newest version of the message and save quietly.
struct SaveEdit {
  std::string messageId;
  std::string text;
};
struct OpenFeedback {};
}  // namespace effect

using Effect =
    std::variant<effect::LoadMessages, effect::AddMessage, effect::DismissKeyboard, effect::HapticRequestSent,
                 effect::HapticVoiceCapture, effect::Respond, effect::Post, effect::Log, effect::StoreSetting,
                 effect::UpdateAmbience, effect::RequestPermissions, effect::CheckSpeechRecognition, effect::KeepAwake, effect::StartRecording,
                 effect::StopRecording, effect::CancelRecording, effect::StopMessageAudio, effect::SpeakReply,
                 effect::PlayMessageAudio, effect::RecordAudioOnNewestReply, effect::PlayAudio, effect::SaveEdit,
                 effect::OpenFeedback>;

struct Transition {
  ConversationState state;
  std::vector<Effect> effects;  // to be run in order
};

// Profile texts longer than these (in user-perceived characters) are cut on
// appearance.
inline constexpr std::size_t kMaxTraitsCharacters = 150;
inline constexpr std::size_t kMaxSettingCharacters = 1000;
// A typed message longer than this, in UTF-8 bytes, is refused: it stays
// in the field and nothing is sent. Bounded so that the intent carrying it
// fits one page message (64 KiB) even with every character escaped.
inline constexpr std::size_t kMaxTypedMessageBytes = 10000;
// An edited reply keeps at most this many user-perceived characters.
inline constexpr std::size_t kMaxEditCharacters = 400;
// The review prompt comes after more requests than these.
inline constexpr int kReviewAfterScreenRequests = 30;     // on the neural service
inline constexpr std::int64_t kReviewAfterTotalChats = 50;  // on the general service

Transition update(ConversationState state, const Intent& intent, const ConversationSettings& settings);

// Why a typed message cannot be sent (too long), for the user to read;
// nullopt when it can. SendTyped with such a text changes nothing but the
// field.
std::optional<std::string> typedMessageRefusal(std::string_view text);

}  // namespace velmora::ui::chat
