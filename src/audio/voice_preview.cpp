/*
 * Saves the user's choice of voice and plays a sample of it. The sample comes from an address
 * loaded out of a JSON file or, for a voice without one, from a VoiceSampleMaker that answers
 * through a callback. A counter of choices ties each answer to its request, so a late sample does
 * not play over a newer choice.
 */
#include "audio/voice_preview.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "services/request_checks.h"
#include "settings/preference_keys.h"
#include "services/voice_catalogue.h"

namespace velmora::audio {

platform::Result<VoicePreviewAddresses> loadVoicePreviewAddresses(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing file is no error: with an empty map, each voice goes to the sample maker.
  if (!std::filesystem::exists(file, ec)) return VoicePreviewAddresses{};
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const auto json = nlohmann::json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  // Parsing without exceptions turns malformed text into a discarded value, which is not an object
  // and ends here too.
  if (!json.is_object()) return platform::Error::own("Voice sample addresses are not a JSON object: " + file.string());
  VoicePreviewAddresses addresses;
  for (const auto& [voiceID, address] : json.items()) {
    if (!address.is_string()) return platform::Error::own("Voice sample address of " + voiceID + " is not text");
    addresses.emplace(voiceID, address.get<std::string>());
  }
  return addresses;
}

VoicePreview::VoicePreview(AudioOutput& output, platform::PreferenceStore& prefs, platform::Log& log,
                           VoicePreviewAddresses addresses, VoiceSampleMaker* maker)
    : output_(output), prefs_(prefs), log_(log), addresses_(std::move(addresses)), maker_(maker) {}

void VoicePreview::playPreview(std::string_view voiceID, std::string_view agentGender) {
  const auto entry = services::findVoice(services::voicesForGender(agentGender), voiceID);
  if (!entry) return;
  // Counts before the steps that can fail, so a sample still being made for an earlier choice is
  // dropped even if this one plays nothing.
  ++choices_;
  // A failed save is only logged, and the preview still plays.
  if (const auto stored = prefs_.setValue(settings::keys::voiceID.name, std::string(entry->voiceID)); !stored) {
    log_.line("Error: " + stored.error().description);
  }
  if (const auto configured = output_.configureSession(/*mixWithOthers=*/false); !configured) {
    log_.line("Failed to set audio session category: " + configured.error().description);
    return;
  }
  const auto address = addresses_.find(entry->voiceID);
  if (address == addresses_.end()) return playMadeSample(entry->voiceID);
  if (!services::isValidHttpAddress(address->second)) return;
  output_.playStream(address->second);
}

void VoicePreview::playMadeSample(std::string_view voiceID) {
  if (maker_ == nullptr) return;
  std::weak_ptr<const bool> alive = alive_;
  maker_->makeSample(voiceID, [this, alive, choice = choices_](platform::Result<std::string> address) {
    // alive is tested first because reading choices_ needs the object to exist. A sample asked for
    // as choice 4 is dropped once choices_ is 5.
    if (alive.expired() || choice != choices_) return;
    if (!address) {
      log_.line("Error: " + address.error().description);
      return;
    }
    output_.playStream(address.value());
  });
}

}  // namespace velmora::audio
