// `velmora speak [--narrator] TEXT`: has TEXT spoken the way a reply is
// (speakReply with the stored preferences) and prints the service and the
// voice that made the MP3 file, and the file. When the built-in gateway's
// offline voice stood in for the chosen service, that is what it prints.
// Exits with 1, saying why, when the text is declined (long-response mode,
// more than 500 characters) or the synthesis fails.
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "app/gateway_watch.h"
#include "gateway/gateway_config.h"
#include "gateway/route_table.h"
#include "gateway/speech_params.h"
#include "services/speak_reply.h"
#include "services/voice_catalogue.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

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

std::string_view gatewayServiceOf(services::SpeechService service) {
  switch (service) {
    case services::SpeechService::highQuality: return gateway::kElevenLabsService;
    case services::SpeechService::neural: return gateway::kAzureSpeechService;
    case services::SpeechService::openAI: return gateway::kOpenAiSpeechService;
  }
  return gateway::kElevenLabsService;
}

// Whether the built-in gateway answered `service` with its offline voice:
// it does for every service when it runs offline, and for a speech service
// without a configured upstream key (as the gateway assigns its speech
// providers).
bool servedOffline(AppContext& context, const GatewayURLs& gateways, std::string_view service) {
  if (!gateways.embeddedSpeech) return false;
  if (gateways.embeddedOffline) return true;
  auto config = gateway::loadGatewayConfig(context.environment());
  if (!config) return true;
  const gateway::ServiceConfig& entry = config.value().service(service);
  return entry.provider == gateway::ProviderKind::offline || entry.target.apiKey.empty();
}

// "Audrey (eVItLK1UvXctxuaRV2Oq)" for a catalogue voice, else the identifier.
std::string voiceText(const services::SpeechChoice& choice) {
  if (choice.service == services::SpeechService::highQuality) {
    for (const auto voices : {services::femaleVoices(), services::maleVoices()}) {
      if (auto voice = services::findVoice(voices, choice.voice)) {
        return std::string(voice->name) + " (" + choice.voice + ")";
      }
    }
  }
  return printableText(choice.voice);
}

// The offline voice the gateway chose for the request that was sent.
gateway::SynthesisVoice offlineVoiceOf(std::string_view service, const platform::HttpHeaders& sentHeaders) {
  return gateway::offlineVoiceFor(gateway::ProviderRequest{std::string(service), sentHeaders, {}, {}});
}

// "female, language en-us".
std::string offlineVoiceText(const gateway::SynthesisVoice& voice) {
  return std::string(voice.gender == gateway::SynthesisGender::female ? "female" : "male") + ", language " +
         voice.language;
}

int speak(AppContext& context, const SpeakArguments& arguments) {
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "speak: cannot start the built-in gateway: " << gateways.error().description << '\n';
    return 1;
  }
  const platform::Platform base = context.platform();
  const std::string& speechURL = gateways.value().speech;
  // The high-quality client has an HTTP client of its own; both are watched
  // to learn what the request that made the file asked for.
  GatewayWatch watch(base.http, speechURL);
  const std::unique_ptr<platform::HttpClient> highQualityHttp = platform::makeCurlHttpClient();
  auto highQualityWatch = std::make_unique<GatewayWatch>(*highQualityHttp, speechURL);
  const GatewayWatch& highQualityRequests = *highQualityWatch;
  const platform::Platform platform{base.clock, base.random, base.mainQueue, watch,
                                    base.prefs, base.paths,  base.log,       base.storeQueue};
  services::ElevenLabsText2SpeechAPI elevenLabsTTS(speechURL, platform, std::move(highQualityWatch));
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
    context.err() << "speak: " << services::speechServiceName(choice->service) << " through the speech gateway at "
                  << speechURL << " made no file: " << spoken.error().description << '\n';
    return 1;
  }
  const std::string_view service = gatewayServiceOf(choice->service);
  const bool isHighQuality = choice->service == services::SpeechService::highQuality;
  if (servedOffline(context, gateways.value(), service)) {
    const platform::HttpHeaders& sent = (isHighQuality ? highQualityRequests : watch).record().lastHeaders;
    const gateway::SynthesisVoice voice = offlineVoiceOf(service, sent);
    context.out() << "service: the offline voice (" << gateway::synthesisEngineOf(voice) << "), standing in for "
                  << services::speechServiceName(choice->service) << '\n'
                  << "voice: " << offlineVoiceText(voice) << '\n';
  } else {
    context.out() << "service: " << services::speechServiceName(choice->service) << '\n'
                  << "voice: " << voiceText(*choice) << '\n';
    if (!choice->model.empty()) context.out() << "model: " << choice->model << '\n';
  }
  context.out() << "file: " << spoken.value().string() << '\n';
  return 0;
}

}  // namespace

void addSpeakCommand(CommandSpec& root, AppContext& context) {
  auto arguments = std::make_shared<SpeakArguments>();
  CommandSpec& command = root.subcommand("speak", "Speak a text as a reply would be spoken and print the MP3 file");
  command.flag("--narrator", arguments->narrator,
               "Speak it as a narration message (the neural and general services use the other gender's voice)");
  command.argument("text", arguments->text, "The reply text");
  command.action([&context, arguments] { return speak(context, *arguments); });
}

}  // namespace velmora::app
