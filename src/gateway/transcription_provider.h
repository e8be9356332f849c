// The speech endpoint's recognition route: "X-API-Service:
// openai-transcription" forwards a recording to an OpenAI-compatible
// transcription upstream ({base}/audio/transcriptions, which local Whisper
// servers offer as well as the hosted service) and answers {"text": ...}.
//
// Request: the body is the recording; "Content-Type" names its format
// (audio/mp4 — the app's "recording.m4a" —, audio/wav, audio/webm,
// audio/ogg, audio/mpeg or audio/flac; absent means audio/mp4); "X-Language"
// optionally names the locale ("de-DE", "zh-Hans-CN"), whose language is
// passed on. An empty recording, another format or a language that is no
// locale is a 400 before any upstream is contacted.
//
// The route exists only when the gateway's configuration names a
// transcription upstream (TRANSCRIPTION_BASE_URL, or "baseUrl" of the
// "openai-transcription" entry); nothing is sent anywhere otherwise. A key
// ("X-API-Key", else TRANSCRIPTION_API_KEY or the entry's key) is sent as
// "Authorization: Bearer" when there is one; local servers need none. An
// upstream transport failure is 502 (504 on timeout); an upstream status
// outside 200-299 is passed on with a JSON error body; an answer without a
// "text" is 502.
//
// Thread-safety: immutable; serve() may run on several threads at once. The
// HttpClient must outlive the provider and every reply, which runs on the
// client's transfer thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/gateway_config.h"
#include "gateway/provider.h"
#include "platform/http_client.h"

namespace velmora::gateway {

inline constexpr std::string_view kDefaultTranscriptionModel = "whisper-1";

// The language to ask for, from a locale: its language subtag in lower case
// ("zh" of "zh-Hans-CN"; "tl" for Filipino, which transcription models know
// as Tagalog); nullopt when the text is no locale.
std::optional<std::string> transcriptionLanguage(std::string_view locale);

// `target`: the upstream's base URL (not empty), key (may be empty) and
// model (empty: kDefaultTranscriptionModel).
std::shared_ptr<Provider> makeTranscriptionProvider(platform::HttpClient& http, UpstreamTarget target,
                                                    std::chrono::milliseconds timeout);

}  // namespace velmora::gateway
