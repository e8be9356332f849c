// `velmora speak [--narrator] TEXT`: has TEXT spoken the way a reply is
// (speakReply with the stored preferences) and prints the service, the voice
// and the MP3 file it produced. Exits with 1 when the text is declined
// (long-response mode, more than 500 characters) or the synthesis fails
// (the "Error: " console line).
#include <CLI/CLI.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "services/speak_reply.h"

namespace velmora::app {
namespace {

struct SpeakArguments {
  bool narrator = false;
  std::string text;
};

// Hands the one result to the waiting command, from whatever thread it
// arrives on.
class ResultWaiter final : public services::SpeechReplyHandler {
 public:
  void speechRequestStarting(const services::SpeechChoice&) override {}
  void handleSpeechResult(services::SpeechResult result, services::SpeechService) override {
    result_.set_value(std::move(result));
  }
  std::future<services::SpeechResult> future() { return result_.get_future(); }

 private:
  std::promise<services::SpeechResult> result_;
};

int speak(AppContext& context, const SpeakArguments& arguments) {
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "speak: cannot reach a gateway: " << gateways.error().description << '\n';
    return 1;
  }
  const platform::Platform platform = context.platform();
  const std::string& speechURL = gateways.value().speech;
  services::ElevenLabsText2SpeechAPI elevenLabsTTS(speechURL, platform, platform::makeCurlHttpClient());
  services::AzureTextToSpeechAPI azureTTS(speechURL, platform);
  services::OpenAITextToSpeechAPI openAITTS(speechURL, platform);
  services::ReplySpeaker speaker(platform.prefs, platform.log, {elevenLabsTTS, azureTTS, openAITTS});

  auto waiter = std::make_shared<ResultWaiter>();
  auto result = waiter->future();
  const auto choice = speaker.speakReply(arguments.text, arguments.narrator, waiter);
  if (!choice) {
    context.err() << "speak: not spoken (long-response mode is on, or the text has more than "
                  << services::kMaxSpokenReplyCharacters << " characters)\n";
    return 1;
  }
  const services::SpeechResult spoken = result.get();
  if (!spoken.ok()) {
    platform.log.line("Error: " + spoken.error().description);
    return 1;
  }
  context.out() << "service: " << services::speechServiceName(choice->service) << '\n'
                << "voice: " << choice->voice << '\n';
  if (!choice->model.empty()) context.out() << "model: " << choice->model << '\n';
  context.out() << "file: " << spoken.value().string() << '\n';
  return 0;
}

}  // namespace

void addSpeakCommand(CLI::App& cli, AppContext& context) {
  auto arguments = std::make_shared<SpeakArguments>();
  CLI::App* command = cli.add_subcommand("speak", "Speak a text as a reply would be spoken and print the MP3 file");
  command->add_flag("--narrator", arguments->narrator,
                    "Speak it as a narration message (the neural and general services use the other gender's voice)");
  command->add_option("text", arguments->text, "The reply text")->required();
  command->callback(
      [&context, arguments] { context.select([&context, arguments] { return speak(context, *arguments); }); });
}

}  // namespace velmora::app
