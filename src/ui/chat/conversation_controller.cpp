/*
 * Runs each intent through `update`, keeps the resulting state, carries out the effects in order
 * and then tells the observers. Effects that take time get an Answer, which posts its intent to
 * the main queue, so their results re-enter through dispatch as intents of their own. A streamed
 * turn also gets a PieceBatch, shared by its piece callback, its completion and its timer, which
 * merges small pieces so the state and observers are not updated for each one.
 */
#include "ui/chat/conversation_controller.h"

#include <memory>
#include <utility>

namespace velmora::ui::chat {

// Gathers one turn's streamed pieces into ReplyPiece intents, posted at the
// pace kPieceInterval allows. Main queue only; once the turn has ended it
// touches the controller no more, so a flush still due is harmless.
class ConversationController::PieceBatch : public std::enable_shared_from_this<PieceBatch> {
 public:
  PieceBatch(ConversationController& controller, int turn) : controller_(controller), turn_(turn) {}

  // The first piece goes out at once, and pieces arriving during the wait are joined. With pieces
  // at 0, 10 and 30 ms, the first is posted at 0 and the other two together at about 50 ms.
  void add(std::string piece) {
    if (ended_) return;
    pending_ += piece;
    if (!waiting_) flush();
  }

  // Drops unposted text too, since the finished reply carries the whole text.
  void end() {
    ended_ = true;
    pending_.clear();
  }

 private:
  void flush() {
    controller_.postingAnswer()(intent::ReplyPiece{std::exchange(pending_, {}), turn_});
    waiting_ = true;
    controller_.mainQueue_.postAfter(kPieceInterval, [self = shared_from_this()] {
      self->waiting_ = false;
      // With nothing gathered no new wait starts, so the next piece is posted at once. The shared
      // pointer held by the timer keeps the batch alive until here.
      if (!self->ended_ && !self->pending_.empty()) self->flush();
    });
  }

  ConversationController& controller_;
  const int turn_;
  std::string pending_;
  bool waiting_ = false;  // a flush was posted within the interval
  bool ended_ = false;
};

ConversationController::ConversationController(platform::MainQueue& mainQueue, platform::Log& log,
                                               ConversationEffects& effects)
    : mainQueue_(mainQueue), log_(log), effects_(effects) {}

// The new state is stored before the effects run, because an effect may read it or dispatch again.
// `next` is local, so a nested dispatch leaves the remaining effects intact.
void ConversationController::dispatch(const Intent& intent) {
  Transition next = update(state_, intent, effects_.settings());
  state_ = std::move(next.state);
  for (const Effect& effect : next.effects) run(effect);
  for (const Observer& observer : observers_) observer(state_);
}

ConversationEffects::Answer ConversationController::postingAnswer() {
  return [controller = this](Intent intent) {
    controller->mainQueue_.post([controller, intent = std::move(intent)] { controller->dispatch(intent); });
  };
}

// Runner has one overload per Effect alternative and no catch-all, so a new effect without an
// overload does not compile.
void ConversationController::run(const Effect& effect) {
  struct Runner {
    ConversationController& self;
    ConversationEffects& effects = self.effects_;

    void operator()(const effect::LoadMessages&) { effects.loadMessages(); }
    void operator()(const effect::AddMessage& add) { effects.addMessage(add.content, add.role, add.id); }
    void operator()(const effect::DismissKeyboard&) { effects.dismissKeyboard(); }
    void operator()(const effect::HapticRequestSent&) { effects.hapticRequestSent(); }
    void operator()(const effect::HapticVoiceCapture&) { effects.hapticVoiceCapture(); }
    void operator()(const effect::Respond& respond) {
      auto answer = self.postingAnswer();
      const int turn = respond.turn;
      auto batch = std::make_shared<PieceBatch>(self, turn);
      effects.respond(
          respond.input, [batch](std::string piece) { batch->add(std::move(piece)); },
          [answer, batch, input = respond.input, turn, &queue = self.mainQueue_](engine::TurnOutcome outcome) {
            // The completion may run on any thread while the batch belongs to the main queue, so
            // its end is posted. It is posted ahead of the answer so that the batch is closed
            // before ReplyReceived or TurnFailed is dispatched.
            queue.post([batch] { batch->end(); });
            if (outcome.ok()) {
              return answer(intent::ReplyReceived{std::move(outcome.reply), input, turn, std::move(outcome.replyId)});
            }
            answer(intent::TurnFailed{input, *outcome.failure, turn});
          });
    }
    void operator()(const effect::Post& post) { self.postingAnswer()(post.intent); }
    void operator()(const effect::Log& log) { self.log_.line(log.line); }
    void operator()(const effect::StoreSetting& store) { effects.storeSetting(store.key, store.value); }
    void operator()(const effect::UpdateAmbience& ambience) { effects.updateAmbience(ambience.on); }
    void operator()(const effect::RequestPermissions&) { effects.requestPermissions(self.postingAnswer()); }
    void operator()(const effect::CheckSpeechRecognition& check) {
      effects.checkSpeechRecognition(check.language, self.postingAnswer());
    }
    void operator()(const effect::KeepAwake& awake) { effects.keepAwake(awake.on); }
    void operator()(const effect::StartRecording& start) { effects.startRecording(start.language); }
    void operator()(const effect::StopRecording& stop) { effects.stopRecording(stop.language, self.postingAnswer()); }
    void operator()(const effect::CancelRecording&) { effects.cancelRecording(); }
    void operator()(const effect::StopMessageAudio&) { effects.stopMessageAudio(); }
    void operator()(const effect::SpeakReply& speak) {
      // speakReply answers at once whether it started: that answer is part
      // of this step, so it is dispatched here rather than posted.
      if (effects.speakReply(speak.text, speak.narrator, self.postingAnswer())) {
        // This nested dispatch runs its own effects and observers before the outer dispatch takes
        // its next effect.
        self.dispatch(intent::SpeechStarted{});
      } else {
        self.dispatch(intent::SpeechDeclined{speak.afterReply});
      }
    }
    void operator()(const effect::PlayMessageAudio& play) { effects.playMessageAudio(play.fileName); }
    void operator()(const effect::RecordAudioOnNewestReply& record) { effects.recordAudioOnNewestReply(record.fileName); }
    void operator()(const effect::PlayAudio& play) { effects.playAudio(play.fileName); }
    void operator()(const effect::SaveEdit& edit) { effects.saveEdit(edit.messageId, edit.text); }
    void operator()(const effect::OpenFeedback&) { effects.openFeedback(); }
  };
  std::visit(Runner{*this}, effect);
}

}  // namespace velmora::ui::chat
