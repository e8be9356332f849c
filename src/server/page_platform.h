// PagePlatform: the conversation screen's platform on the page. As the
// AudioOutput it turns the players' state changes into commands the page
// carries out with its own audio elements; as the ScreenPage it asks the
// page for the microphone (and hands its answer to the page's microphone),
// for a haptic tick and for the feedback screen, and names the URL of a
// person's picture.
//
// A file is reachable by the page only from Documents (/audio/...) or the
// sounds folder (/sounds/...); loading any other file is answered at once
// as a decode error of that player. Loading and playing go to the active
// page; stopping, volume, looping and releasing go to every page, which
// ignore players they do not hold.
//
// Threads: main queue only, like AudioOutput's callers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "audio/audio_output.h"
#include "server/page_hub.h"
#include "server/page_microphone.h"
#include "ui/chat/avatar_images.h"
#include "ui/chat/conversation_screen.h"

namespace velmora::server {

class PagePlatform final : public audio::AudioOutput, public ui::chat::ScreenPage {
 public:
  // Reports a player the page cannot reach (id, reason); set by the owner
  // of the player manager once it exists.
  using DecodeErrorSink = std::function<void(audio::PlayerId, std::string)>;

  // The hub, microphone and pictures must outlive it.
  PagePlatform(PageHub& hub, PageMicrophone& microphone, ui::chat::AvatarImages& pictures,
               std::filesystem::path documents, std::filesystem::path sounds);
  void onUnreachableFile(DecodeErrorSink sink) { unreachable_ = std::move(sink); }

  // The URL under which the page fetches `file`, or nullopt.
  std::optional<std::string> urlOf(const std::filesystem::path& file) const;

  // --- AudioOutput
  platform::Status configureSession(bool mixWithOthers) override;
  void load(audio::PlayerChannel channel, audio::PlayerId id, const std::filesystem::path& file) override;
  void play(audio::PlayerChannel channel, audio::PlayerId id) override;
  void stop(audio::PlayerChannel channel, audio::PlayerId id) override;
  void setVolume(audio::PlayerChannel channel, audio::PlayerId id, float volume) override;
  void setLoopCount(audio::PlayerChannel channel, audio::PlayerId id, int loops) override;
  void release(audio::PlayerChannel channel, audio::PlayerId id) override;
  void playStream(const std::string& url) override;

  // --- ScreenPage
  void requestMicrophone() override;
  void haptic(Haptic style) override;
  void microphoneAnswered(bool granted) override;
  void openFeedback() override;
  std::optional<std::string> pictureUrl(std::string_view name) override;

 private:
  PageHub& hub_;
  PageMicrophone& microphone_;
  ui::chat::AvatarImages& pictures_;
  const std::filesystem::path documents_;
  const std::filesystem::path sounds_;
  DecodeErrorSink unreachable_;
};

}  // namespace velmora::server
