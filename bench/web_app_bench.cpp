// The web app as a page sees it, over a real loopback WebSocket: a typed turn
// on the embedded offline gateway (from sending the intents to the state that
// shows the reply), with an empty and with a 10,000-message conversation, and
// opening that long conversation (from connecting to holding the whole list).
// The page side (parsing, rendering) is measured by the browser benchmarks.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "server/web_app_harness.h"
#include "store/message_store.h"

namespace velmora::server {
namespace {

using nlohmann::json;

constexpr std::size_t kLongConversation = 10'000;

// A conversation of `count` messages with stage directions in every reply.
void storeConversation(platform::PreferenceStore& prefs, std::size_t count) {
  platform::CapturingLog log;
  platform::SystemClock clock;
  auto random = platform::makeSeededRandom(11);
  store::MessageStore conversation(prefs, log, clock);
  std::vector<store::Message> messages;
  for (std::size_t i = 0; i < count; ++i) {
    const bool reply = i % 2 == 1;
    messages.push_back(store::makeMessage(
        reply ? store::MessageRole::assistant : store::MessageRole::user,
        reply ? "(smiles) That sounds lovely, tell me more about day " + std::to_string(i) + "! (leans in)"
              : "Today was day " + std::to_string(i) + " and I went for a long walk by the river.",
        clock, *random));
  }
  conversation.setMessages(std::move(messages));
  if (auto saved = conversation.saveMessages(); !saved) throw std::runtime_error(saved.error().description);
}

// A page that has shown the conversation once.
struct OpenPage {
  explicit OpenPage(std::size_t storedMessages) {
    if (storedMessages > 0) storeConversation(app.prefs(), storedMessages);
    (void)app.prefs().setValue("velmoraAlwaysSpeakFirst", false);
    page = app.openPage();
    page->send(intent(0, "screenAppeared"));
    nextOfType(*page, "ack");
  }

  // One typed turn; false when no reply came.
  bool turn(int serial) {
    page->send(intent(2 * serial, "inputEdited", {{"text", "How was your day, number " + std::to_string(serial) + "?"}}));
    page->send(intent(2 * serial + 1, "sendTypedMessage"));
    return nextOfType(*page, "state", [serial](const json& state) {
             return state["conversation"]["latestResponseSerial"].get<int>() >= serial;
           }).is_object();
  }

  WebAppHarness app;
  std::unique_ptr<testing::WebSocketClient> page;
};

void typedTurn(benchmark::State& state, std::size_t storedMessages) {
  OpenPage open(storedMessages);
  int serial = 0;
  for (auto _ : state) {
    if (!open.turn(++serial)) state.SkipWithError("no reply came");
  }
}

void BM_TypedTurnThroughTheServer(benchmark::State& state) { typedTurn(state, 0); }
BENCHMARK(BM_TypedTurnThroughTheServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TypedTurnThroughTheServerWith10000Messages(benchmark::State& state) { typedTurn(state, kLongConversation); }
BENCHMARK(BM_TypedTurnThroughTheServerWith10000Messages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connecting a page to a conversation of 10,000 messages, until the page
// holds the state and the whole list (bytes: the list's size on the wire).
void BM_OpenA10000MessageConversation(benchmark::State& state) {
  OpenPage open(kLongConversation);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto page = open.app.openPage();
    // The list frame is the one with items (keys are sent sorted).
    const auto list = page->receiveUntil(
        [](const testing::ReceivedMessage& message) { return message.data.starts_with("{\"items\""); });
    if (!list) state.SkipWithError("no list came");
    bytes = list ? list->data.size() : 0;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OpenA10000MessageConversation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmora::server

BENCHMARK_MAIN();
