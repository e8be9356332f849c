// `velmora transcribe [--language L] FILE`: recognises speech in an audio file
// along the path a voice turn takes (the file is streamed into Documents'
// "recording.m4a", which the recogniser reads) and prints the text. The
// recogniser is the on-device one or the speech gateway's recognition route,
// as the "velmoraSpeechRecognition" setting chooses (routed_recognition.h).
// L is a conversation language ("English", "German", ...); the default is the
// "language" preference. Exits with 1, printing the reason, when there is no
// recogniser for the language, the file is unreadable, or nothing was heard;
// with 2 for a language that is none.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "audio/recognition_locale.h"
#include "audio/recognition_of_file.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/routed_recognition.h"
#include "audio/transcoder.h"
#include "settings/preference_field.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

struct TranscribeArguments {
  std::optional<std::string> language;
  std::string file;
};

int transcribe(AppContext& context, const TranscribeArguments& arguments) {
  platform::Platform platform = context.platform();
  settings::Language language = settings::readPreference(platform.prefs, settings::keys::language);
  if (arguments.language) {
    auto chosen = settings::fromRawValue<settings::Language>(*arguments.language);
    if (!chosen) {
      context.err() << "transcribe: unknown language: " << printableText(*arguments.language) << '\n';
      return 2;
    }
    language = *chosen;
  }
  audio::quietCodecMessages();
  audio::PocketSphinxRecognition device;
  audio::RoutedRecognition recognition({platform.http, platform.prefs, device, [&context]() -> platform::Result<std::string> {
                                          auto gateways = context.gatewayURLs();
                                          if (!gateways.ok()) return gateways.error();
                                          return gateways.value().speech;
                                        }});
  auto text = audio::transcribeAudioFile(arguments.file, platform.paths.documents() / "recording.m4a",
                                         audio::recognitionLocale(language), recognition);
  if (!text.ok()) {
    context.err() << "transcribe: " << text.error().description << '\n';
    return 1;
  }
  if (text.value().empty()) {
    context.err() << "transcribe: Empty transcription\n";
    return 1;
  }
  context.out() << printableText(text.value()) << '\n';
  return 0;
}

}  // namespace

void addTranscribeCommand(CommandSpec& root, AppContext& context) {
  auto arguments = std::make_shared<TranscribeArguments>();
  CommandSpec& command = root.subcommand("transcribe", "Recognise the speech in an audio file and print the text");
  command.option("--language", arguments->language,
                 "Conversation language, e.g. English (default: the \"language\" preference)");
  command.argument("file", arguments->file, "Audio file: WebM/Opus, Ogg, WAV, MP3, M4A ... (first 60 s)",
                   CommandSpec::Check::existingFile);
  command.action([&context, arguments] { return transcribe(context, *arguments); });
}

}  // namespace velmora::app
