/*
 * Produces an address for a spoken sample of a voice, reusing the file in the documents folder
 * when there is one and otherwise having the speech client synthesise it. The result file is moved
 * to its kept name, and the address or an error is posted to the main queue.
 */
#include "audio/gateway_voice_samples.h"

#include <filesystem>
#include <system_error>

namespace velmora::audio {

GatewayVoiceSamples::GatewayVoiceSamples(const platform::Platform& platform,
                                         services::ElevenLabsText2SpeechAPI& speech, std::string addressPrefix)
    : platform_(platform), speech_(speech), addressPrefix_(std::move(addressPrefix)) {}

std::string GatewayVoiceSamples::sampleFileName(std::string_view voiceID) {
  return "voice-sample-" + std::string(voiceID) + ".mp3";
}

// With a kept file, `done` is called before makeSample returns; otherwise it is called later from
// the main queue. The speech callback captures the queue, path and address instead of `this`.
void GatewayVoiceSamples::makeSample(std::string_view voiceID,
                                     std::function<void(platform::Result<std::string>)> done) {
  const std::string name = sampleFileName(voiceID);
  const std::filesystem::path kept = platform_.paths.documents() / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(kept, ec)) return done(addressPrefix_ + name);

  platform::MainQueue& mainQueue = platform_.mainQueue;
  std::string address = addressPrefix_ + name;
  speech_.synthesizeSpeech(
      voiceID, kVoiceSampleText, "English", /*stability=*/0.5f, /*similarityBoost=*/0.5f,
      [&mainQueue, kept, address = std::move(address), done = std::move(done)](services::SpeechResult result) {
        platform::Result<std::string> answer = platform::Error::own("no voice sample");
        if (!result) {
          answer = platform::Error::own("voice sample: " + result.error().description);
        } else {
          std::error_code copyError;
          std::filesystem::rename(result.value(), kept, copyError);
          // A rename cannot cross filesystems, so a copy is tried next. It reuses `copyError`,
          // which then tells the outcome of the copy alone.
          if (copyError) std::filesystem::copy_file(result.value(), kept, copyError);
          answer = copyError ? platform::Result<std::string>(platform::Error::own("voice sample: " + copyError.message()))
                             : platform::Result<std::string>(address);
        }
        mainQueue.post([done, answer = std::move(answer)] { done(answer); });
      });
}

}  // namespace velmora::audio
