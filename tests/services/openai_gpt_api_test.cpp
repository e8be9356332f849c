/*
 * Drives the chat client through a real curl HTTP client against test servers, and checks both the
 * request that goes out and the text that comes back. The fixture owns the server, log, main queue
 * and client; its helpers send a call and run the queue, since answers from the network arrive as
 * tasks on it. A failure reaches the caller as empty text plus a console line, whereas an NSFW
 * refusal is a text of its own with no line. Streamed calls add pieces that arrive before the
 * completion. Tables of cases share one log, which is cleared before each case.
 */
#include "services/openai_gpt_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "services/gpt_response.h"
#include "support/recording_server.h"
#include "support/streaming_peer.h"

namespace velmora::services {
namespace {

using nlohmann::json;
using platform::ServerResponse;

const std::string kOwnKey = "sk-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP012345";

// The smallest whole answer the client accepts. The role and finish_reason are needed: the mapping
// test below shows that a choice lacking either is an error. The extra braces make choices an
// array holding one object.
std::string answerBody(const std::string& content) {
  return json{{"id", "x"},
              {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                            {"finish_reason", "stop"}}}}}
      .dump();
}

struct Answer {
  // Tells a completion with empty text, which means failure, from one that has not run.
  bool called = false;
  std::string text;
  // Taken inside the completion, because it says where that ran and not where the result is read.
  bool onMainQueue = false;
};

// A streamed answer: its pieces in order, and the completion's text.
struct StreamedAnswer {
  std::vector<std::string> pieces;
  // Starts true and is and-ed with every piece, so a single piece off the main queue turns it
  // false for good. With no pieces it stays true.
  bool piecesOnMainQueue = true;
  Answer answer;
};

// One server-sent event: a data line closed by a blank line. Without the second newline the event
// would not be finished.
std::string chunkEvent(const std::string& content) {
  return "data: " + json{{"object", "chat.completion.chunk"},
                         {"choices", {{{"index", 0}, {"delta", {{"content", content}}}, {"finish_reason", nullptr}}}}}
                        .dump() +
         "\n\n";
}

// The end mark of a stream. One that stops without it counts as failed, even when its pieces were
// fine.
const std::string kDone = "data: [DONE]\n\n";

// The arguments of one request. An optional left at nullopt is passed on as such, and its key then
// stays out of the body.
struct Call {
  Call(std::string prompt_, std::string model_, std::optional<std::string> apiKey_ = std::nullopt,
       std::optional<double> temperature_ = std::nullopt, std::optional<bool> allowNSFW_ = std::nullopt,
       std::optional<LLMModel> nsfwMode_ = std::nullopt)
      : prompt(std::move(prompt_)), model(std::move(model_)), apiKey(std::move(apiKey_)),
        temperature(temperature_), allowNSFW(allowNSFW_), nsfwMode(nsfwMode_) {}
  std::string prompt;
  std::string model;
  std::optional<std::string> apiKey;
  std::optional<double> temperature;
  std::optional<bool> allowNSFW;
  std::optional<LLMModel> nsfwMode;
};

class ChatClientTest : public ::testing::Test {
 protected:
  // Sends `call` and, unless the completion ran inside the call, runs the
  // main queue until it has.
  Answer send(OpenAIGPTAPI& target, const Call& call) {
    // Shared with the completion, so that one arriving after this method gave up waiting still
    // writes to live memory.
    auto answer = std::make_shared<Answer>();
    target.requestChatCompletion(call.prompt, call.model, call.apiKey, call.temperature, call.allowNSFW, call.nsfwMode,
                                 [this, answer](std::string text) {
                                   *answer = {true, std::move(text), queue.isCurrent()};
                                 });
    while (!answer->called && queue.waitForTask(std::chrono::seconds(20))) queue.runPending();
    // When the wait gives up, the answer comes back with called still false. Its text is then
    // empty just as after a failure, so tests of failures need called or onMainQueue too.
    return *answer;
  }
  Answer send(const Call& call) { return send(client, call); }

  // Sends `call` streamed; `onPiece` runs after each piece is recorded.
  std::shared_ptr<StreamedAnswer> sendStreamed(const Call& call, std::function<void()> onPiece = [] {}) {
    // Returned before it is filled: both callbacks keep a share in it, and the caller runs the
    // queue with runUntilAnswered.
    auto streamed = std::make_shared<StreamedAnswer>();
    client.requestStreamedChatCompletion(
        call.prompt, call.model, call.apiKey, call.temperature, call.allowNSFW, call.nsfwMode,
        [this, streamed, onPiece](std::string piece) {
          // Order is part of the contract: the completion comes last, after the final piece.
          EXPECT_FALSE(streamed->answer.called) << "a piece after the completion";
          streamed->pieces.push_back(std::move(piece));
          streamed->piecesOnMainQueue = streamed->piecesOnMainQueue && queue.isCurrent();
          onPiece();
        },
        [this, streamed](std::string text) { streamed->answer = {true, std::move(text), queue.isCurrent()}; });
    return streamed;
  }
  // Takes a reference, not a copy, because the callbacks change this very object while the queue
  // runs.
  void runUntilAnswered(const StreamedAnswer& streamed) {
    while (!streamed.answer.called && queue.waitForTask(std::chrono::seconds(20))) queue.runPending();
  }

  json lastBody() { return json::parse(server.lastRequest().body); }
  std::string lastHeader(std::string_view name) {
    // Kept in a local because findHeader returns a pointer into these headers; a temporary would
    // be gone before the value is copied.
    auto request = server.lastRequest();
    const std::string* value = platform::findHeader(request.headers, name);
    // The marker lets a test require that a header is missing with the same comparison it uses for
    // a value.
    return value ? *value : "<absent>";
  }

  testing::RecordingServer server;
  platform::CapturingLog log;
  platform::ManualQueue queue;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();
  // Last on purpose: it is built from the server's URL and uses the HTTP client, queue and log, so
  // these must be constructed before it and destroyed after it.
  OpenAIGPTAPI client{server.url(), *http, queue, log};
};

// The service header follows the model actually sent, not the one asked for. With an own key
// mixtral-8x7b-instruct becomes gpt-3.5-turbo, and so goes to openai-gpt; without a key it keeps
// both its name and its own service.
TEST_F(ChatClientTest, RoutesByEffectiveModelAndForcesTheCheapModelForOwnKeys) {
  struct Case {
    std::string model;
    std::optional<std::string> key;
    std::string sentModel;
    std::string service;
  } cases[] = {
      {"gpt-4", kOwnKey, "gpt-3.5-turbo", "openai-gpt"},
      {"gpt-4", std::nullopt, "gpt-4", "openai-gpt"},
      {"gpt-3.5-turbo", std::nullopt, "gpt-3.5-turbo", "openai-gpt"},
      {"mixtral-8x7b-instruct", std::nullopt, "mixtral-8x7b-instruct", "mixtral-8x7b-instruct"},
      {"mixtral-8x7b-instruct", kOwnKey, "gpt-3.5-turbo", "openai-gpt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + (c.key ? " with own key" : ""));
    log.clear();
    server.enqueue({200, {}, answerBody("Hi there")});
    Answer answer = send({"Say hi", c.model, c.key});
    EXPECT_EQ(answer.text, "Hi there");
    EXPECT_TRUE(answer.onMainQueue);
    auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(lastHeader("Content-Type"), "application/json");
    EXPECT_EQ(lastHeader("X-API-Service"), c.service);
    EXPECT_EQ(lastHeader("X-API-Key"), c.key.value_or("<absent>"));
    // Compares two booleans, so the line must appear with an own key and must be absent without
    // one.
    EXPECT_EQ(log.contains(">>>>GPT....using my own api key<<<<<<"), c.key.has_value());
    json body = lastBody();
    EXPECT_EQ(body["model"], c.sentModel);
    EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"Say hi"}])"));
  }
}

TEST_F(ChatClientTest, SendsOptionalKeysOnlyWhenGiven) {
  // Zero and false are values that were given, not missing ones: a client that tested them for
  // truth would drop both from the body.
  Call all{"p", "gpt-4", std::nullopt, 0.0, false, LLMModel::capybara};
  server.enqueue({200, {}, answerBody("a")});
  ASSERT_EQ(send(all).text, "a");
  EXPECT_EQ(lastBody(), json::parse(R"({"model":"gpt-4","messages":[{"role":"user","content":"p"}],
                                        "temperature":0.0,"allowNSFW":false,"NSFWMode":"capybara"})"));

  Call none{"p", "gpt-4"};
  server.enqueue({200, {}, answerBody("b")});
  ASSERT_EQ(send(none).text, "b");
  // The whole body is compared, so a key sent as null would fail here as well as one with a value.
  EXPECT_EQ(lastBody(), json::parse(R"({"model":"gpt-4","messages":[{"role":"user","content":"p"}]})"));
}

// These calls are refused before any network work, for the model name or because the request
// cannot be built. Model names must match exactly, so GPT-4 is unknown although gpt-4 is not.
TEST_F(ChatClientTest, EarlyFailuresCompleteInsideTheCallAndSendNothing) {
  struct Case {
    const char* label;
    Call call;
    std::string line;  // the console line, or its prefix when it ends in ": "
  } cases[] = {
      {"empty model", {"p", ""}, "Unknown model: "},
      {"upper-case model", {"p", "GPT-4"}, "Unknown model: GPT-4"},
      {"newer model", {"p", "gpt-4o"}, "Unknown model: gpt-4o"},
      {"control characters in the key", {"p", "gpt-4", "sk-1\r\nX-Injected: yes"}, "Error: "},
      {"prompt that is not UTF-8", {"caf\xe9", "gpt-4"}, "Error: "},
      {"temperature JSON cannot carry", {"p", "gpt-4", std::nullopt, std::numeric_limits<double>::quiet_NaN()},
       "Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    auto answer = std::make_shared<Answer>();
    // Calls the client directly, since send() would run the queue and hide a completion that came
    // late.
    client.requestChatCompletion(c.call.prompt, c.call.model, c.call.apiKey, c.call.temperature, c.call.allowNSFW,
                                 c.call.nsfwMode, [answer](std::string text) { *answer = {true, text, false}; });
    EXPECT_TRUE(answer->called);
    EXPECT_EQ(answer->text, "");
    // A call with an own key logs a line about that before its error, hence two lines for the case
    // with control characters and one for the others.
    ASSERT_EQ(log.lines().size(), c.call.apiKey ? 2u : 1u);
    EXPECT_TRUE(c.line.ends_with(": ") ? log.containsPrefix(c.line) : log.contains(c.line)) << log.lines().back();
  }
  // Together with the completions above this shows that nothing was posted for later.
  EXPECT_EQ(queue.pendingCount(), 0u);
  // A good request afterwards is the first one the server sees.
  server.enqueue({200, {}, answerBody("ok")});
  // A count of one after this request proves that none of the refused calls reached the server.
  EXPECT_EQ(send({"p", "gpt-4"}).text, "ok");
  EXPECT_EQ(server.requestCount(), 1u);
}

// Of the statuses tried, only 200 is read as an answer and only 418 as a refusal, whose body is
// not parsed; 201 fails even with a valid body. The choices are checked as a whole: a null
// finish_reason in the second spoils the answer, although only the first one's text is used.
TEST_F(ChatClientTest, MapsStatusAndBodyToTextOrFailure) {
  // An empty, a null and a missing choices key all end in this one message.
  const std::string missingChoices = "Error: choices key not found in the response.";
  struct Case {
    const char* label;
    ServerResponse response;
    std::string text;
    std::string line;  // "" for none; a line ending in ": " is a prefix
  } cases[] = {
      {"refused as NSFW", {418, {}, "not json"}, std::string(kNSFWRefusalText), ""},
      {"201 with a valid body", {201, {}, answerBody("no")}, "", "Error: "},
      {"server error", {500, {}, answerBody("no")}, "", "Error: "},
      {"empty choices", {200, {}, R"({"choices":[]})"}, "", missingChoices},
      {"no choices", {200, {}, R"({"id":"x"})"}, "", missingChoices},
      {"null choices", {200, {}, R"({"choices":null})"}, "", missingChoices},
      {"two choices: the first, whatever its index",
       {200, {}, R"({"choices":[
          {"index":1,"message":{"role":"assistant","content":"first"},"finish_reason":"stop"},
          {"index":0,"message":{"role":"assistant","content":"second"},"finish_reason":"length"}]})"},
       "first", ""},
      {"choice without finish_reason",
       {200, {}, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"x"}}]})"}, "", "Error: "},
      {"second choice with null finish_reason",
       {200, {}, R"({"choices":[
          {"index":0,"message":{"role":"assistant","content":"x"},"finish_reason":"stop"},
          {"index":1,"message":{"role":"assistant","content":"y"},"finish_reason":null}]})"},
       "", "Error: "},
      {"message without role",
       {200, {}, R"({"choices":[{"index":0,"message":{"content":"x"},"finish_reason":"stop"}]})"}, "", "Error: "},
      {"body that is not JSON", {200, {}, "<html>"}, "", "Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    server.enqueue(c.response);
    Answer answer = send({"p", "gpt-4"});
    EXPECT_EQ(answer.text, c.text);
    // Unlike the early failures, an outcome that needed the server must arrive through the queue,
    // errors included.
    EXPECT_TRUE(answer.onMainQueue);
    if (c.line.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      // Guards lines()[0] in the message below and rules out a second report of the same failure.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(c.line.ends_with(": ") ? log.containsPrefix(c.line) : log.contains(c.line)) << log.lines()[0];
    }
  }
}

// The completion must run even when no connection can be made; otherwise the caller would wait for
// ever.
TEST_F(ChatClientTest, TransportFailureCompletesWithEmptyText) {
  std::string closedURL;
  {
    // Lives only in this block: its URL is kept while the server itself is destroyed, so nothing
    // should answer there.
    testing::RecordingServer gone;
    closedURL = gone.url();
  }
  OpenAIGPTAPI unreachable{closedURL, *http, queue, log};
  Answer answer = send(unreachable, {"p", "gpt-4"});
  // Needed besides the text, which would also be empty if the completion had never run.
  EXPECT_TRUE(answer.called);
  EXPECT_EQ(answer.text, "");
  EXPECT_TRUE(log.containsPrefix("Error: "));
}

// A client may be destroyed while its request is on the way: the answer still arrives. The second
// half uses the fixture's client to show that a finished request no longer counts as in flight.
TEST_F(ChatClientTest, RequestOutlivesTheClientAndReleasesItsHandle) {
  server.enqueue({200, {}, answerBody("still here")});
  auto answer = std::make_shared<Answer>();
  {
    OpenAIGPTAPI shortLived{server.url(), *http, queue, log};
    shortLived.requestChatCompletion("p", "gpt-4", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     [answer](std::string text) { *answer = {true, text, false}; });
    // Certain to be 1, because the completion needs the queue and nobody has run it yet.
    EXPECT_EQ(shortLived.inFlightCount(), 1u);
  }
  while (!answer->called && queue.waitForTask(std::chrono::seconds(20))) queue.runPending();
  EXPECT_EQ(answer->text, "still here");

  server.enqueue({200, {}, answerBody("done")});
  ASSERT_EQ(send({"p", "gpt-4"}).text, "done");
  EXPECT_EQ(client.inFlightCount(), 0u);
}

TEST_F(ChatClientTest, StreamedPiecesReachTheMainQueueWhileTheAnswerIsStillComing) {
  // The peer writes each next chunk only once the previous piece has reached
  // the main queue: the pieces cannot have waited for the end.
  testing::StreamingPeer peer(
      {"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
       {testing::chunkOf(chunkEvent("(smiles) Hel")), testing::chunkOf(chunkEvent("lo")),
        testing::chunkOf(chunkEvent(" there.")) + testing::chunkOf(kDone) + testing::chunkOf("")}});
  // A client of its own, aimed at the peer; sendStreamed would use the fixture's client and the
  // other server.
  OpenAIGPTAPI streaming{peer.url() + "/", *http, queue, log};
  auto streamed = std::make_shared<StreamedAnswer>();
  streaming.requestStreamedChatCompletion(
      "p", "gpt-4", std::nullopt, 0.5, true, LLMModel::mistral,
      [&peer, streamed](std::string piece) {
        streamed->pieces.push_back(std::move(piece));
        // Releases the peer's next chunk. If pieces were held back until the end, the peer would
        // wait for this and the stream would stall.
        peer.allow();
      },
      [this, streamed](std::string text) { streamed->answer = {true, std::move(text), queue.isCurrent()}; });
  runUntilAnswered(*streamed);

  // The peer had each release it waited for, so the pieces did arrive one by one.
  EXPECT_EQ(peer.waitsInVain(), 0u);
  EXPECT_EQ(streamed->pieces, (std::vector<std::string>{"(smiles) Hel", "lo", " there."}));
  // The completion gets the pieces joined as they came, with the stage direction still in.
  EXPECT_EQ(streamed->answer.text, "(smiles) Hello there.");
  EXPECT_TRUE(streamed->answer.onMainQueue);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The peer keeps the raw request, so the body starts after the first blank line; 4 is the length
  // of that separator.
  const json body = json::parse(requests[0].substr(requests[0].find("\r\n\r\n") + 4));
  // Same keys as an unstreamed request with all options, plus stream.
  EXPECT_EQ(body, (json{{"model", "gpt-4"},
                        {"messages", {{{"role", "user"}, {"content", "p"}}}},
                        {"temperature", 0.5},
                        {"allowNSFW", true},
                        {"NSFWMode", "mistral"},
                        {"stream", true}}));
}

// The completion decides, not the pieces: after "Hi" and a broken stream the text is empty,
// although "Hi" was already handed out. An answer that came whole is passed on as a single piece,
// and a refusal at once is both piece and text. A refusal midway adds no piece but replaces the
// text.
TEST_F(ChatClientTest, StreamedAnswersEndAsWholeAnswersDo) {
  const platform::HttpHeaders events = {{"Content-Type", "text/event-stream"}};
  const std::string brokenOff = R"(data: {"error":{"message":"the upstream of openai-gpt ended the stream early","type":"upstream_error"}})";
  // Differs from the broken stream by its type: content_filter gives the refusal text with no
  // console line, while upstream_error is logged with its message.
  const std::string refused = R"(data: {"error":{"message":"refused","type":"content_filter"}})";
  struct Case {
    const char* label;
    ServerResponse response;
    std::vector<std::string> pieces;
    std::string text;
    std::string line;  // "" for none; else a prefix of the one console line
  } cases[] = {
      {"a whole stream", {200, events, chunkEvent("Hi") + chunkEvent("") + chunkEvent(" you") + kDone}, {"Hi", " you"},
       "Hi you", ""},
      {"broken off with an error event", {200, events, chunkEvent("Hi") + brokenOff + "\n\n"}, {"Hi"}, "",
       "Error: the upstream of openai-gpt ended the stream early"},
      {"ended without its end mark", {200, events, chunkEvent("Hi")}, {"Hi"}, "", "Error: "},
      {"a chunk that is not JSON", {200, events, "data: {oops\n\n" + kDone}, {}, "", "Error: "},
      {"refused midway", {200, events, chunkEvent("Hi") + refused + "\n\n"}, {"Hi"}, std::string(kNSFWRefusalText), ""},
      {"an answer that came whole", {200, {}, answerBody("All of it.")}, {"All of it."}, "All of it.", ""},
      {"refused at once", {418, {}, "not json"}, {std::string(kNSFWRefusalText)}, std::string(kNSFWRefusalText), ""},
      {"an error status", {503, events, brokenOff + "\n\n"}, {}, "", "Error: bad server response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    server.enqueue(c.response);
    auto streamed = sendStreamed({"p", "gpt-4"});
    runUntilAnswered(*streamed);
    // Chunks with empty content make no piece: "Hi", "" and " you" arrive as two.
    EXPECT_EQ(streamed->pieces, c.pieces);
    EXPECT_TRUE(streamed->piecesOnMainQueue);
    EXPECT_EQ(streamed->answer.text, c.text);
    if (c.line.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.containsPrefix(c.line)) << log.lines()[0];
    }
  }
  // Holds after the failed and refused streams too, not only after the complete ones.
  EXPECT_EQ(client.inFlightCount(), 0u);
}

}  // namespace
}  // namespace velmora::services
