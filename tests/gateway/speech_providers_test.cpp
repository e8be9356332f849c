/*
 * Drives the speech providers from both ends. A recording HTTP server plays the upstream, while
 * serveOnce hands a provider one request and blocks until its outcome arrives. The forwarding
 * tests queue the upstream's reply first, then serve, then check both the answer and the request
 * the server recorded, so that order matters. The offline tests need no upstream: they judge the
 * returned MP3 bytes themselves, partly by way of ffprobe and ffmpeg. Two of those go through a
 * whole gateway server over HTTP, the third calls the provider directly.
 */
#include "gateway/speech_providers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/gateway_config.h"
#include "gateway/gateway_server.h"
#include "gateway_client.h"
#include "services/voice_catalogue.h"
#include "support/ffprobe.h"
#include "support/recording_server.h"
#include "support/temp_dir.h"

namespace velmora::gateway {
namespace {

using velmora::testing::RecordingServer;

// The length is spelled out because the bytes hold NULs; built from a plain C string, the value
// would end after the first four bytes.
const std::string kMp3("ID3\x03\0\0\xff\xfb mp3 frames", 18);

// What a provider answered.
struct Answer {
  // Taken from the response or from the failure, so tests can compare both kinds of outcome the
  // same way.
  int status = 0;
  // Empty when the response names no type, and for every failure.
  std::string contentType;
  // The audio of a response, or the message of a failure.
  std::string body;
};

// Turns the callback interface into a blocking call. The callback holds the promise on this stack
// frame by reference, so the function must not return before the callback has run.
Answer serveOnce(Provider& provider, std::string service, platform::HttpHeaders headers, std::string body) {
  std::promise<Answer> answered;
  provider.serve(ProviderRequest{std::move(service), std::move(headers), std::move(body), std::nullopt},
                 [&answered](ProviderOutcome outcome) {
                   Answer answer;
                   // An outcome is either a response or a failure; std::get in the other branch
                   // relies on there being no third kind.
                   if (auto* response = std::get_if<platform::ServerResponse>(&outcome)) {
                     answer.status = response->status;
                     const std::string* type = platform::findHeader(response->headers, "Content-Type");
                     answer.contentType = type ? *type : "";
                     answer.body = response->body;
                   } else {
                     const auto& failure = std::get<GatewayFailure>(outcome);
                     answer.status = failure.status;
                     answer.body = failure.message;
                   }
                   answered.set_value(std::move(answer));
                 });
  // Asking for the future after serve() is fine even if the callback has already run: the
  // promise's shared state keeps the value.
  auto future = answered.get_future();
  // Running out of time only records a test failure. The get() below still waits for the value,
  // which keeps the promise alive for a late callback.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

// A missing header yields a marker instead of an empty string, so a failed comparison tells "not
// sent" from "sent empty".
std::string header(const platform::ServerRequest& request, std::string_view name) {
  const std::string* value = platform::findHeader(request.headers, name);
  return value ? *value : "<absent>";
}

class SpeechProvidersTest : public ::testing::Test {
 protected:
  // Describes the recording server as an upstream. An empty key stands for a provider that has
  // none configured, which UpstreamFailuresAndMissingKeys relies on.
  SpeechUpstream upstream(std::string key = "upstream-key") {
    SpeechUpstream result;
    result.baseUrl = server_.url();
    result.baseUrl.pop_back();  // no trailing "/"
    result.apiKey = std::move(key);
    result.model = "eleven_multilingual_v2";
    return result;
  }

  // Declared before http_, so it is destroyed after it: the client is gone before the server it
  // talks to. Providers are locals of the tests and hold neither beyond the fixture's life.
  RecordingServer server_;
  std::unique_ptr<platform::HttpClient> http_ = platform::makeCurlHttpClient();
};

// The text holds a two-byte UTF-8 letter and double quotes, so it comes back equal only if the
// provider builds the JSON with proper escaping.
TEST_F(SpeechProvidersTest, HighQualityCallsTheVoiceWithItsSettings) {
  server_.enqueue({200, {{"Content-Type", "audio/mpeg"}}, kMp3});
  auto provider = makeElevenLabsSpeechProvider(*http_, upstream());
  const auto answer = serveOnce(*provider, "elevenlabs-text2speech",
                                {{"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"},
                                 {"X-Language", "English"},
                                 {"X-Stability", "0.5"},
                                 {"X-Similarity-Boost", "1.7"}},
                                "H\xC3\xA9llo \"you\"");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "audio/mpeg");
  EXPECT_EQ(answer.body, kMp3);

  // serveOnce has returned, so the upstream has already received and answered this request.
  const auto request = server_.lastRequest();
  // The voice ID becomes a path segment of the address, which is why its characters are restricted
  // in the identifier test below.
  EXPECT_EQ(request.target, "/v1/text-to-speech/pSfivq1mIHnYTVwluxnz");
  EXPECT_EQ(header(request, "xi-api-key"), "upstream-key");
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body["text"], "H\xC3\xA9llo \"you\"");
  EXPECT_EQ(body["model_id"], "eleven_multilingual_v2");
  EXPECT_EQ(body["voice_settings"]["stability"], 0.5);
  // The header asked for 1.7; settings are limited to the range 0 to 1, while the 0.5 above passes
  // unchanged.
  EXPECT_EQ(body["voice_settings"]["similarity_boost"], 1.0);
}

// NaN fails every comparison, so clamping alone may let it through, and JSON has no way to write
// it. Infinity becomes 0 as well, not the nearest limit: "1e999" overflows a double and is sent as
// 0, whereas the finite "7" is sent as 1.
TEST_F(SpeechProvidersTest, HighQualityVoiceSettingsThatAreNoFiniteNumberBecomeZero) {
  auto provider = makeElevenLabsSpeechProvider(*http_, upstream());
  struct Case {
    const char* header;
    double sent;
  };
  // The last four rows are the contrast: a value in range is kept, finite values outside it go to
  // the nearer limit, and a word that is no number counts as 0.
  const Case cases[] = {{"nan", 0.0},  {"-nan", 0.0}, {"inf", 0.0}, {"-inf", 0.0}, {"1e999", 0.0},
                        {"0.25", 0.25}, {"-0.5", 0.0}, {"7", 1.0},   {"soft", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Each pass makes one upstream call and uses up one queued reply.
    server_.enqueue({200, {}, kMp3});
    const auto answer = serveOnce(*provider, "elevenlabs-text2speech",
                                  {{"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"},
                                   {"X-Stability", c.header},
                                   {"X-Similarity-Boost", c.header}},
                                  "Hi");
    // Stops the test here, since after a failed call the last recorded request need not belong to
    // this case.
    ASSERT_EQ(answer.status, 200);
    const auto settings = nlohmann::json::parse(server_.lastRequest().body)["voice_settings"];
    EXPECT_EQ(settings["stability"], c.sent) << settings;
    EXPECT_EQ(settings["similarity_boost"], c.sent) << settings;
  }
}

// The text has a lead byte C3 followed by a space instead of a continuation byte, and an FF, which
// UTF-8 never uses. Each becomes U+FFFD (EF BF BD), while the space between them survives and the
// tag is escaped.
TEST_F(SpeechProvidersTest, NeuralSsmlIsValidUtf8WhateverTheTextHeld) {
  server_.enqueue({200, {}, kMp3});
  auto provider = makeAzureSpeechProvider(*http_, upstream());
  const auto answer = serveOnce(*provider, "azure-text2speech",
                                {{"X-Voice-ID", "en-US-JennyNeural"}, {"X-Region", "eastus"}, {"X-Express-Style", "chat"}},
                                "caf\xC3 \xFF<b>");
  EXPECT_EQ(answer.status, 200);
  const std::string body = server_.lastRequest().body;
  // Searches from the end of the opening tag to the closing one, so nothing may be added before or
  // after the text.
  EXPECT_NE(body.find(">caf\xEF\xBF\xBD \xEF\xBF\xBD&lt;b&gt;</mstts:express-as>"), std::string::npos) << body;
}

// The text tries to close the voice element and open another. All five XML special characters must
// be replaced, so that it stays spoken text inside the one voice element.
TEST_F(SpeechProvidersTest, NeuralSpeaksEscapedTextInSsml) {
  server_.enqueue({200, {}, kMp3});
  auto provider = makeAzureSpeechProvider(*http_, upstream());
  const auto answer = serveOnce(*provider, "azure-text2speech",
                                {{"X-Voice-ID", "th-TH-AcharaNeural"}, {"X-Region", "eastus"}, {"X-Express-Style", "chat"}},
                                "Tom & \"Jerry\" <3 'x'</voice><voice name=\"evil\">");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kMp3);

  const auto request = server_.lastRequest();
  // The request names a region, but it arrives here because the upstream's configured base URL
  // decides where it goes.
  EXPECT_EQ(request.target, "/cognitiveservices/v1");
  EXPECT_EQ(header(request, "Ocp-Apim-Subscription-Key"), "upstream-key");
  EXPECT_EQ(header(request, "Content-Type"), "application/ssml+xml");
  // Compared as a whole string, so attribute order counts too. The language is the front of the
  // voice ID: "th-TH-AcharaNeural" gives "th-TH".
  EXPECT_EQ(request.body,
            "<speak version=\"1.0\" xmlns=\"http://www.w3.org/2001/10/synthesis\" "
            "xmlns:mstts=\"https://www.w3.org/2001/mstts\" xml:lang=\"th-TH\"><voice name=\"th-TH-AcharaNeural\">"
            "<mstts:express-as style=\"chat\">Tom &amp; &quot;Jerry&quot; &lt;3 &apos;x&apos;&lt;/voice&gt;&lt;voice "
            "name=&quot;evil&quot;&gt;</mstts:express-as></voice></speak>");
}

// The model comes from the request's X-Model header, not from the upstream's own model setting,
// which holds a different name here.
TEST_F(SpeechProvidersTest, GeneralPassesModelVoiceAndInput) {
  server_.enqueue({200, {}, kMp3});
  auto provider = makeOpenAiSpeechProvider(*http_, upstream());
  const auto answer = serveOnce(*provider, "openai-tts", {{"X-Model", "tts-1-hd"}, {"X-Voice", "echo"}}, "Hi there");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kMp3);
  const auto request = server_.lastRequest();
  EXPECT_EQ(request.target, "/audio/speech");
  EXPECT_EQ(header(request, "Authorization"), "Bearer upstream-key");
  // Comparing parsed objects ignores key order but still fails on a missing or an additional
  // field.
  EXPECT_EQ(nlohmann::json::parse(request.body),
            (nlohmann::json{{"model", "tts-1-hd"}, {"voice", "echo"}, {"input", "Hi there"}, {"response_format", "mp3"}}));
}

// Voice, region, style and model end up in addresses, headers or markup, so a value with other
// characters is answered with 400 before anything is sent. The offline provider applies the same
// rule although it calls nobody.
TEST_F(SpeechProvidersTest, ValuesThatWouldReachAnAddressOrHeaderMustBeIdentifiers) {
  auto elevenLabs = makeElevenLabsSpeechProvider(*http_, upstream());
  auto azure = makeAzureSpeechProvider(*http_, upstream());
  auto openAi = makeOpenAiSpeechProvider(*http_, upstream());
  auto offline = makeOfflineSpeechProvider();
  struct Case {
    // Borrowed from the unique_ptrs above, which outlive the table.
    Provider* provider;
    std::string service;
    platform::HttpHeaders headers;
  };
  // Each row spoils one value and leaves the others well formed, so the 400 can be traced to it.
  // The bad values include path steps, a query, a closing quote, a slash, a blank, a letter
  // outside ASCII, and a required header left out.
  const Case cases[] = {
      {elevenLabs.get(), "elevenlabs-text2speech", {{"X-Voice-ID", "../../v1/user"}}},
      {elevenLabs.get(), "elevenlabs-text2speech", {{"X-Voice-ID", "abc?x=1"}}},
      {elevenLabs.get(), "elevenlabs-text2speech", {}},
      {azure.get(), "azure-text2speech", {{"X-Voice-ID", "en-US-JennyNeural\"/>"}, {"X-Region", "eastus"}, {"X-Express-Style", "chat"}}},
      {azure.get(), "azure-text2speech", {{"X-Voice-ID", "en-US-JennyNeural"}, {"X-Region", "evil.example/"}, {"X-Express-Style", "chat"}}},
      {azure.get(), "azure-text2speech", {{"X-Voice-ID", "en-US-JennyNeural"}, {"X-Region", "eastus"}, {"X-Express-Style", "chat x"}}},
      {openAi.get(), "openai-tts", {{"X-Model", "tts-1 "}, {"X-Voice", "nova"}}},
      {openAi.get(), "openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "nova/../"}}},
      {offline.get(), "openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "n\xC3\xB6va"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serveOnce(*c.provider, c.service, c.headers, "hi").status, 400) << c.service;
  }
  // No reply was queued either: the refusals come from the providers, not from the upstream.
  EXPECT_EQ(server_.requestCount(), 0u);
}

// Three failures with three statuses: the upstream's own refusal keeps its status, a missing key
// gives 503, and an upstream that can't be reached gives 502.
TEST_F(SpeechProvidersTest, UpstreamFailuresAndMissingKeys) {
  server_.enqueue({401, {{"Content-Type", "application/json"}}, "{\"detail\":\"bad key\"}"});
  auto provider = makeOpenAiSpeechProvider(*http_, upstream());
  EXPECT_EQ(serveOnce(*provider, "openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "nova"}}, "hi").status, 401);

  auto keyless = makeOpenAiSpeechProvider(*http_, upstream(""));
  EXPECT_EQ(serveOnce(*keyless, "openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "nova"}}, "hi").status, 503);

  SpeechUpstream closed = upstream();
  {
    // The inner scope ends this server's life before the provider is used, which leaves an address
    // where nothing listens any more.
    RecordingServer gone;
    closed.baseUrl = gone.url();
  }
  auto unreachable = makeOpenAiSpeechProvider(*http_, closed);
  EXPECT_EQ(serveOnce(*unreachable, "openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "nova"}}, "hi").status, 502);
  // Only the first call reached the server; the keyless provider gave up without trying.
  EXPECT_EQ(server_.requestCount(), 1u);
}

// Only one service has a key in the environment, yet the table holds a provider for the others as
// well.
TEST_F(SpeechProvidersTest, RegistrationUsesConfiguredUpstreamsAndTheOfflineVoiceForTheRest) {
  const Environment environment{{"ELEVENLABS_API_KEY", "eleven-key"}, {"ELEVENLABS_BASE_URL", server_.url()}};
  const auto config = loadGatewayConfig(environment);
  ASSERT_TRUE(config.ok());
  RouteTable table;
  ASSERT_TRUE(registerSpeechProviders(table, ProviderContext{config.value(), environment, http_.get(), false}).ok());

  server_.enqueue({200, {}, kMp3});
  // Providers are looked up by the same service name that the request carries.
  const auto forwarded = serveOnce(*table.provider("elevenlabs-text2speech"), "elevenlabs-text2speech",
                                   {{"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"}}, "Hello");
  EXPECT_EQ(forwarded.body, kMp3);
  EXPECT_EQ(header(server_.lastRequest(), "xi-api-key"), "eleven-key");

  // No neural key configured: the offline voice answers.
  const auto offline = serveOnce(*table.provider("azure-text2speech"), "azure-text2speech",
                                 {{"X-Voice-ID", "en-US-JennyNeural"}, {"X-Region", "eastus"}, {"X-Express-Style", "chat"}},
                                 "Hello");
  EXPECT_EQ(offline.status, 200);
  EXPECT_EQ(offline.contentType, "audio/mpeg");
  // Still the one request from before, so the second answer was made locally.
  EXPECT_EQ(server_.requestCount(), 1u);
}

// One provider object serves all three services, each with its own set of headers. The Azure
// request names no region, which the offline voice does without.
TEST(OfflineSpeechProviderTest, AnswersEveryServiceWithAnMp3File) {
  velmora::testing::TempDir dir;
  auto provider = makeOfflineSpeechProvider();
  const std::pair<std::string, platform::HttpHeaders> cases[] = {
      {"elevenlabs-text2speech", {{"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"}, {"X-Language", "German"}}},
      {"azure-text2speech", {{"X-Voice-ID", "th-TH-AcharaNeural"}, {"X-Express-Style", "chat"}}},
      {"openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "echo"}}},
  };
  for (const auto& [service, headers] : cases) {
    const auto answer = serveOnce(*provider, service, headers, "Good evening, it is nice to hear from you.");
    ASSERT_EQ(answer.status, 200) << service << ": " << answer.body;
    EXPECT_EQ(answer.contentType, "audio/mpeg");
    const auto file = dir.file(service + ".mp3");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before ffprobe opens it.
    std::ofstream(file, std::ios::binary) << answer.body;
    const auto probe = velmora::testing::probeAudio(file);
    ASSERT_TRUE(probe.has_value()) << service;
    EXPECT_EQ(probe->codec, "mp3");
    // The sentence has nine words, so audio of a second or less would mean that part of it was
    // dropped.
    EXPECT_GT(probe->durationSeconds, 1.0) << service;
  }
}

// Words that sent espeak-ng into freed memory, as a request brings them: the
// gateway answers with their audio and goes on serving.
TEST(OfflineSpeechProviderTest, ReadsWordsInAnotherScriptThroughTheGateway) {
  GatewayServerOptions options;
  // With an empty configuration and environment there are no keys, and the offline voice serves
  // the requests.
  options.offline = true;
  auto server = GatewayServer::start(GatewayConfig{}, Environment{}, options);
  ASSERT_TRUE(server.ok()) << server.error().description;
  auto http = platform::makeCurlHttpClient();
  // The first text is split into two literals because "B" is a hex digit and would otherwise be
  // read as part of the escape. The plain English row comes last on purpose: it shows that the
  // server still answers after the difficult words.
  const std::pair<platform::HttpHeaders, std::string> cases[] = {
      {{{"X-API-Service", "elevenlabs-text2speech"}, {"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"}, {"X-Language", "Japanese"}},
       "\xD5\x8F" "B"},
      {{{"X-API-Service", "azure-text2speech"}, {"X-Voice-ID", "lv-LV-EveritaNeural"}}, "Labdien \xD0\xB6\xD0\xB4"},
      {{{"X-API-Service", "azure-text2speech"}, {"X-Voice-ID", "de-DE-KatjaNeural"}}, "Hallo \xD5\x8F\xD4\xB2"},
      {{{"X-API-Service", "openai-tts"}, {"X-Model", "tts-1"}, {"X-Voice", "nova"}}, "Good evening."},
  };
  for (const auto& [headers, text] : cases) {
    SCOPED_TRACE(text);
    const platform::HttpResponse answer = postTo(*http, server.value()->speechUrl(), headers, text);
    EXPECT_EQ(answer.status, 200) << answer.body;
    // The body begins directly with a frame header, without an ID3 tag. FF FB opens an MPEG-1
    // Layer III frame, FF F3 an MPEG-2 one, which covers the lower sample rates.
    EXPECT_TRUE(answer.body.starts_with("\xFF\xFB") || answer.body.starts_with("\xFF\xF3")) << "an MP3 frame";
  }
}

// The file's first audio stream as 16-bit mono samples at its own rate,
// decoded by the ffmpeg tool.
std::vector<std::int16_t> decodedSamples(const std::filesystem::path& file) {
  // No rate is given, so ffmpeg keeps the file's own. The path sits in single quotes and must not
  // contain one itself. The raw little-endian output is read straight into int16_t, which expects
  // a host of the same byte order.
  const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -f s16le -ac 1 - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::int16_t> samples;
  std::int16_t buffer[4096];
  // If popen fails the pipe is null, the loop is skipped and the result is empty.
  while (pipe) {
    // Counts whole samples, not bytes. A short read is normal for a pipe; only 0 marks the end.
    const std::size_t read = fread(buffer, sizeof buffer[0], std::size(buffer), pipe.get());
    if (read == 0) break;
    samples.insert(samples.end(), buffer, buffer + read);
  }
  return samples;
}

// The median pitch in Hz of the voiced 40 ms frames (loud ones whose
// autocorrelation has a clear peak between 70 and 400 Hz); 0 without any.
// The women's voices here speak at about 165 Hz and up, the men's at about
// 100-120 Hz: 135 Hz parts them.
double medianPitch(const std::vector<std::int16_t>& samples, int sampleRate) {
  // At 16,000 Hz a frame is 640 samples and the lags run from 40 to 228; at 22,050 Hz it is 882
  // samples with lags from 55 to 315. The highest pitch belongs to the shortest lag.
  const std::size_t frame = static_cast<std::size_t>(sampleRate) / 25;
  const std::size_t shortestLag = static_cast<std::size_t>(sampleRate) / 400;
  const std::size_t longestLag = static_cast<std::size_t>(sampleRate) / 70;
  // Multiplies a frame with the same stretch `lag` samples later and adds up the products. With
  // lag 0 this is the frame's energy. It sums in double because an int would overflow within a few
  // loud samples.
  const auto energy = [&](std::size_t at, std::size_t lag) {
    double sum = 0;
    for (std::size_t i = 0; i < frame; ++i) sum += double(samples[at + i]) * samples[at + i + lag];
    return sum;
  };
  double loudest = 0;
  // The bound leaves room for the longest lag after the frame, which energy() needs to stay inside
  // the samples. Written as a sum, it also holds for short or empty input, where subtracting from
  // the unsigned size would wrap around.
  for (std::size_t at = 0; at + frame + longestLag < samples.size(); at += frame) {
    loudest = std::max(loudest, energy(at, 0));
  }
  std::vector<double> pitches;
  for (std::size_t at = 0; at + frame + longestLag < samples.size(); at += frame) {
    const double own = energy(at, 0);
    // Frames with less than a tenth of the loudest one's energy are pauses or faint sounds, whose
    // pitch would only blur the median.
    if (own < 0.1 * loudest) continue;
    std::size_t bestLag = 0;
    double best = 0;
    for (std::size_t lag = shortestLag; lag <= longestLag; ++lag) {
      // Divided by the energies of both stretches, the value is close to 1 for an exact repetition
      // whatever the loudness. The added 1 prevents a division by zero in silence.
      const double correlation = energy(at, lag) / std::sqrt(own * energy(at + lag, 0) + 1);
      // Strictly greater, so of equally good lags the shortest stays. Two periods match as well as
      // one, and taking the longer would halve the pitch.
      if (correlation > best) {
        best = correlation;
        bestLag = lag;
      }
    }
    // A peak above 0.6 also means that bestLag was set and is not 0. For example, a lag of 80
    // samples at 16,000 Hz gives 200 Hz.
    if (best > 0.6) pitches.push_back(double(sampleRate) / double(bestLag));
  }
  if (pitches.empty()) return 0;
  // Puts just the middle element in its place without sorting the rest. With an even count it is
  // the upper of the two middle ones.
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}

// American English is read by Flite's voices (16 kHz), a woman's or a man's
// as the request's voice says; every other language, and English holding
// words in another script, by espeak-ng (22.05 kHz) in the same gender.
TEST(OfflineSpeechProviderTest, EnglishIsReadByFliteAndOtherLanguagesByEspeakInTheVoicesGender) {
  GatewayServerOptions options;
  options.offline = true;
  auto server = GatewayServer::start(GatewayConfig{}, Environment{}, options);
  ASSERT_TRUE(server.ok()) << server.error().description;
  auto http = platform::makeCurlHttpClient();
  velmora::testing::TempDir dir;
  constexpr int kFlite = 16'000;
  constexpr int kEspeak = 22'050;
  const std::string english = "Good evening, it is so nice to hear your voice again after such a long day.";
  // Taken from the catalogue itself, so the expected gender follows its own lists rather than an
  // ID copied here.
  const std::string femaleId(services::femaleVoices().front().voiceID);
  const std::string maleId(services::maleVoices().front().voiceID);
  struct Case {
    platform::HttpHeaders headers;
    std::string text;
    int sampleRate;
    bool female;
  };
  // The last row uses the same voice as the first, but one Cyrillic word in the English sentence
  // moves the whole text to espeak-ng: the expected rate changes while the gender stays.
  const Case cases[] = {
      {{{"X-API-Service", "openai-tts"}, {"X-Model", "tts-1"}, {"X-Voice", "nova"}}, english, kFlite, true},
      {{{"X-API-Service", "openai-tts"}, {"X-Model", "tts-1"}, {"X-Voice", "echo"}}, english, kFlite, false},
      {{{"X-API-Service", "elevenlabs-text2speech"}, {"X-Voice-ID", femaleId}, {"X-Language", "English"}},
       english, kFlite, true},
      {{{"X-API-Service", "elevenlabs-text2speech"}, {"X-Voice-ID", maleId}, {"X-Language", "English"}},
       english, kFlite, false},
      {{{"X-API-Service", "azure-text2speech"}, {"X-Voice-ID", "en-US-JennyNeural"}}, english, kFlite, true},
      {{{"X-API-Service", "azure-text2speech"}, {"X-Voice-ID", "en-US-DavisNeural"}}, english, kFlite, false},
      {{{"X-API-Service", "elevenlabs-text2speech"}, {"X-Voice-ID", maleId}, {"X-Language", "German"}},
       "Guten Abend, wie schön, deine Stimme nach so einem langen Tag wieder zu hören.", kEspeak, false},
      {{{"X-API-Service", "azure-text2speech"}, {"X-Voice-ID", "es-MX-LarissaNeural"}},
       "Buenas noches, qué alegría escuchar tu voz otra vez después de un día tan largo.", kEspeak, true},
      {{{"X-API-Service", "openai-tts"}, {"X-Model", "tts-1"}, {"X-Voice", "nova"}},
       "Good evening, \xD0\x9D\xD0\xB0\xD1\x82\xD0\xB0\xD1\x88\xD0\xB0, it is so nice to hear you again.", kEspeak,
       true},
  };
  int count = 0;
  for (const Case& c : cases) {
    // The last header tells the rows apart: it is the voice or the language.
    SCOPED_TRACE(c.headers.back().second + ": " + c.text);
    const platform::HttpResponse answer = postTo(*http, server.value()->speechUrl(), c.headers, c.text);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const std::string* type = platform::findHeader(answer.headers, "Content-Type");
    EXPECT_EQ(type ? *type : "", "audio/mpeg");
    // A new name for each case keeps the earlier files from being overwritten.
    const auto file = dir.file("speech" + std::to_string(++count) + ".mp3");
    std::ofstream(file, std::ios::binary) << answer.body;
    const auto probe = velmora::testing::probeAudio(file);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->codec, "mp3");
    // The rate reveals which engine spoke, since the answer itself does not name it.
    EXPECT_EQ(probe->sampleRate, c.sampleRate);
    EXPECT_GT(probe->durationSeconds, 2.0);
    const double pitch = medianPitch(decodedSamples(file), probe->sampleRate);
    if (c.female) {
      EXPECT_GT(pitch, 135.0);
    } else {
      // Without any voiced frame the pitch is 0, which would pass the upper limit alone; this
      // lower one catches it.
      EXPECT_GT(pitch, 70.0);
      EXPECT_LT(pitch, 135.0);
    }
  }
}

}  // namespace
}  // namespace velmora::gateway
