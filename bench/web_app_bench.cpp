// The web app as a page sees it, over a real loopback WebSocket: a typed turn
// on the embedded offline gateway (from sending the intents to the state that
// shows the reply), with an empty and with a 10,000-message conversation,
// opening that long conversation (from connecting to holding its newest
// messages) and scrolling back in it (asking for a page of earlier messages
// until it comes).
// The page side (parsing, rendering) is measured by the browser benchmarks.
#include <benchmark/benchmark.h>

#include "server/web_app_harness.h"

namespace velmora::server {
namespace {

using nlohmann::json;

constexpr std::size_t kLongConversation = 10'000;

// A page that has shown the conversation once.
struct OpenPage {
  explicit OpenPage(std::size_t storedMessages) {
    if (storedMessages > 0) app.storeConversation(storedMessages);
    (void)app.prefs().setValue("velmoraAlwaysSpeakFirst", false);
    page = app.openPage();
    page->send(intent(0, "conversation.appeared"));
    nextOfType(*page, "ack");
  }

  // One typed turn; false when no reply came.
  bool turn(int serial) {
    page->send(intent(2 * serial, "conversation.inputEdited",
                      {{"text", "How was your day, number " + std::to_string(serial) + "?"}}));
    page->send(intent(2 * serial + 1, "conversation.sendTypedMessage"));
    return nextOfType(*page, "state", [serial](const json& state) {
             return state["conversation"]["latestResponseSerial"].get<int>() >= serial;
           }).is_object();
  }

  WebAppHarness app{{.checkContract = false}};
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
// holds the state and the list's newest messages (bytes: that list frame's
// size on the wire).
void BM_OpenA10000MessageConversation(benchmark::State& state) {
  OpenPage open(kLongConversation);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto page = open.app.openPage();
    // The list frame is the one that starts with "from" (keys are sent sorted).
    const auto list = page->receiveUntil(
        [](const testing::ReceivedMessage& message) { return message.data.starts_with("{\"from\""); });
    if (!list) state.SkipWithError("no list came");
    bytes = list ? list->data.size() : 0;
    // The state follows the list.
    if (!nextOfType(*page, "state").is_object()) state.SkipWithError("no state came");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OpenA10000MessageConversation)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page of earlier messages of that conversation, from asking to holding
// it; the pages walk from the end to the start and around again, so each is
// encoded once and then kept.
void BM_LoadEarlierMessages(benchmark::State& state) {
  OpenPage open(kLongConversation);
  int id = 1;
  std::size_t before = kLongConversation;
  for (auto _ : state) {
    open.page->send(intent(++id, "messages.loadEarlier", {{"before", before}}));
    const json page = nextOfType(*open.page, "messages", [](const json& frame) { return frame.contains("from"); });
    if (!page.is_object()) state.SkipWithError("no page came");
    const std::size_t from = page.is_object() ? page["from"].get<std::size_t>() : 0;
    before = from == 0 ? kLongConversation : from;
  }
}
BENCHMARK(BM_LoadEarlierMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmora::server

BENCHMARK_MAIN();
