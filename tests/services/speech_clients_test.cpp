/*
 * Tests the three speech clients one level below the speaker, each against a recording server with
 * a CompletionProbe catching the result. The high-quality client stores its audio in the caches
 * folder, completes off the main queue and retries failures. The neural and general clients store
 * in the tmp folder, deliver success through the main queue and report a bad status directly from
 * another thread. Because of that difference, a test must run the queue before it can see a
 * success from those two, but not before it sees a failure.
 */
#include <gtest/gtest.h>

#include "services/azure_text_to_speech_api.h"
#include "services/elevenlabs_text2speech_api.h"
#include "services/openai_text_to_speech_api.h"
#include "services/speech_errors.h"
#include "speech_fixture.h"

namespace velmora::services {
namespace {

using platform::HttpHeaders;
using velmora::testing::ServerResponse;

// The explicit length of 16 is needed because the literal contains NUL bytes; the constructor
// without a length would stop after the first four bytes. Comparing files with it also shows that
// binary audio is stored unchanged.
const std::string kMp3("ID3\x03\0\0\xff\xfb\x90\x64 bytes", 16);

using SpeechClientsTest = SpeechFixture;

TEST_F(SpeechClientsTest, HighQualityRequestCarriesItsHeadersAndStoresTheAnswerInCaches) {
  // This client accepts 201 as success, not just 200.
  server_.enqueue(ServerResponse{201, {}, kMp3});
  ElevenLabsText2SpeechAPI client(server_.url(), platform_, platform::makeCurlHttpClient());
  CompletionProbe probe(queue_);
  client.synthesizeSpeech("pSfivq1mIHnYTVwluxnz", "H\xC3\xA9llo \"you\"", "TraditionChinese", 0.5f, 0.0f,
                          probe.completion());

  const auto result = probe.wait();
  ASSERT_TRUE(result && result->ok()) << (result ? result->error().description : "no completion");
  // The probe was filled without anyone running the queue, so a caller that touches the screen has
  // to switch threads itself.
  EXPECT_FALSE(probe.onMainQueue());
  EXPECT_EQ(result->value().parent_path(), paths_.caches());
  EXPECT_EQ(contentOf(result->value()), kMp3);

  const auto request = server_.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/");
  // The body is the plain text, with its quotes and UTF-8 bytes as given, not a JSON encoding of
  // it.
  EXPECT_EQ(request.body, "H\xC3\xA9llo \"you\"");
  // Whole numbers keep their decimal: 0.0f is sent as "0.0" and not as "0".
  const HttpHeaders expected = {{"Content-Type", "application/json"},
                                {"X-API-Service", "elevenlabs-text2speech"},
                                {"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"},
                                {"X-Language", "TraditionChinese"},
                                {"X-Stability", "0.5"},
                                {"X-Similarity-Boost", "0.0"}};
  for (const auto& [name, value] : expected) {
    const std::string* sent = platform::findHeader(request.headers, name);
    ASSERT_NE(sent, nullptr) << name;
    EXPECT_EQ(*sent, value) << name;
  }
}

// One first attempt plus at most three retries gives four requests. With two failures the third
// request succeeds, so two retry lines are logged, with 2 and 1 attempts remaining. The line is
// logged before a retry, so the last one reads 0 and the fourth failure adds none.
TEST_F(SpeechClientsTest, HighQualityRetriesThreeTimesAtMost) {
  struct Case {
    int failuresBeforeSuccess;  // 4: never succeeds
    std::size_t expectedRequests;
    std::vector<std::string> expectedLines;
  };
  const Case cases[] = {
      {4, 4,
       {"Error occurred, retrying... Remaining attempts: 2", "Error occurred, retrying... Remaining attempts: 1",
        "Error occurred, retrying... Remaining attempts: 0"}},
      {2, 3, {"Error occurred, retrying... Remaining attempts: 2", "Error occurred, retrying... Remaining attempts: 1"}},
  };
  for (const auto& c : cases) {
    // A server for each case starts the request count at zero. It also discards the success reply
    // queued below, which the first case never reaches after its four failures.
    velmora::testing::RecordingServer server;
    for (int i = 0; i < c.failuresBeforeSuccess; ++i) server.enqueue(ServerResponse{500, {}, "busy"});
    server.enqueue(ServerResponse{200, {}, kMp3});
    log_.clear();
    {
      ElevenLabsText2SpeechAPI client(server.url(), platform_, platform::makeCurlHttpClient());
      CompletionProbe probe(queue_);
      client.synthesizeSpeech("voice", "hi", "English", 0.0f, 0.0f, probe.completion());
      const auto result = probe.wait();
      ASSERT_TRUE(result.has_value());
      if (c.failuresBeforeSuccess > 3) {
        ASSERT_FALSE(result->ok());
        // After the last retry the caller gets the client's own error for a bad status.
        EXPECT_TRUE(isSpeechError(result->error(), APIError::invalidResponse));
      } else {
        ASSERT_TRUE(result->ok());
        EXPECT_EQ(contentOf(result->value()), kMp3);
      }
      // Failed attempts that are retried must not reach the caller: one call, one completion.
      EXPECT_EQ(probe.calls(), 1);
    }
    EXPECT_EQ(server.requestCount(), c.expectedRequests);
    EXPECT_EQ(log_.lines(), c.expectedLines);
  }
}

TEST_F(SpeechClientsTest, HighQualityRequestInFlightWhenTheClientGoesAwayFailsWithoutRetrying) {
  // The answer is held back for 30 seconds, longer than the 10 seconds the probe waits, so the
  // completion has to come from the client going away and not from the 500.
  server_.setHandler([](const platform::ServerRequest&) { return ServerResponse{500, {}, ""}; },
                     std::chrono::seconds(30));
  // Declared outside the block because its completion captures the probe by pointer and runs when
  // the client is already being destroyed.
  CompletionProbe probe(queue_);
  {
    ElevenLabsText2SpeechAPI client(server_.url(), platform_, platform::makeCurlHttpClient());
    client.synthesizeSpeech("voice", "hi", "English", 0.0f, 0.0f, probe.completion());
    // Makes sure the request is really in flight. Without this wait the client could be gone
    // before anything was sent, and the count of one below would not hold.
    ASSERT_TRUE(server_.waitForRequests(1));
  }
  const auto result = probe.wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok());
  EXPECT_EQ(probe.calls(), 1);
  EXPECT_EQ(server_.requestCount(), 1u);
  // An empty log shows that no retry was announced, even though a failure normally leads to one.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SpeechClientsTest, NeuralAndGeneralRequestsCarryTheirHeadersAndStoreInTmp) {
  AzureTextToSpeechAPI azure(server_.url(), platform_);
  OpenAITextToSpeechAPI openAI(server_.url(), platform_);
  struct Case {
    const char* name;
    // Hides the different argument orders: the neural client takes voice, text and style, the
    // general one model, voice and text.
    std::function<void(SpeechCompletion)> send;
    HttpHeaders expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"neural",
       [&](SpeechCompletion done) { azure.synthesizeSpeech("th-TH-AcharaNeural", "sawasdee", "chat", std::move(done)); },
       {{"X-API-Service", "azure-text2speech"},
        {"X-Voice-ID", "th-TH-AcharaNeural"},
        {"X-Region", "eastus"},
        {"X-Express-Style", "chat"}},
       {"Content-Type"}},
      {"general", [&](SpeechCompletion done) { openAI.synthesizeSpeech("tts-1-hd", "echo", "sawasdee", std::move(done)); },
       {{"X-API-Service", "openai-tts"}, {"X-Model", "tts-1-hd"}, {"X-Voice", "echo"}},
       {"Content-Type"}},
  };
  for (const auto& c : cases) {
    server_.enqueue(ServerResponse{200, {}, kMp3});
    CompletionProbe probe(queue_);
    c.send(probe.completion());
    // Success is delivered on the main queue only.
    ASSERT_TRUE(queue_.waitForTask(std::chrono::seconds(10))) << c.name;
    // The finished request is waiting as a queue task, so the probe must still be untouched until
    // runPending.
    EXPECT_EQ(probe.calls(), 0) << c.name;
    queue_.runPending();
    const auto result = probe.wait();
    ASSERT_TRUE(result && result->ok()) << c.name;
    EXPECT_TRUE(probe.onMainQueue()) << c.name;
    EXPECT_EQ(result->value().parent_path(), paths_.tmp()) << c.name;
    EXPECT_EQ(contentOf(result->value()), kMp3) << c.name;

    const auto request = server_.lastRequest();
    EXPECT_EQ(request.body, "sawasdee") << c.name;
    for (const auto& [name, value] : c.expected) {
      const std::string* sent = platform::findHeader(request.headers, name);
      ASSERT_NE(sent, nullptr) << c.name << " " << name;
      EXPECT_EQ(*sent, value) << c.name << " " << name;
    }
    // curl adds a Content-Type to a POST by default, so these clients have to suppress it for the
    // header to be missing.
    for (const auto& name : c.absent) EXPECT_EQ(platform::findHeader(request.headers, name), nullptr) << c.name;
  }
}

TEST_F(SpeechClientsTest, StatusFailuresArriveOnTheHttpThreadWithTheirClientsError) {
  AzureTextToSpeechAPI azure(server_.url(), platform_);
  OpenAITextToSpeechAPI openAI(server_.url(), platform_);
  server_.enqueue(ServerResponse{404, {}, "no"});
  CompletionProbe azureProbe(queue_);
  azure.synthesizeSpeech("en-US-JennyNeural", "hi", "chat", azureProbe.completion());
  // wait succeeds although the queue is never run in this test, which shows that failures do not
  // pass through it.
  auto result = azureProbe.wait();
  ASSERT_TRUE(result && !result->ok());
  EXPECT_TRUE(isSpeechError(result->error(), AzureAPIError::invalidResponse));
  EXPECT_FALSE(azureProbe.onMainQueue());

  // A redirect status counts as a failure just like the 404 above.
  server_.enqueue(ServerResponse{302, {}, ""});
  CompletionProbe openAIProbe(queue_);
  openAI.synthesizeSpeech("tts-1", "nova", "hi", openAIProbe.completion());
  result = openAIProbe.wait();
  ASSERT_TRUE(result && !result->ok());
  EXPECT_TRUE(isSpeechError(result->error(), OpenAIAPITextToSpeechError::invalidResponse));
  // Neither failure left a task behind that would complete a second time later.
  EXPECT_EQ(queue_.pendingCount(), 0u);
}

// Addresses without a scheme and header values with line breaks are refused before any connection
// is made. The completions run inside the calls, so a plain vector without a lock can collect them
// in call order.
TEST_F(SpeechClientsTest, RequestsThatCannotBeFormedFailAtOnceAndSendNothing) {
  ElevenLabsText2SpeechAPI badAddress("speech.example.com", platform_, platform::makeCurlHttpClient());
  ElevenLabsText2SpeechAPI elevenLabs(server_.url(), platform_, platform::makeCurlHttpClient());
  AzureTextToSpeechAPI azure("not an address", platform_);
  AzureTextToSpeechAPI azureOk(server_.url(), platform_);
  OpenAITextToSpeechAPI openAI(server_.url(), platform_);

  std::vector<platform::Error> errors;
  // A success would add an empty error, which keeps the positions aligned with the calls and then
  // fails its check below.
  auto collect = [&](SpeechResult result) { errors.push_back(result.ok() ? platform::Error{} : result.error()); };
  badAddress.synthesizeSpeech("voice", "hi", "English", 0, 0, collect);
  elevenLabs.synthesizeSpeech("voice\r\nX-Injected: 1", "hi", "English", 0, 0, collect);
  azure.synthesizeSpeech("en-US-JennyNeural", "hi", "chat", collect);
  azureOk.synthesizeSpeech("en-US-JennyNeural\n", "hi", "chat", collect);
  openAI.synthesizeSpeech("tts-1", "nova\r", "hi", collect);

  // Checked straight after the calls with no waiting, so all five must already have completed. It
  // also guards the indexing that follows.
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_TRUE(isSpeechError(errors[0], APIError::invalidURL));
  EXPECT_TRUE(isSpeechError(errors[1], APIError::invalidParameters));
  EXPECT_TRUE(isSpeechError(errors[2], AzureAPIError::invalidURL));
  EXPECT_TRUE(isSpeechError(errors[3], AzureAPIError::invalidParameters));
  // The general client reports a line break in the voice as invalidURL, while the other two use
  // invalidParameters for the same input.
  EXPECT_TRUE(isSpeechError(errors[4], OpenAIAPITextToSpeechError::invalidURL));
  EXPECT_EQ(server_.requestCount(), 0u);
}

}  // namespace
}  // namespace velmora::services
