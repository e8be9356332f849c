/*
 * Turns the outcome of a synthesis into one intent: a failed synthesis and a failed copy both end
 * in SpeechFailed, so SpeechStored is sent only once the copy exists.
 */
#include "ui/chat/speech_filing.h"

#include <system_error>

namespace velmora::ui::chat {

Intent fileSpeechResult(const services::SpeechResult& result, services::SpeechService service,
                        const platform::Paths& paths, platform::Log& log) {
  if (!result) {
    log.line("Error: " + result.error().description);
    return intent::SpeechFailed{};
  }
  const std::filesystem::path& source = result.value();
  if (service != services::SpeechService::highQuality) log.line("Audio URL: " + source.string());

  std::error_code ec;
  std::filesystem::create_directories(paths.documents(), ec);
  const std::filesystem::path copy = paths.documents() / source.filename();
  // Skipped when the directory could not be made, so that ec still holds that first error for the
  // log. A file of the same name is replaced.
  if (!ec) std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    log.line("Error copying file: " + ec.message());
    return intent::SpeechFailed{};
  }
  log.line("File copied to: " + copy.string());
  return intent::SpeechStored{service, source.filename().string()};
}

}  // namespace velmora::ui::chat
