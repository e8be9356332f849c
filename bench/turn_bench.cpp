// The engine's own work in one typed turn — memory retrieval and search,
// reading the conversation, composing the prompt, handling the reply —
// with 10,000 stored messages and 1,000 memories of 1,536 dimensions. The
// gateway is an in-process client that answers at once from prepared
// bodies, so no waiting is measured.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/generative_agent.h"
#include "engine/reply_prompts.h"
#include "engine/response_text.h"
#include "platform/main_queue.h"
#include "platform/preference_store.h"
#include "platform/random.h"
#include "platform/text.h"
#include "store/message.h"
#include "store/message_store.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

constexpr std::size_t kMessages = 10'000;
constexpr std::size_t kMemories = 1'000;
constexpr std::size_t kDimensions = 1'536;

std::vector<float> vectorFor(std::size_t seed) {
  std::vector<float> vector(kDimensions);
  for (std::size_t i = 0; i < kDimensions; ++i) vector[i] = static_cast<float>((seed * 31 + i * 17) % 97) / 97.0f;
  return vector;
}

// Answers chat requests with a reply and embedding requests with a vector,
// synchronously, from bodies prepared once.
class InstantGateway final : public platform::HttpClient {
 public:
  InstantGateway() {
    nlohmann::json chat = {{"choices",
                            {{{"index", 0},
                              {"message", {{"role", "assistant"}, {"content", "(smiles) \"Tell me more!\" (leans in)"}}},
                              {"finish_reason", "stop"}}}}};
    chatBody_ = chat.dump();
    nlohmann::json embedding = {{"object", "list"},
                                {"data", {{{"object", "embedding"}, {"index", 0}, {"embedding", vectorFor(3)}}}},
                                {"model", "text-embedding-ada-002"},
                                {"usage", {{"prompt_tokens", 8}, {"total_tokens", 8}}}};
    embeddingBody_ = embedding.dump();
  }
  void send(platform::HttpRequest request, platform::HttpCompletion completion) override {
    const bool embedding = request.body.find("\"input\"") != std::string::npos;
    completion(platform::HttpResponse{200, {}, embedding ? embeddingBody_ : chatBody_});
  }

 private:
  std::string chatBody_;
  std::string embeddingBody_;
};

std::string memoryDocument() {
  nlohmann::json records = nlohmann::json::array();
  for (std::size_t i = 0; i < kMemories; ++i) {
    records.push_back({{"context", "Date: Mar 1, 2024 at 6:00:00 PM, Sam and Velmora talked about day " +
                                       std::to_string(i) + "."},
                       {"embedding", vectorFor(i)},
                       {"createdAt", 730000000.0 + static_cast<double>(i) * 3600},
                       {"importance", 0.06}});
  }
  return records.dump();
}

// A character with a long history: the conversation and the memories stored,
// the engine built on an instant gateway.
struct World {
  World() {
    platform::text::setLocalTimeZone("UTC");
    store::MessageStore conversation(*prefs, log, clock);
    for (std::size_t i = 0; i < kMessages; ++i) {
      conversation.append(store::makeMessage(i % 2 ? store::MessageRole::assistant : store::MessageRole::user,
                                             "Message number " + std::to_string(i) + " about the day we had.", clock,
                                             *random));
    }
    (void)conversation.saveMessages();
    (void)prefs->setValue("memoriesWithVelmora", platform::Bytes{memoryDocument()});
    (void)prefs->setValue("userName", std::string("Sam"));
    // One turn first: the stores decode their documents once and then keep
    // them while they do not change.
    agent.respond("Hello!", [](engine::TurnOutcome) {});
    settle();
  }

  testing::TempDir dir;
  std::unique_ptr<platform::PreferenceStore> prefs = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value();
  const platform::Paths paths = platform::Paths::under(dir.path()).value();
  platform::ManualClock clock{std::chrono::sys_days{std::chrono::March / 1 / 2024} + std::chrono::hours(18)};
  std::unique_ptr<platform::RandomSource> random = platform::makeSeededRandom(1);
  platform::ManualQueue queue;
  platform::ManualQueue storeQueue;
  InstantGateway gateway;
  platform::CapturingLog log;
  engine::GenerativeAgent agent{platform::Platform{clock, *random, queue, gateway, *prefs, paths, log, storeQueue},
                                "http://127.0.0.1:9/"};

  // Runs both queues until neither holds a task.
  void settle() {
    while (queue.runPending() + storeQueue.runPending() > 0) {
    }
  }
};

void BM_TypedTurn(benchmark::State& state) {
  World world;
  auto& prefs = world.prefs;
  auto& log = world.log;
  auto& agent = world.agent;
  for (auto _ : state) {
    state.PauseTiming();
    (void)prefs->setValue("currentConverstaionCount", std::int64_t{5});  // no summary inside the measured turn
    log.clear();
    state.ResumeTiming();
    std::string reply;
    agent.respond("How was your day at the store?",
                  [&reply](engine::TurnOutcome outcome) { reply = std::move(outcome.reply); });
    world.settle();
    if (reply.empty()) state.SkipWithError("no reply");
  }
}
BENCHMARK(BM_TypedTurn)->Unit(benchmark::kMillisecond);

// The parts of the turn, each on its own.
void BM_ReplyPromptAndCleaning(benchmark::State& state) {
  const engine::Persona persona{"Velmora", "Cheerful, adorable, full of vitality.", std::string(300, 's'), "Kind.",
                                "Sam",     std::string(300, 'u'),                    "Curious.",        "English",
                                true};
  engine::ReplyPromptInput input{std::string(400, 'm'), std::string(600, 'r'), std::string(300, 'e'),
                                 std::string(800, 'c'), "How was your day at the store?", 50, false};
  const std::string answer = "Velmora: (smiles) \u201CIt was busy!\u201D  *sighs* (hands you a cocoa) \"Sit.\"</s>";
  platform::CapturingLog log;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::replyPrompt(persona, input));
    benchmark::DoNotOptimize(engine::cleanResponse(answer, "Velmora", log));
    log.clear();
  }
}
BENCHMARK(BM_ReplyPromptAndCleaning)->Unit(benchmark::kMicrosecond);

void BM_RecentChatText(benchmark::State& state) {
  World world;
  for (auto _ : state) benchmark::DoNotOptimize(world.agent.messageStore().recentChatText(8, true));
}
BENCHMARK(BM_RecentChatText)->Unit(benchmark::kMillisecond);

void BM_RecentMemories(benchmark::State& state) {
  World world;
  for (auto _ : state) benchmark::DoNotOptimize(world.agent.memoryStream().archive().recentMemories("memoriesWithVelmora", 3));
}
BENCHMARK(BM_RecentMemories)->Unit(benchmark::kMillisecond);

void BM_SearchMemories(benchmark::State& state) {
  World world;
  const std::vector<float> query = vectorFor(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.agent.memoryStream().archive().searchMemories(query, "memoriesWithVelmora", 2));
    world.log.clear();
  }
}
BENCHMARK(BM_SearchMemories)->Unit(benchmark::kMillisecond);

// What the memory cache asks the store before every use.
void BM_MemoryDocumentRevision(benchmark::State& state) {
  World world;
  for (auto _ : state) benchmark::DoNotOptimize(world.prefs->revision("memoriesWithVelmora"));
}
BENCHMARK(BM_MemoryDocumentRevision)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
