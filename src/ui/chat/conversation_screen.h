// ConversationScreen: one conversation screen with everything it owns — the
// companion engine, the screen's MessageStore, the three speech clients and
// speakReply, the recorder and the audio player — for a front end that keeps
// one screen for as long as it runs (the web app's server). Intents from any
// page go through dispatch(); the screen's platform (the page's microphone,
// haptics, audio output) is handed in.
//
// It also watches the preferences the screen reacts to: a change of "mode"
// or "backgroundPhoto" rebuilds the presentation, which shows the screen
// again (Appeared), and a change of "enableBackgroundSound" updates the
// ambience, both while the screen is shown; a change of "language" asks
// about speech recognition again (LanguageChanged), shown or not.
//
// Threads: construct, dispatch, read and destroy on the main queue (or, for
// construction and destruction, while nothing runs on it). Every object
// handed in must outlive the screen; tasks the screen posted must have run
// (or been dropped) before it is destroyed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/audio_player_manager.h"
#include "audio/recognition.h"
#include "audio/recorder.h"
#include "audio/recorder_source.h"
#include "engine/generative_agent.h"
#include "platform/platform.h"
#include "store/message_store.h"
#include "ui/chat/conversation_controller.h"

namespace velmora::ui::chat {

// What the page does for the screen.
class ScreenPage {
 public:
  enum class Haptic { heavy, soft };
  virtual ~ScreenPage() = default;
  // Ask the user for the microphone; the answer comes as MicrophoneAnswer.
  virtual void requestMicrophone() = 0;
  virtual void haptic(Haptic style) = 0;
  // Show the feedback screen.
  virtual void openFeedback() = 0;
};

struct ScreenServices {
  platform::Platform platform;
  std::string modelGatewayURL;
  std::string speechGatewayURL;
  audio::AudioOutput& audioOutput;
  audio::AudioSource& microphone;
  audio::SpeechRecognition& recognition;
  std::filesystem::path soundsDirectory;
  ScreenPage& page;
};

// How the screen's message list changed since it was last asked.
struct MessageListChanges {
  bool replaced = false;                // the whole list was replaced (loaded)
  std::vector<store::Message> changed;  // added or changed after that, as they are now
};

class ConversationScreen {
 public:
  explicit ConversationScreen(ScreenServices services);
  ~ConversationScreen();
  ConversationScreen(const ConversationScreen&) = delete;
  ConversationScreen& operator=(const ConversationScreen&) = delete;

  void dispatch(const Intent& intent);
  const ConversationState& state() const;
  // Called on the main queue after every dispatch.
  void observe(ConversationController::Observer observer);
  // The settings the screen's next step would read.
  ConversationSettings settings();

  engine::GenerativeAgent& agent();
  store::MessageStore& messageStore();
  audio::AudioPlayerManager& audioPlayer();
  const audio::AudioRecorder& recorder() const;

  // The changes of the message list since the last call.
  MessageListChanges takeMessageChanges();
  // How the latest save of the message list went: an error until a later
  // save succeeds (that save carries every message the failed one held).
  const platform::Status& lastSave() const;

 private:
  class Effects;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace velmora::ui::chat
