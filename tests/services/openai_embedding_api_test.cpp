/*
 * Tests the embedding client against a local recording server, using a real curl HTTP client. A
 * test queues an answer, sends a request through the fixture's helper, which blocks until the
 * completion has run, and then inspects the result, the log and what the server received. The
 * answer has to be queued before the request goes out. Malformed addresses bypass the helper,
 * because they complete within the call itself. The cases cover the request's form, the decoded
 * record, odd answers, invalid addresses and a server that is gone.
 */
#include "services/openai_embedding_api.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/recording_server.h"

namespace velmora::services {
namespace {

using testing::RecordingServer;

// A valid answer with three values, one of them in exponent form. Its model name differs from the
// one requested, and the client must accept that.
constexpr const char* kAnswer = R"({"object":"list","data":[{"object":"embedding","index":0,
  "embedding":[0.25,-0.5,1e-3]}],"model":"text-embedding-ada-002-v2","usage":{"prompt_tokens":5,"total_tokens":5}})";

// The server, HTTP client, log and clock are made anew for each test, as gtest builds a fresh
// fixture every time. Within one test they are shared by all requests, so tests with a loop clear
// the log on each pass.
class EmbeddingClientTest : public ::testing::Test {
 protected:
  // Runs one request and waits for its completion; also notes the thread the
  // completion ran on.
  EmbeddingResult request(const std::string& url, const std::string& text, std::optional<std::string> key,
                          float importance = 0.105f) {
    OpenAIEmbeddingAPI client(*http, log, clock, url);
    std::promise<EmbeddingResult> done;
    client.requestEmbedding(text, std::move(key), importance, [&](EmbeddingResult result) {
      // Noted before the promise is set: the waiting thread reads this field after future.get(),
      // which guarantees that it sees the write.
      completionThread = std::this_thread::get_id();
      done.set_value(std::move(result));
    });
    // Taking the future after the request was started is fine, because the promise keeps a value
    // that was set earlier.
    auto future = done.get_future();
    // A completion that never comes turns into a test failure and an error result instead of a
    // hang.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no completion";
      return platform::Error::own("no completion");
    }
    return future.get();
  }

  RecordingServer server;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();
  platform::CapturingLog log;
  // The clock stands still unless moved, so createdAt can be compared for equality.
  platform::ManualClock clock{platform::TimePoint(std::chrono::seconds(1704467445))};
  std::thread::id completionThread;
};

TEST_F(EmbeddingClientTest, SendsTheTextWithTheServiceHeaderAndTheOwnKeyOnlyWhenGiven) {
  const std::string key = "sk-" + std::string(48, 'a');
  // The first pass has no key and the second has one; both go to the same server.
  for (const std::optional<std::string>& own : {std::optional<std::string>(), std::optional<std::string>(key)}) {
    server.enqueue({200, {}, kAnswer});
    log.clear();
    auto result = request(server.url(), "  hello there \n", own);
    ASSERT_TRUE(result.ok()) << result.error().description;

    const auto sent = server.lastRequest();
    EXPECT_EQ(sent.method, "POST");
    const auto body = nlohmann::json::parse(sent.body);
    // Comparing the whole body proves that no further fields are sent and that the spaces and the
    // newline around the text are kept.
    EXPECT_EQ(body, (nlohmann::json{{"model", "text-embedding-ada-002"}, {"input", "  hello there \n"}}));
    ASSERT_NE(platform::findHeader(sent.headers, "Content-Type"), nullptr);
    EXPECT_EQ(*platform::findHeader(sent.headers, "Content-Type"), "application/json");
    ASSERT_NE(platform::findHeader(sent.headers, "X-API-Service"), nullptr);
    EXPECT_EQ(*platform::findHeader(sent.headers, "X-API-Service"), "openai-embedding");
    const std::string* sentKey = platform::findHeader(sent.headers, "X-API-Key");
    if (own) {
      ASSERT_NE(sentKey, nullptr);
      EXPECT_EQ(*sentKey, key);
      // The full log is compared, so using an own key writes exactly this line and the key itself
      // does not show up in it.
      EXPECT_EQ(log.lines(), std::vector<std::string>{">>>>Embedding....using my own api key<<<<<<"});
    } else {
      EXPECT_EQ(sentKey, nullptr);
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST_F(EmbeddingClientTest, ASuccessCarriesTheVectorAndARecordOfTheInput) {
  server.enqueue({200, {}, kAnswer});
  auto result = request(server.url(), " keep my spaces ", std::nullopt, 0.105f);
  ASSERT_TRUE(result.ok()) << result.error().description;
  // Exact comparison works for the floats, since the literals and the decoded numbers round to the
  // same float values.
  const std::vector<float> expected = {0.25f, -0.5f, 1e-3f};
  EXPECT_EQ(result.value().vector, expected);
  EXPECT_EQ(result.value().record.context, " keep my spaces ");
  EXPECT_EQ(result.value().record.embedding, expected);
  EXPECT_EQ(result.value().record.importance, 0.105f);
  EXPECT_EQ(result.value().record.createdAt, clock.now());
  // The helper blocks the test's thread while it waits, so the completion has to come from another
  // one.
  EXPECT_NE(completionThread, std::this_thread::get_id()) << "completes on the HTTP client's thread";
}

TEST_F(EmbeddingClientTest, AnswersAreDecodedWhateverTheStatus) {
  // A set vectorSize means success. Otherwise the domain tells the kind of error: "JSON" for an
  // answer that could not be decoded, empty for the client's own errors, whose description is
  // fixed.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::optional<std::size_t> vectorSize;  // success with this many values
    std::string domain;                     // otherwise the error's domain ...
    std::string description;                // ... and description, when fixed
  } cases[] = {
      {"server error with a JSON error body", 500, R"({"error":{"message":"upstream failed","type":"server_error"}})",
       std::nullopt, "JSON", ""},
      {"no data items", 200, R"({"object":"list","data":[],"model":"m","usage":{"prompt_tokens":1,"total_tokens":1}})",
       std::nullopt, "", "Failed to parse JSON"},
      {"an empty vector", 200,
       R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[]}],"model":"m","usage":{"prompt_tokens":1,"total_tokens":1}})",
       0u, "", ""},
      {"without usage", 200, R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[1]}],"model":"m"})",
       std::nullopt, "JSON", ""},
      {"a valid answer with status 500", 500, kAnswer, 3u, "", ""},
      {"no body", 200, "", std::nullopt, "", "No data"},
  };
  for (const auto& c : cases) {
    server.enqueue({c.status, {}, c.body});
    log.clear();
    auto result = request(server.url(), "text", std::nullopt);
    // Tests whether a size is given, not whether it is nonzero: the empty vector has 0u here and
    // counts as a success.
    if (c.vectorSize) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().description;
      EXPECT_EQ(result.value().vector.size(), *c.vectorSize) << c.name;
      continue;
    }
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().domain, c.domain) << c.name;
    // The client's own errors carry code -1 and write no decoding line. An answer with an empty
    // data list belongs here: it decodes, but holds no embedding to return.
    if (c.domain.empty()) {
      EXPECT_EQ(result.error().code, -1) << c.name;
      EXPECT_EQ(result.error().description, c.description) << c.name;
      EXPECT_FALSE(log.containsPrefix("Error during JSON decoding: ")) << c.name;
    } else {
      // The wording of a decoding error is left open; it only has to be the same in the log and in
      // the result.
      EXPECT_TRUE(log.contains("Error during JSON decoding: " + result.error().description)) << c.name;
    }
  }
}

TEST_F(EmbeddingClientTest, AGatewayAddressThatIsNoURLFailsBeforeSending) {
  // Covers an empty string, plain text, a scheme other than HTTP, a missing host and a space in
  // the host.
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/", "http://", "http://bad host/"}) {
    OpenAIEmbeddingAPI client(*http, log, clock, url);
    std::optional<EmbeddingResult> result;
    // The completion runs inside the call, so a plain local can take the result and is read right
    // after without waiting.
    client.requestEmbedding("text", std::nullopt, 0, [&](EmbeddingResult r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(result.has_value()) << url << ": completes before the call returns";
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().description, "Invalid URL");
    EXPECT_EQ(result->error().code, -1);
  }
  // The fixture's server runs but is never addressed here, so its count must stay at zero.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(EmbeddingClientTest, TransportErrorsArePassedOn) {
  std::string closedUrl;
  {
    // The inner block ends the server's life while its address is kept, so the request goes to a
    // port where that server no longer listens.
    RecordingServer gone;
    closedUrl = gone.url();
  }
  auto result = request(closedUrl, "text", std::nullopt);
  ASSERT_FALSE(result.ok());
  // An empty domain marks the client's own errors, so a filled one shows that the HTTP client's
  // error came through.
  EXPECT_FALSE(result.error().domain.empty()) << "not one of the client's own errors: " << result.error().description;
}

}  // namespace
}  // namespace velmora::services
