// ConversationController: runs the conversation screen's `update` on the
// main queue and carries out the effects it asks for through an injected
// ConversationEffects (storing messages, calling the engine, speaking,
// recording, playing). Views read `state()` and observe changes; they send
// intents and hold no logic.
//
// Threads: construct, dispatch and read on the main queue only. Answers that
// effects deliver on other threads (the engine's reply, a synthesis result,
// a recogniser's text) are posted to the main queue before they are
// dispatched. The queue, the log and the effects must outlive the
// controller and every turn it started.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/step_host.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "ui/chat/conversation.h"

namespace velmora::ui::chat {

// The side effects of the conversation screen; called on the main queue.
// A front end without voice or page keeps the defaults, which do nothing.
class ConversationEffects {
 public:
  // Hands an answer back to the screen; callable from any thread.
  using Answer = std::function<void(Intent)>;

  virtual ~ConversationEffects() = default;
  virtual ConversationSettings settings() = 0;
  virtual void loadMessages() = 0;
  // `id`: the id to store the message under (see effect::AddMessage); empty:
  // a fresh one.
  virtual void addMessage(std::string content, store::MessageRole role, std::string id) = 0;
  // One engine turn; `completion` runs at most once, on any thread, with
  // the reply or the reason there is none. `pieces` takes the reply's text
  // as it arrives (on the main queue, before the completion) when the turn
  // is asked streamed; an effect that asks whole leaves it uncalled.
  virtual void respond(std::string input, engine::ReplyPieces pieces,
                       std::function<void(engine::TurnOutcome outcome)> completion) = 0;
  virtual void dismissKeyboard() {}
  virtual void hapticRequestSent() {}
  virtual void hapticVoiceCapture() {}
  virtual void storeSetting(const std::string& /*key*/, const platform::PrefValue& /*value*/) {}
  virtual void updateAmbience(bool /*on*/) {}
  // Answers MicrophoneAnswer and SpeechAuthorizationAnswer, each once.
  virtual void requestPermissions(Answer /*answer*/) {}
  // Answers SpeechAuthorizationAnswer once, for `language`.
  virtual void checkSpeechRecognition(settings::Language /*language*/, Answer /*answer*/) {}
  virtual void keepAwake(bool /*on*/) {}
  virtual void startRecording(settings::Language /*language*/) {}
  // Answers TranscriptReceived when the recording yields text.
  virtual void stopRecording(settings::Language /*language*/, Answer /*answer*/) {}
  virtual void cancelRecording() {}
  virtual void stopMessageAudio() {}
  // speakReply: true when a request started (the screen is speaking); the
  // request then answers SpeechStored or SpeechFailed once.
  virtual bool speakReply(const std::string& /*text*/, bool /*narrator*/, Answer /*answer*/) { return false; }
  virtual void playMessageAudio(const std::string& /*fileName*/) {}
  virtual void recordAudioOnNewestReply(const std::string& /*fileName*/) {}
  virtual void playAudio(const std::string& /*fileName*/) {}
  virtual void saveEdit(const std::string& /*messageId*/, const std::string& /*text*/) {}
  virtual void openFeedback() {}
};

class ConversationController {
 public:
  // A streamed reply reaches the state at most once per this interval
  // (or once per piece, when they come slower): the first piece at once,
  // then what came meanwhile.
  static constexpr std::chrono::milliseconds kPieceInterval{50};

  using Observer = std::function<void(const ConversationState&)>;

  ConversationController(platform::MainQueue& mainQueue, platform::Log& log, ConversationEffects& effects);

  // REQUIRES: on the main queue.
  void dispatch(const Intent& intent);
  const ConversationState& state() const { return state_; }

  // Called on the main queue after every dispatch, with the new state.
  void observe(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  void run(const Effect& effect);
  // An Answer that posts its intent to the main queue.
  ConversationEffects::Answer postingAnswer();
  class PieceBatch;

  platform::MainQueue& mainQueue_;
  platform::Log& log_;
  ConversationEffects& effects_;
  ConversationState state_;
  std::vector<Observer> observers_;
};

}  // namespace velmora::ui::chat
