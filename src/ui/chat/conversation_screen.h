// ConversationScreen: one conversation screen with everything it owns — the
// companion engine, the screen's MessageStore, the three speech clients and
// speakReply, the recorder and the audio player — for a front end that keeps
// one screen for as long as it runs (the web app's server). The screen's
// platform (the page's microphone, haptics, audio output) is handed in.
//
// The page drives it as a named screen: intents named
// "conversation.<intent>" with a JSON object of arguments, read by its own
// table (docs/WEB_PROTOCOL.md lists them), and `snapshot()`, the JSON of its
// part of the page's state. An unknown name or malformed arguments change
// nothing and come back as an error, as does a typed message too long to
// send (it stays in the field). Besides, it offers the message list the
// pages hold: loaded, cleared or reloaded as a whole, and its changes since
// last asked.
//
// The record button is pressed and released on the page, which says nothing
// more: a press starts a recording (or, while one runs, stops it); released
// within half a second, the press was a tap and the recording runs until the
// next press; held longer, the release stops it. Times come from the
// platform's clock.
//
// It also watches the preferences the screen reacts to: a change of "mode"
// or "backgroundPhoto" rebuilds the presentation, which shows the screen
// again (Appeared), and a change of "enableBackgroundSound" updates the
// ambience, both while the screen is shown; a change of "language" asks
// about speech recognition again (LanguageChanged), shown or not.
//
// Threads: construct, handle, dispatch, read and destroy on the main queue
// (or, for construction and destruction, while nothing runs on it);
// handles() and beginsCapture() on any thread. Every object handed in must
// outlive the screen; tasks the screen posted must have run (or been
// dropped) before it is destroyed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "audio/audio_output.h"
#include "audio/audio_player_manager.h"
#include "audio/recognition.h"
#include "audio/recorder.h"
#include "audio/recorder_source.h"
#include "engine/generative_agent.h"
#include "platform/platform.h"
#include "platform/result.h"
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
  // The page's answer to requestMicrophone, for the page's microphone.
  virtual void microphoneAnswered(bool granted) = 0;
  // Show the feedback screen.
  virtual void openFeedback() = 0;
  // Where the page shows a person's picture (with its version), or nullopt.
  virtual std::optional<std::string> pictureUrl(std::string_view name) = 0;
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

using store::MessageListChanges;

class ConversationScreen {
 public:
  explicit ConversationScreen(ScreenServices services);
  ~ConversationScreen();
  ConversationScreen(const ConversationScreen&) = delete;
  ConversationScreen& operator=(const ConversationScreen&) = delete;

  // --- the named screen
  static bool handles(std::string_view intentName);  // "conversation."
  // Whether the page's microphone audio after this intent may belong to a
  // new capture (hold-to-talk, the record button's press).
  static bool beginsCapture(std::string_view intentName);
  platform::Status handle(std::string_view intentName, const nlohmann::json& args);
  nlohmann::json snapshot();
  // Called on the main queue after every dispatch and whenever the status
  // line, the mood or the recording changes by itself.
  void observe(std::function<void()> changed);

  // --- the message list
  // The list as stored (before the first page asks for it).
  void loadMessages();
  // Emptied in memory / reloaded under the current character name; the
  // conversation starts over either way.
  void clearMessages();
  void reloadMessages();
  std::vector<store::Message> messages() const;
  // The changes of the message list since the last call.
  MessageListChanges takeMessageChanges();

  // --- commands and tests
  void dispatch(const Intent& intent);
  const ConversationState& state() const;
  // The screen's engine, for the screens that show its memories.
  engine::GenerativeAgent& agent();
  const audio::AudioRecorder& recorder() const;
  // A player the page could not load fails as its decode would.
  void audioUnreachable(audio::PlayerId player, const std::string& reason);

 private:
  class Effects;
  struct Parts;
  struct Route;
  static const Route* findRoute(std::string_view intentName);
  void pressRecordButton();
  void releaseRecordButton();
  platform::Result<store::Message> messageWithId(const std::string& id) const;

  std::unique_ptr<Parts> parts_;
};

}  // namespace velmora::ui::chat
