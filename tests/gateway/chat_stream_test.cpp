// Streamed chat answers: the chunk form, and the gateway between the app and
// a real loopback upstream that streams.
#include "gateway/chat_stream.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "companion/companion_prompts.h"
#include "companion/offline_companion.h"
#include "gateway/answer_form.h"
#include "gateway/gateway_server.h"
#include "gateway/offline_chat_provider.h"
#include "gateway_client.h"
#include "platform/io_loops.h"
#include "support/streaming_peer.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;
using testing::chunkOf;
using testing::StreamingPeer;

// The two keys differ, so searching a recorded request shows which of them went upstream.
const std::string kConfiguredKey = "sk-configured-0123456789";
const std::string kUserKey = "sk-user-abcdefghijklmnop";

// Bodies are compared as text, so the order of the fields counts as well as their values.
TEST(ChatChunkFormTest, ReformsChunksIntoTheCompleteForm) {
  struct Case {
    const char* name;
    std::string upstream;
    std::string expected;
  };
  // Gaps are filled in: a missing index comes from the position in the list, a missing finish
  // reason becomes null, and a missing delta or null content becomes an empty string. Content
  // parts are joined, so "a" and "b" give "ab". The id, created and model fields appear only if
  // the upstream sent them.
  const Case cases[] = {
      {"first chunk with the role", R"({"id":"c1","created":5,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})",
       R"({"object":"chat.completion.chunk","id":"c1","created":5,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})"},
      {"no index, no finish reason", R"({"choices":[{"delta":{"content":"Hi"}}]})",
       R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":null}]})"},
      {"last chunk without a delta", R"({"choices":[{"index":0,"finish_reason":"stop"}]})",
       R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":""},"finish_reason":"stop"}]})"},
      {"content as parts and null", R"({"choices":[{"delta":{"content":[{"text":"a"},{"text":"b"}]}},{"delta":{"content":null}}]})",
       R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"ab"},"finish_reason":null},{"index":1,"delta":{"content":""},"finish_reason":null}]})"},
      {"legacy text", R"({"choices":[{"text":"old"}]})",
       R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"old"},"finish_reason":null}]})"},
  };
  for (const auto& c : cases) {
    const auto chunk = reformChatAnswer(c.upstream, ChatForm::chunk, ChatForm::chunk);
    ASSERT_TRUE(chunk.has_value()) << c.name;
    EXPECT_EQ(chunk->body, c.expected) << c.name;
    EXPECT_FALSE(chunk->refusedForContent) << c.name;
  }
  // A refusal is still a readable chunk: the result has a value, and the flag carries the refusal.
  EXPECT_TRUE(reformChatAnswer(R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})", ChatForm::chunk,
                               ChatForm::chunk)
                  ->refusedForContent);
  // Not readable as chunks: an object without choices, a delta that is not an object, and broken
  // JSON.
  for (const std::string unreadable : {R"({"delta":{}})", R"({"choices":[{"delta":"x"}]})", "[DONE"}) {
    EXPECT_FALSE(reformChatAnswer(unreadable, ChatForm::chunk, ChatForm::chunk).has_value()) << unreadable;
  }
}

// The data of each event of a stream, split by the test's own reading.
std::vector<std::string> eventData(const std::string& stream) {
  std::vector<std::string> data;
  // A blank line closes an event. Text after the last blank line is left out, so an event cut off
  // midway is missing from the result and shows up in the tests' event counts.
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t end = stream.find("\n\n", at);
    if (end == std::string::npos) break;
    const std::string event = stream.substr(at, end - at);
    EXPECT_TRUE(event.starts_with("data: ")) << event;
    // Six is the length of "data: ".
    data.push_back(event.substr(6));
    at = end + 2;
  }
  return data;
}

std::string upstreamChunk(const std::string& content, const char* finish = nullptr) {
  json chunk = {{"id", "up"}, {"object", "chat.completion.chunk"}, {"choices", {{{"index", 0}, {"delta", {{"content", content}}}}}}};
  // A default json value is null, which is how a chunk that is not the last one states its finish
  // reason.
  chunk["choices"][0]["finish_reason"] = finish == nullptr ? json() : json(finish);
  return chunk.dump();
}

// Each event travels in an HTTP chunk of its own, as the chunked transfer encoding in kStreamHead
// requires. In the scripts, chunkOf("") is the empty chunk that ends the body.
std::string sseEvent(const std::string& data) { return chunkOf("data: " + data + "\n\n"); }

const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

// The allowNSFW field is there to be removed: the gateway must not pass it upstream. Without
// streaming, the stream field is left out rather than set to false.
std::string streamRequest(bool stream = true) {
  json request = {{"model", "gpt-4"}, {"messages", {{{"role", "user"}, {"content", "Hello"}}}}, {"allowNSFW", false}};
  if (stream) request["stream"] = true;
  return request.dump();
}

// A gateway whose chat service forwards to a streaming loopback upstream.
struct StreamingGateway {
  // Members are destroyed in reverse order, so the client goes first, then the gateway, and the
  // upstream last, after the gateway that connects to it.
  StreamingPeer upstream;
  std::unique_ptr<GatewayServer> gateway;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();

  // `allowances`: parts the upstream may write after its first without
  // waiting for allow().
  StreamingGateway(StreamingPeer::Script script, std::string key = kConfiguredKey, int allowances = 16)
      : upstream(std::move(script)) {
    // The permits are given before any request, so by default a script runs without pauses; 16 is
    // more than any script here needs. With 0, the test releases each later part itself.
    for (int i = 0; i < allowances; ++i) upstream.allow();
    // The gateway is led to the loopback upstream through its ordinary environment settings. An
    // empty key here means that none is configured.
    const Environment environment{{"OPENAI_BASE_URL", upstream.url() + "/v1/"}, {"OPENAI_API_KEY", key}};
    auto config = loadGatewayConfig(environment, "{}");
    EXPECT_TRUE(config.ok());
    auto started = GatewayServer::start(std::move(config).value(), environment, GatewayServerOptions{});
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().description);
    gateway = std::move(started).value();
  }

  // The X-API-Key header is sent only if a key is given, so the default call relies on the
  // configured one.
  platform::HttpResponse post(std::string body, const std::string& ownKey = "") {
    platform::HttpHeaders headers{{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}};
    if (!ownKey.empty()) headers.emplace_back("X-API-Key", ownKey);
    return postTo(*http, gateway->modelUrl(), std::move(headers), std::move(body));
  }
};

// Meant for content chunks only: the closing "[DONE]" is not JSON and would make the parser throw.
std::string contentOf(const std::string& chunk) { return json::parse(chunk)["choices"][0]["delta"]["content"]; }

// A provider's answer as a client would read it: the whole body, or every
// part of its stream until the stream ends (at most 20 s), with the batches
// the parts were taken in.
struct Drained {
  std::string body;
  std::vector<std::string> batches;
};

Drained drained(const platform::ServerResponse& response) {
  // An answer without a stream counts as a single batch, so callers can treat both kinds alike.
  if (response.stream == nullptr) return {response.body, {response.body}};
  struct Wakes {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
  };
  // Shared ownership lets the callback outlive this function: the stream may still hold it after
  // the deadline has ended the loop.
  auto wakes = std::make_shared<Wakes>();
  response.stream->attach([wakes] {
    std::lock_guard lock(wakes->mutex);
    wakes->woken = true;
    wakes->changed.notify_all();
  });
  Drained out;
  // One deadline covers the whole stream, not each part, so a slow trickle of parts cannot extend
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    {
      std::unique_lock lock(wakes->mutex);
      // The predicate ignores spurious wakeups and also catches a wake that came before the wait
      // began. At the deadline it returns false, and whatever has arrived so far is returned.
      if (!wakes->changed.wait_until(lock, deadline, [&] { return wakes->woken; })) break;
      // The flag is cleared before the bytes are taken. Cleared afterwards, it could wipe out the
      // wake for a part written in between, and the loop would sleep until the deadline.
      wakes->woken = false;
    }
    // The lock is already released here, because the wake callback needs the same mutex.
    platform::StreamedBody::Taken taken = response.stream->take();
    response.stream->sent(taken.bytes.size());
    // A wake may bring nothing but the end of the stream. Empty batches are left out, so the
    // number of batches tells how often text really arrived.
    if (!taken.bytes.empty()) out.batches.push_back(taken.bytes);
    out.body += taken.bytes;
    if (taken.ended || taken.cancelled) break;
  }
  return out;
}

TEST(ChatStreamForwarding, EachChunkReachesTheClientBeforeTheUpstreamWritesTheNext) {
  // The upstream writes its second event only once the client has read the
  // first: a gateway that held the stream to its end would make it wait in
  // vain.
  StreamingGateway forwarding({kStreamHead,
                               {sseEvent(upstreamChunk("Hel")),
                                sseEvent(upstreamChunk("lo", "stop")) + sseEvent("[DONE]") + chunkOf("")}},
                              kConfiguredKey, 0);
  struct Seen {
    std::mutex mutex;
    std::string text;
    bool firstBeforeTheRest = false;
  };
  // The body callback fills this while the test waits for the result, hence the mutex and the
  // shared ownership.
  auto seen = std::make_shared<Seen>();
  platform::HttpRequest request{forwarding.gateway->modelUrl(), "POST",
                                {{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}},
                                streamRequest(), std::chrono::seconds(60)};
  request.onBodyPart = [seen, &forwarding](const platform::HttpResponse&, std::string_view part) {
    std::lock_guard lock(seen->mutex);
    // Empty text marks the first part. It must not hold "lo" yet, and only now is the upstream
    // allowed to write the rest. If the gateway kept the first event back, this callback would not
    // run and the permit would not come.
    if (seen->text.empty()) {
      seen->firstBeforeTheRest = std::string(part).find("\"lo\"") == std::string::npos;
      forwarding.upstream.allow();
    }
    seen->text += part;
  };
  std::promise<platform::HttpResult> answer;
  forwarding.http->send(std::move(request), [&answer](platform::HttpResult result) { answer.set_value(std::move(result)); });
  // Waiting for the result keeps forwarding and answer alive while the callbacks still refer to
  // them, and means that the text is complete when it is checked.
  const platform::HttpResult result = answer.get_future().get();
  ASSERT_TRUE(result.ok()) << result.error().description;
  // Counts the times the upstream waited for a permit that did not come.
  EXPECT_EQ(forwarding.upstream.waitsInVain(), 0u) << "the first chunk waited for the upstream's end";
  std::lock_guard lock(seen->mutex);
  EXPECT_TRUE(seen->firstBeforeTheRest);
  const auto events = eventData(seen->text);
  ASSERT_EQ(events.size(), 3u) << seen->text;
  EXPECT_EQ(contentOf(events[0]), "Hel");
  EXPECT_EQ(contentOf(events[1]), "lo");
  EXPECT_EQ(events[2], "[DONE]");
}

TEST(ChatStreamForwarding, PassesTheUpstreamsChunksOnInOrderReformedAndEndsWithDone) {
  StreamingGateway forwarding({kStreamHead,
                               {sseEvent(upstreamChunk("Hel")), chunkOf(": keep-alive\n\n"), sseEvent(upstreamChunk("lo")),
                                sseEvent(upstreamChunk(" there", "stop")), sseEvent("[DONE]"), chunkOf("")}});
  const platform::HttpResponse response = forwarding.post(streamRequest());
  EXPECT_EQ(response.status, 200);
  ASSERT_NE(platform::findHeader(response.headers, "Content-Type"), nullptr);
  EXPECT_EQ(*platform::findHeader(response.headers, "Content-Type"), "text/event-stream");
  const auto events = eventData(response.body);
  // Six parts go in and four events come out: the keep-alive comment is dropped, and the empty
  // last chunk only ends the body.
  ASSERT_EQ(events.size(), 4u) << response.body;
  EXPECT_EQ(contentOf(events[0]), "Hel");
  EXPECT_EQ(contentOf(events[1]), "lo");
  EXPECT_EQ(contentOf(events[2]), " there");
  EXPECT_EQ(json::parse(events[2])["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(json::parse(events[0])["object"], "chat.completion.chunk");
  EXPECT_EQ(events[3], "[DONE]");

  const auto requests = forwarding.upstream.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The upstream records the raw request, so the JSON starts after the blank line that ends the
  // headers, four characters past where it is found.
  const json sent = json::parse(requests[0].substr(requests[0].find("\r\n\r\n") + 4));
  EXPECT_EQ(sent["stream"], true);
  EXPECT_FALSE(sent.contains("allowNSFW"));
}

TEST(ChatStreamForwarding, AnUpstreamThatAnswersWholeBecomesOneChunk) {
  // The upstream ignores the wish for a stream and sends a plain body with a length. The gateway
  // has to turn its message into a delta and add the closing "[DONE]" itself.
  const std::string whole = R"({"id":"w","choices":[{"index":0,"message":{"role":"assistant","content":"All at once."},"finish_reason":"stop"}]})";
  StreamingGateway forwarding(
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n",
       {whole}});
  const platform::HttpResponse response = forwarding.post(streamRequest());
  EXPECT_EQ(response.status, 200);
  const auto events = eventData(response.body);
  // The events are compared as parsed JSON, so the order of the fields does not matter here.
  ASSERT_EQ(events.size(), 2u) << response.body;
  EXPECT_EQ(json::parse(events[0]),
            json::parse(R"({"object":"chat.completion.chunk","id":"w","choices":[{"index":0,"delta":{"role":"assistant","content":"All at once."},"finish_reason":"stop"}]})"));
  EXPECT_EQ(events[1], "[DONE]");
}

TEST(ChatStreamForwarding, AFailureMidStreamEndsWithAnErrorEventAndNoDone) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    const char* type;
  };
  // The type tells how the stream failed. Broken chunk framing is a failed connection,
  // upstream_unreachable. A proper end without "[DONE]" or a chunk of the wrong shape is
  // upstream_error, and a refusal keeps its own type, content_filter.
  const Case cases[] = {
      {"the connection breaks", {sseEvent(upstreamChunk("Hi")), "not a chunk size\r\n"}, "upstream_unreachable"},
      {"the stream ends without [DONE]", {sseEvent(upstreamChunk("Hi")), chunkOf("")}, "upstream_error"},
      {"a chunk nobody can read", {sseEvent(upstreamChunk("Hi")), sseEvent("{\"choices\":7}"), chunkOf("")}, "upstream_error"},
      {"content refused midway", {sseEvent(upstreamChunk("Hi")), sseEvent(upstreamChunk("", "content_filter")), chunkOf("")},
       "content_filter"},
  };
  for (const auto& c : cases) {
    StreamingGateway forwarding({kStreamHead, c.parts});
    const platform::HttpResponse response = forwarding.post(streamRequest());
    // The status went out with the first chunk and cannot change any more, so the failure has to
    // be reported inside the stream.
    EXPECT_EQ(response.status, 200) << c.name;
    const auto events = eventData(response.body);
    // Exactly two events, the text and the error, which also shows that no "[DONE]" follows a
    // failure.
    ASSERT_EQ(events.size(), 2u) << c.name << ": " << response.body;
    EXPECT_EQ(contentOf(events[0]), "Hi") << c.name;
    EXPECT_EQ(json::parse(events[1])["error"]["type"], c.type) << c.name;
  }
}

TEST(ChatStreamForwarding, FailuresBeforeTheFirstChunkAndTheOwnKeyAreAsForWholeAnswers) {
  {  // refused at once: 418 as a whole answer would be
    // The same refusal as in the midway case above, but as the first chunk: nothing has reached
    // the client yet, so the status can still say so.
    StreamingGateway forwarding({kStreamHead, {sseEvent(upstreamChunk("", "content_filter")), chunkOf("")}});
    EXPECT_EQ(forwarding.post(streamRequest()).status, 418);
  }
  {  // a stream that ends before its first chunk: the gateway's own 502
    StreamingGateway forwarding({kStreamHead, {chunkOf("")}});
    const platform::HttpResponse response = forwarding.post(streamRequest());
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(json::parse(response.body)["error"]["type"], "upstream_error");
  }
  {  // an upstream error status passes through as it came
    const std::string error = R"({"error":{"message":"slow down","type":"rate_limit"}})";
    StreamingGateway forwarding(
        {"HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(error.size()) + "\r\n\r\n",
         {error}});
    const platform::HttpResponse response = forwarding.post(streamRequest());
    EXPECT_EQ(response.status, 429);
    // The body is compared byte for byte: an upstream error is not put into the gateway's own
    // error form.
    EXPECT_EQ(response.body, error);
  }
  {  // the caller's own key goes upstream in place of the configured one
    StreamingGateway forwarding({kStreamHead, {sseEvent(upstreamChunk("Hi")), sseEvent("[DONE]"), chunkOf("")}});
    EXPECT_EQ(forwarding.post(streamRequest(), kUserKey).status, 200);
    const auto requests = forwarding.upstream.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The line break at the end of the searched text makes sure that the header holds this key and
    // nothing after it.
    EXPECT_NE(requests[0].find("Authorization: Bearer " + kUserKey + "\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find(kConfiguredKey), std::string::npos);
  }
  {  // no key at all: 503 before anything is sent
    // The script has no parts because the upstream must not be contacted; the empty request list
    // confirms it.
    StreamingGateway forwarding({kStreamHead, {}}, "");
    EXPECT_EQ(forwarding.post(streamRequest()).status, 503);
    EXPECT_TRUE(forwarding.upstream.requests().empty());
  }
}

TEST(OfflineChatStream, StreamsTheSameAnswerWordByWord) {
  OfflineChatProvider provider;
  const std::string prompt = companion::replyPrompt("tell me about your day");
  json request = {{"model", "gpt-3.5-turbo"}, {"messages", {{{"role", "user"}, {"content", prompt}}}}, {"stream", true}};
  // This provider has no pace and answers before serve returns, so the outcome can be read on the
  // next line without waiting. The empty response is only a starting value, and the header check
  // below would not pass with it.
  ProviderOutcome outcome = platform::ServerResponse{};
  provider.serve(ProviderRequest{"openai-gpt", {}, request.dump(), {}}, [&](ProviderOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(std::holds_alternative<platform::ServerResponse>(outcome));
  const auto& response = std::get<platform::ServerResponse>(outcome);
  EXPECT_EQ(*platform::findHeader(response.headers, "Content-Type"), "text/event-stream");

  const auto events = eventData(drained(response).body);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.back(), "[DONE]");
  EXPECT_EQ(json::parse(events.front())["choices"][0]["delta"]["role"], "assistant");
  std::string content;
  // The loop stops before the last event, "[DONE]". With six events, index 5 is "[DONE]" and index
  // 4 is the last chunk, the only one whose finish reason is "stop"; the others have null.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const json chunk = json::parse(events[i]);
    EXPECT_EQ(chunk["object"], "chat.completion.chunk");
    EXPECT_EQ(chunk["choices"][0]["finish_reason"], i + 2 == events.size() ? json("stop") : json()) << i;
    content += chunk["choices"][0]["delta"]["content"].get<std::string>();
  }
  // The joined pieces must equal the answer computed directly from the same prompt, so no word or
  // space is lost at the cuts.
  EXPECT_EQ(content, companion::offlineCompanionAnswer(prompt));
  EXPECT_GT(events.size(), 4u) << "the answer came in one piece";
}

TEST(OfflineChatStream, APacedAnswerComesWordByWordOnTheLoopsAndUnchanged) {
  const std::string prompt = companion::replyPrompt("hello");
  const json request = {{"model", "gpt-3.5-turbo"}, {"messages", {{{"role", "user"}, {"content", prompt}}}}, {"stream", true}};
  // The promise is held by reference and must outlive the answer. std::get throws if the outcome
  // is anything but a response.
  const auto serve = [&](OfflineChatProvider& provider, std::promise<platform::ServerResponse>& answer) {
    provider.serve(ProviderRequest{"openai-gpt", {}, request.dump(), {}}, [&answer](ProviderOutcome outcome) {
      answer.set_value(std::get<platform::ServerResponse>(std::move(outcome)));
    });
  };
  // The provider without a pace supplies the body that the paced one has to match.
  OfflineChatProvider instant;
  std::promise<platform::ServerResponse> instantAnswer;
  serve(instant, instantAnswer);

  // The loop is kept busy until the answer has been checked for, so the
  // check does not race the timer.
  platform::IoLoops loops(1);
  std::promise<void> gate;
  // There is only one loop, so this waiting task holds back everything else on it, the paced
  // answer included, until the gate opens.
  boost::asio::post(loops.loop(0), [opened = gate.get_future().share()] { opened.wait(); });
  // Twenty words a second gives the 50 ms between words that the batch check below relies on.
  OfflineChatProvider paced(OfflinePace{std::chrono::milliseconds(20), 20}, &loops);
  std::promise<platform::ServerResponse> pacedAnswer;
  auto arrived = pacedAnswer.get_future();
  serve(paced, pacedAnswer);
  // With the loop blocked, an answer could only have come from inside serve itself, which is what
  // this rules out.
  EXPECT_NE(arrived.wait_for(std::chrono::milliseconds(50)), std::future_status::ready) << "answered at once";
  gate.set_value();
  ASSERT_EQ(arrived.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Drained pacedStream = drained(arrived.get());
  // Pacing may change when the words come but not the bytes: both streams must be identical from
  // the first event to "[DONE]".
  EXPECT_EQ(pacedStream.body, drained(instantAnswer.get_future().get()).body);
  // A word every 50 ms: the first batch cannot hold the end.
  ASSERT_GE(pacedStream.batches.size(), 2u) << "the words came together";
  EXPECT_EQ(pacedStream.batches.front().find("[DONE]"), std::string::npos);
  // The words are sent from the loop, so it may be stopped only after the stream has been read to
  // its end.
  loops.stop();
}

}  // namespace
}  // namespace velmora::gateway
