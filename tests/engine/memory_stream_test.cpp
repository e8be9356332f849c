/*
 * Drives the memory stream of a real GenerativeAgent against a local HTTP server that plays the
 * model gateway, with a hand-run clock and main queue. One path turns a summary into a dated
 * memory, has it rated by chat, embeds it, stores it and adds its importance to a running sum that
 * can start a reflection. The other path retrieves memories for a prompt: the recent ones, plus
 * matches found by embedding the query. HTTP completions arrive as main-queue tasks, so a test
 * that expects a request must pump the queue with runUntil before it checks results.
 */
#include "engine/memory_stream.h"

#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/generative_agent.h"
#include "engine/memory_prompts.h"
#include "platform/text.h"
#include "support/recording_server.h"
#include "support/test_platform.h"

namespace velmora::engine {
namespace {

using nlohmann::json;
using platform::ServerRequest;
using platform::ServerResponse;
using services::EmbeddingData;
using services::fromReferenceSeconds;

// 51 characters in all. useBadOwnKey drops the first one, which leaves a key of 50 characters that
// starts with "k-" instead of "sk-".
const std::string kOwnKey = "sk-" + std::string(48, 'k');

// The model gateway as the memory stream meets it: chat answers the test
// sets, and embeddings looked up by input text ({1, 0} for unknown texts).
class FakeGateway {
 public:
  // The handler captures this, so the gateway has to stay at one address for as long as the server
  // can call it.
  FakeGateway() {
    server.setHandler([this](const ServerRequest& request) { return answer(request); });
  }

  void setChatAnswer(std::string text) {
    std::lock_guard lock(mutex_);
    chatAnswer_ = std::move(text);
  }
  void setEmbedding(const std::string& input, std::vector<float> vector) {
    std::lock_guard lock(mutex_);
    embeddings_[input] = std::move(vector);
  }
  void failEmbeddings() {
    std::lock_guard lock(mutex_);
    failEmbeddings_ = true;
  }
  // Returns copies of the recorded requests whose X-API-Service header equals the given name, in
  // the order the server lists them. Requests without that header match nothing.
  std::vector<ServerRequest> requestsFor(const std::string& service) const {
    std::vector<ServerRequest> matching;
    for (auto& request : server.requests()) {
      const std::string* header = platform::findHeader(request.headers, "X-API-Service");
      if (header && *header == service) matching.push_back(request);
    }
    return matching;
  }

  testing::RecordingServer server;

 private:
  // The service header picks the answer: "openai-embedding" gets a vector or the 500 error, and
  // anything else, including a request with no header, gets the chat answer. The lock is held
  // throughout, so a setter called by the test can't change an answer while it is being built.
  ServerResponse answer(const ServerRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string* service = platform::findHeader(request.headers, "X-API-Service");
    if (service && *service == "openai-embedding") {
      if (failEmbeddings_) return {500, {}, R"({"error":{"message":"down"}})"};
      // at() throws when the body has no "input", and the conversion throws when it is not a
      // string, so a malformed embedding request gets no vector.
      const std::string input = json::parse(request.body).at("input");
      auto found = embeddings_.find(input);
      const std::vector<float> vector = found == embeddings_.end() ? std::vector<float>{1, 0} : found->second;
      // The extra pair of braces around the object makes "data" an array with one element, the
      // form in which the embedding is returned.
      return {200, {}, json{{"object", "list"}, {"data", {{{"object", "embedding"}, {"index", 0}, {"embedding", vector}}}},
                            {"model", "m"}, {"usage", {{"prompt_tokens", 1}, {"total_tokens", 1}}}}
                           .dump()};
    }
    return {200, {}, json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", chatAnswer_}}},
                                         {"finish_reason", "stop"}}}}}
                         .dump()};
  }

  mutable std::mutex mutex_;
  std::string chatAnswer_ = "5";
  std::map<std::string, std::vector<float>> embeddings_;
  bool failEmbeddings_ = false;
};

// Member order matters here: members are built in the order they are declared, so base and gateway
// exist before agent takes the platform and the server's URL, and stream is bound last, to an
// object that agent owns.
class MemoryStreamTest : public ::testing::Test {
 protected:
  MemoryStreamTest()
      : agent(platform, gateway.server.url()),
        stream(agent.memoryStream()) {}

  // Runs main-queue tasks as they arrive (from HTTP completions too) until
  // `done` holds; false after ten seconds.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline uses the real steady clock, because the fixture's own clock is a manual one and
    // can't time out a wait.
    while (std::chrono::steady_clock::now() < deadline) {
      queue.runPending();
      // Checked after the pending tasks have run, since those tasks are what changes the state
      // that done looks at.
      if (done()) return true;
      queue.waitForTask(std::chrono::milliseconds(20));
    }
    return false;
  }

  // A load without a value comes back as an empty list, so callers can't tell "nothing stored"
  // from "could not be read".
  std::vector<EmbeddingData> stored() {
    return stream.archive().loadMemories(agent.settings().memoriesKey()).value_or(std::vector<EmbeddingData>{});
  }

  // The list runs from oldest to newest: the first memory gets 1060 reference seconds, the second
  // 1120, and so on. The importance is the same for all, so it favours none of them.
  void storeMemories(const std::vector<std::pair<std::string, std::vector<float>>>& memories) {
    double createdAt = 1000;
    for (const auto& [context, vector] : memories) {
      stream.archive().appendMemory(EmbeddingData{context, vector, fromReferenceSeconds(createdAt += 60), 0.1f},
                                    agent.settings().memoriesKey());
    }
  }

  // Both settings are needed: the first switches requests to the user's own key, the second makes
  // that key unusable.
  void useBadOwnKey() {
    agent.settings().useMyKey.set(true);
    agent.settings().myAPIKey.set(kOwnKey.substr(1));
  }

  testing::TestPlatform base{{.start = fromReferenceSeconds(726160245), .seed = 3}};
  FakeGateway gateway;
  platform::ManualClock& clock = base.clock;
  platform::ManualQueue& queue = base.queue;
  // A reference to the pointer inside base, like the references around it, so base keeps ownership
  // and must be declared first.
  std::unique_ptr<platform::PreferenceStore>& prefs = base.prefs;
  std::unique_ptr<platform::RandomSource>& random = base.random;
  platform::CapturingLog& log = base.log;
  // Shares its name with the namespace. A name before :: is looked up among namespaces and types
  // only, so platform::text in the tests still means the namespace.
  platform::Platform platform = base.platform();
  GenerativeAgent agent;
  MemoryStream& stream;
};

TEST_F(MemoryStreamTest, ASummaryBecomesARatedEmbeddedMemory) {
  // Rebuilds the text the stream should form. It works because the manual clock doesn't move
  // during the test, and it must match exactly, or the gateway would answer with its default
  // vector.
  const std::string memoryText = "Date: " + platform::text::mediumDateTime(clock.now()) + ", We played chess.";
  gateway.setChatAnswer("Rating: 7</s>");
  gateway.setEmbedding(memoryText, {0.5f, -0.25f, 2});
  // Starts above zero to show that the importance is added, not assigned. The new sum of about
  // 0.205 stays below 0.5, so no reflection adds a second chat request.
  agent.settings().currentImportanceSum.set(0.1);

  stream.recordMemory("We played chess.");
  // The sum is the signal that the whole chain has ended: the memory must already be stored when
  // it moves, as the checks below don't wait again.
  ASSERT_TRUE(runUntil([&] { return agent.settings().currentImportanceSum.get() > 0.1; }));

  const auto chats = gateway.requestsFor("openai-gpt");
  ASSERT_EQ(chats.size(), 1u);
  const json chat = json::parse(chats[0].body);
  EXPECT_EQ(chat.at("model"), "gpt-3.5-turbo");
  EXPECT_EQ(chat.at("temperature"), 0.3);
  EXPECT_EQ(chat.at("messages")[0].at("content"), importancePrompt(memoryText));

  const auto memories = stored();
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].context, memoryText);
  // These values have exact binary forms, so they survive the trip through JSON and can be
  // compared for equality.
  EXPECT_EQ(memories[0].embedding, (std::vector<float>{0.5f, -0.25f, 2}));
  // A rating of 7 becomes 0.7, and 0.7 * 0.15 = 0.105.
  EXPECT_FLOAT_EQ(memories[0].importance, 0.105f);
  // The product is formed in float and widened afterwards. Working it out in double would differ
  // by far more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(agent.settings().currentImportanceSum.get(), 0.1 + static_cast<double>(0.7f * 0.15f));
  EXPECT_TRUE(log.contains(">>>> raw score: Rating: 7</s>"));
  EXPECT_TRUE(log.containsPrefix(memoryText + "\nImportance score: 0.10"));
}

TEST_F(MemoryStreamTest, AFailedEmbeddingStoresNothingButStillCountsTheImportance) {
  gateway.failEmbeddings();
  stream.storeMemory("Date: x, a memory", agent.settings().memoriesKey(), 0.12f);
  // The wait relies on the sum being zero at the start, and 0.12 is too small to start a
  // reflection.
  ASSERT_TRUE(runUntil([&] { return agent.settings().currentImportanceSum.get() > 0; }));
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(log.containsPrefix("Error1: "));
  EXPECT_FLOAT_EQ(static_cast<float>(agent.settings().currentImportanceSum.get()), 0.12f);
}

// An owner that passes everything to the agent but records the status lines
// and holds each reflection until the test finishes it.
class ReflectionRecorder final : public MemoryOwner {
 public:
  explicit ReflectionRecorder(GenerativeAgent& agent) : agent_(agent) {}
  std::string memoriesKey() const override { return agent_.settings().memoriesKey(); }
  MemoryWindow memoryWindow() const override { return agent_.settings().memoryWindow(); }
  services::OwnKeyDecision ownKeyForRequest() const override { return agent_.settings().ownKeyForRequest(); }
  bool requestChat(std::string prompt, std::string modelName, double temperature, ChatCompletion completion) override {
    return agent_.requestChat(std::move(prompt), std::move(modelName), temperature, std::move(completion));
  }
  void showStatus(std::string status) override { statuses.push_back(std::move(status)); }
  // Keeps the callback instead of calling it, so the test decides when the reflection ends. A
  // second call would replace the held callback.
  void reflect(std::function<void()> done) override {
    ++reflections;
    finish = std::move(done);
  }

  std::vector<std::string> statuses;
  int reflections = 0;
  // Empty until reflect has been called, and calling an empty std::function throws, so the test
  // uses it just in the rows that reflect.
  std::function<void()> finish;

 private:
  GenerativeAgent& agent_;
};

// The sum must exceed 0.5; reaching it is not enough. 0.375 and 0.125 are exact in binary, so that
// row really lands on the limit. In the last row nothing is added, yet 0.9 reflects: the sum
// decides, not the size of the addition.
TEST_F(MemoryStreamTest, ReflectionStartsOnlyAboveTheThreshold) {
  const struct {
    double sumBefore;
    float importance;
    bool reflects;
  } cases[] = {
      {0.45, 0.105f, true},   // 0.555
      {0.375, 0.125f, false}, // exactly 0.5
      {0.0, 0.5f, false},
      {0.9, 0.0f, true},
  };
  for (const auto& c : cases) {
    ReflectionRecorder owner(agent);
    // A second stream with the recorder as its owner. It is declared after the recorder, so it is
    // destroyed first and never outlives its owner. Both work on the agent's settings, which is
    // where the sum is read and set.
    MemoryStream own(owner, platform, agent.openAIEmbeddingAPI(), agent.messageStore());
    agent.settings().currentImportanceSum.set(c.sumBefore);

    own.addImportance(c.importance);
    EXPECT_EQ(owner.reflections, c.reflects ? 1 : 0) << c.sumBefore << " + " << c.importance;
    if (!c.reflects) {
      EXPECT_TRUE(owner.statuses.empty());
      continue;
    }
    EXPECT_EQ(owner.statuses, std::vector<std::string>{"Personality evolution in progress..."});
    EXPECT_GT(agent.settings().currentImportanceSum.get(), 0.5) << "kept until the reflection ends";
    // Runs the held callback, which shows the closing status and sets the sum back to zero.
    owner.finish();
    EXPECT_EQ(owner.statuses.back(), "Personality evolved.");
    EXPECT_EQ(agent.settings().currentImportanceSum.get(), 0.0);
  }
}

TEST_F(MemoryStreamTest, AnUnusableOwnKeyDropsTheMemorySilently) {
  useBadOwnKey();
  // A sum other than zero shows both that nothing is added and that nothing is reset.
  agent.settings().currentImportanceSum.set(0.2);
  stream.recordMemory("We played chess.");
  // Enters past the rating, so the key check is tested for storing as well as for recording.
  stream.storeMemory("Date: x, direct", agent.settings().memoriesKey(), 0.15f);
  queue.runPending();
  EXPECT_EQ(gateway.server.requestCount(), 0u);
  EXPECT_EQ(agent.settings().currentImportanceSum.get(), 0.2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MemoryStreamTest, TooFewMemoriesSkipTheSearch) {
  prefs->setValue("mode", std::string("chat")).value();  // window (2, 5, 1)
  storeMemories({{"Date: a, the only memory", {1, 0}}});
  std::optional<MemoryParts> parts;
  stream.retrieveMemories("hi", [&](MemoryParts p) { parts = std::move(p); });
  // Checked without running the queue: the callback has to be called inside retrieveMemories. One
  // memory fits within the two recent ones, so there is nothing older to look for.
  ASSERT_TRUE(parts.has_value()) << "no search, so no waiting";
  EXPECT_EQ(parts->topMatches, "");
  EXPECT_EQ(parts->recent, "Date: a, the only memory");
  EXPECT_TRUE(log.contains("recentMemory: 2, lastConversion: 5, topMatchMemory: 1"));
  EXPECT_EQ(gateway.server.requestCount(), 0u);
}

// The query vector {2, 0} matches the two {1, 0} memories and is perpendicular to the rest. The
// two best are therefore "old match" and "recent match", and the second is dropped because the
// recent part already has it.
TEST_F(MemoryStreamTest, SearchUsesTheLastMessagesAndLeavesOutRecentMemories) {
  // Window (3, 6, 2): the three newest are recent; the search may return one
  // of them, which is not repeated.
  storeMemories({{"old match", {1, 0}},
                 {"old miss", {0, 1}},
                 {"recent match", {1, 0}},
                 {"recent a", {0, 1}},
                 {"recent b", {0, 1}}});
  store::MessageStore screen(*prefs, log, clock);
  screen.append(store::makeMessage(store::MessageRole::user, "do you like cats?", clock, *random));
  // The stream reads messages through the agent's store, not through this one, so the message has
  // to reach the shared preferences first.
  ASSERT_TRUE(screen.saveMessages().ok());
  // An unlisted text would get {1, 0}, which points the same way, so it is the check of the
  // request body below that pins down the query text.
  gateway.setEmbedding("USER_NAME: do you like cats?", {2, 0});

  std::optional<MemoryParts> parts;
  stream.retrieveMemories("do you like cats?", [&](MemoryParts p) { parts = std::move(p); });
  ASSERT_TRUE(runUntil([&] { return parts.has_value(); }));
  EXPECT_EQ(parts->topMatches, "old match");
  EXPECT_EQ(parts->recent, "recent b\nrecent a\nrecent match");
  EXPECT_TRUE(log.contains("query text is: USER_NAME: do you like cats?"));
  const auto embeddings = gateway.requestsFor("openai-embedding");
  ASSERT_EQ(embeddings.size(), 1u);
  EXPECT_EQ(json::parse(embeddings[0].body).at("input"), "USER_NAME: do you like cats?");
}

TEST_F(MemoryStreamTest, AFailedQueryEmbeddingGivesNoTopMatches) {
  // Four memories are one more than the three recent ones, so the search does start and its
  // failure can be seen.
  storeMemories({{"a", {1, 0}}, {"b", {1, 0}}, {"c", {1, 0}}, {"d", {1, 0}}});
  gateway.failEmbeddings();
  std::optional<MemoryParts> parts;
  stream.retrieveMemories("no messages stored, so this is the query", [&](MemoryParts p) { parts = std::move(p); });
  // The callback must come even though the embedding failed; otherwise the turn would wait for
  // good.
  ASSERT_TRUE(runUntil([&] { return parts.has_value(); }));
  EXPECT_EQ(parts->topMatches, "");
  EXPECT_EQ(parts->recent, "d\nc\nb");
  EXPECT_TRUE(log.contains("query text is: no messages stored, so this is the query"));
  EXPECT_TRUE(log.containsPrefix("Error: "));
}

TEST_F(MemoryStreamTest, AnUnusableOwnKeyEndsTheTurnBeforeTheSearch) {
  storeMemories({{"a", {1, 0}}, {"b", {1, 0}}, {"c", {1, 0}}, {"d", {1, 0}}});
  useBadOwnKey();
  bool continued = false;
  stream.retrieveMemories("hello", [&](MemoryParts) { continued = true; });
  queue.runPending();
  // Unlike a failed embedding, which still hands over the recent memories, an unusable key means
  // the callback is not called at all.
  EXPECT_FALSE(continued);
  EXPECT_EQ(gateway.server.requestCount(), 0u);
}

}  // namespace
}  // namespace velmora::engine
