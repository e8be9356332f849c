/*
 * Turns calls on the audio output and the screen's platform into named commands and sends them
 * through the hub. It keeps no record of players: the player commands carry channel and id, and
 * the page matches them to what it holds. The microphone's answer goes the other way, from the
 * page into the PageMicrophone.
 */
#include "server/page_platform.h"

#include <array>

#include "server/file_routes.h"
#include "server/page_messages.h"

namespace velmora::server {
namespace {

// Names the two player channels; the third name, "preview", is written by playStream() alone.
std::string channelName(audio::PlayerChannel channel) {
  return channel == audio::PlayerChannel::message ? "message" : "ambience";
}

std::string playerCommand(std::string_view name, audio::PlayerChannel channel, audio::PlayerId id) {
  const std::array<CommandField, 2> fields{{{"channel", channelName(channel)}, {"id", static_cast<std::int64_t>(id)}}};
  return commandMessage(name, fields);
}

}  // namespace

PagePlatform::PagePlatform(PageHub& hub, PageMicrophone& microphone, ui::chat::AvatarImages& pictures,
                           std::filesystem::path documents, std::filesystem::path sounds)
    : hub_(hub),
      microphone_(microphone),
      pictures_(pictures),
      documents_(std::move(documents)),
      sounds_(std::move(sounds)) {}

// Files directly in one of the two folders have a URL; one in a subfolder has none. The paths are
// compared as written, without touching the disk, so "/d/x/../a.mp3" does not count as lying in
// "/d", and a folder given as "/d/" does not match a file's parent "/d".
std::optional<std::string> PagePlatform::urlOf(const std::filesystem::path& file) const {
  const std::string name = percentEncoded(file.filename().string());
  if (file.parent_path() == documents_) return "/audio/" + name;
  if (file.parent_path() == sounds_) return "/sounds/" + name;
  return std::nullopt;
}

// The page's audio always mixes with other sound.
platform::Status PagePlatform::configureSession(bool) { return platform::okStatus(); }

void PagePlatform::load(audio::PlayerChannel channel, audio::PlayerId id, const std::filesystem::path& file) {
  const auto url = urlOf(file);
  if (!url) {
    // Runs inside load(), before it returns, so the sink must cope with being called while its
    // owner is still loading. No command is sent for such a player.
    if (unreachable_) unreachable_(id, "the page cannot reach " + file.filename().string());
    return;
  }
  const std::array<CommandField, 3> fields{
      {{"channel", channelName(channel)}, {"id", static_cast<std::int64_t>(id)}, {"url", *url}}};
  hub_.sendToActive(commandMessage("load", fields));
}

void PagePlatform::play(audio::PlayerChannel channel, audio::PlayerId id) {
  hub_.sendToActive(playerCommand("play", channel, id));
}

// Sent to all because another page may have become active since the player was loaded; the page
// that holds the sound would otherwise play on.
void PagePlatform::stop(audio::PlayerChannel channel, audio::PlayerId id) {
  hub_.sendToAll(playerCommand("stop", channel, id));
}

// CommandField has no float, so the volume is widened: 0.5f stays 0.5, while 0.1f is sent as
// 0.10000000149011612.
void PagePlatform::setVolume(audio::PlayerChannel channel, audio::PlayerId id, float volume) {
  const std::array<CommandField, 3> fields{{{"channel", channelName(channel)},
                                            {"id", static_cast<std::int64_t>(id)},
                                            {"volume", static_cast<double>(volume)}}};
  hub_.sendToAll(commandMessage("volume", fields));
}

void PagePlatform::setLoopCount(audio::PlayerChannel channel, audio::PlayerId id, int loops) {
  const std::array<CommandField, 3> fields{{{"channel", channelName(channel)},
                                            {"id", static_cast<std::int64_t>(id)},
                                            {"loops", static_cast<std::int64_t>(loops)}}};
  hub_.sendToAll(commandMessage("loop", fields));
}

void PagePlatform::release(audio::PlayerChannel channel, audio::PlayerId id) {
  hub_.sendToAll(playerCommand("release", channel, id));
}

// The caller supplies a URL, not a file, so urlOf() is not asked. The command has no player id,
// which leaves the channel name to identify the sound.
void PagePlatform::playStream(const std::string& url) {
  const std::array<CommandField, 2> fields{{{"channel", std::string("preview")}, {"url", url}}};
  hub_.sendToActive(commandMessage("playStream", fields));
}

void PagePlatform::requestMicrophone() { hub_.sendToActive(commandMessage("requestMicrophone")); }

// A style other than heavy is sent as "soft".
void PagePlatform::haptic(Haptic style) { hub_.sendToActive(hapticMessage(style == Haptic::heavy ? "heavy" : "soft")); }

void PagePlatform::microphoneAnswered(bool granted) { microphone_.setAvailable(granted); }

void PagePlatform::openFeedback() { hub_.sendToActive(commandMessage("openFeedback")); }

// The version in the query gives a changed picture a new URL, so the browser does not show its
// cached copy: "fox" at version 3 gives "/pictures/fox?v=3". A picture that cannot be loaded has
// no URL.
std::optional<std::string> PagePlatform::pictureUrl(std::string_view name) {
  const auto picture = pictures_.loadImage(name);
  if (!picture) return std::nullopt;
  return "/pictures/" + percentEncoded(name) + "?v=" + std::to_string(picture->version);
}

}  // namespace velmora::server
