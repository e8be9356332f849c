// The speech endpoint's providers: the three upstream voice services and
// the built-in offline voice.
//
// Every provider answers a 2xx with exactly the MP3 file as the body
// ("Content-Type: audio/mpeg"). Values that reach an upstream address or
// header (voice identifiers, which users can paste, model names, the region,
// the style) must consist of letters, digits, "-" and "_"; anything else is
// a 400 before any upstream is contacted. The caller's own key ("X-API-Key")
// replaces the configured one; with neither the answer is 503. An upstream
// transport failure is 502 (504 on timeout); an upstream status outside
// 200-299 is passed on with a JSON error body.
//
// Thread-safety: serve() may run on several I/O threads at once; the
// providers are immutable after construction except the offline one, which
// guards its own queue. The HttpClient must outlive the providers and every
// reply; upstream replies run on the client's transfer thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "gateway/environment.h"
#include "gateway/provider.h"
#include "gateway/providers.h"
#include "gateway/route_table.h"
#include "platform/http_client.h"
#include "platform/result.h"

namespace velmora::gateway {

// Where one speech service goes.
struct SpeechUpstream {
  std::string baseUrl;  // without a trailing "/"
  std::string apiKey;   // empty: only a caller's own key can be used
  std::string model;    // the high-quality service's model; empty elsewhere
  std::string region;   // the neural service's region; empty: the request's "X-Region"
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

// Gives every speech service its provider: the upstream service's provider
// when the gateway is online and a key for that upstream is configured, else
// the offline voice (one, shared by the services served offline), so the app
// always hears a voice. The recognition route ("openai-transcription") gets
// its provider only when online with a transcription upstream configured
// (transcription_provider.h); it has none otherwise.
// Upstreams come from the environment, then from the service's entry in the
// configuration file (fields of the same meaning; the file wins), as
// loadGatewayConfig gathers them:
//   "elevenlabs-text2speech": ELEVENLABS_API_KEY ("apiKey"/"apiKeyEnv"),
//       ELEVENLABS_BASE_URL ("baseUrl", default https://api.elevenlabs.io),
//       ELEVENLABS_MODEL ("model", default eleven_multilingual_v2);
//   "azure-text2speech": AZURE_SPEECH_KEY ("apiKey"/"apiKeyEnv"),
//       AZURE_SPEECH_REGION ("region"), AZURE_SPEECH_BASE_URL ("baseUrl",
//       default https://REGION.tts.speech.microsoft.com);
//   "openai-tts": the OpenAI upstream of the configuration (OPENAI_API_KEY,
//       OPENAI_BASE_URL).
platform::Status registerSpeechProviders(RouteTable& table, const ProviderContext& context);

// POST {base}/v1/text-to-speech/{X-Voice-ID} with "xi-api-key", the text,
// the model and the voice settings from "X-Stability" and
// "X-Similarity-Boost" (each clamped to 0-1).
std::shared_ptr<Provider> makeElevenLabsSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream);

// POST {base}/cognitiveservices/v1 with "Ocp-Apim-Subscription-Key" and an
// SSML body: the voice "X-Voice-ID", the style "X-Express-Style", and the
// text with every XML special character escaped.
std::shared_ptr<Provider> makeAzureSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream);

// POST {base}/audio/speech with "Authorization: Bearer", model "X-Model",
// voice "X-Voice" and the text as input, MP3 out.
std::shared_ptr<Provider> makeOpenAiSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream);

// Flite (American English) or espeak-ng (the rest) and LAME on one worker
// thread of the provider's own: a female or male voice by the request's
// voice, the language by "X-Language" or the voice name. At most `queueLimit` requests wait; more are refused with 503.
// The destructor answers waiting requests with 503 and joins the worker.
std::shared_ptr<Provider> makeOfflineSpeechProvider(std::size_t queueLimit = 32);

}  // namespace velmora::gateway
