// What the speech providers share: reading and checking the request's voice
// headers, escaping text for SSML, choosing the offline voice, and passing an
// upstream answer back.
//
// Pure functions except forwardSpeech; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gateway/provider.h"
#include "gateway/speech_providers.h"
#include "gateway/speech_synthesis.h"
#include "platform/http_client.h"

namespace velmora::gateway {

// True for a non-empty run of ASCII letters, digits, "-" and "_": the
// characters of voice identifiers, model names, regions and styles.
bool isIdentifierValue(std::string_view value);

// The value of header `name` when it is an identifier; a 400 naming the
// header when it is missing or holds anything else.
std::variant<std::string, GatewayFailure> identifierHeader(const ProviderRequest& request, std::string_view name);

// `text` with &, <, >, " and ' replaced by their XML entities.
std::string xmlEscaped(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal ill-formed part, as the Unicode standard
// recommends; well-formed text comes back unchanged.
std::string validUtf8(std::string_view text);

// The espeak-ng language for a conversation language ("German" -> "de"), or
// nullopt for a value that is no language.
std::optional<std::string> espeakLanguageOfLanguage(std::string_view language);
// The espeak-ng language for a neural voice name's locale
// ("th-TH-AcharaNeural" -> "th"), or nullopt when the name has none.
std::optional<std::string> espeakLanguageOfVoiceName(std::string_view voiceName);

// The offline voice for a speech request of any of the three services: male
// for the catalogue's male voices, the male neural voices and "echo",
// female otherwise; the language from "X-Language", else from the voice
// name, else American English.
SynthesisVoice offlineVoiceFor(const ProviderRequest& request);

// The header carrying the request's voice: "X-Voice" for "openai-tts",
// "X-Voice-ID" otherwise.
std::string_view voiceHeaderOf(std::string_view service);

// The caller's own key, else the configured one; empty when neither is set.
std::string upstreamKey(const ProviderRequest& request, const SpeechUpstream& upstream);

// A 200 whose body is exactly the MP3 file.
platform::ServerResponse mp3Response(std::string mp3);

// Sends `upstream` and replies: a 2xx as mp3Response, another status as a
// JSON error with that status, a transport failure as 502/504.
void forwardSpeech(platform::HttpClient& http, std::string service, platform::HttpRequest upstream,
                   ProviderReply reply);

}  // namespace velmora::gateway
