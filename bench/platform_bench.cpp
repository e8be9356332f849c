// Costs of the platform pieces every turn leans on: preference reads and
// writes (small settings and a conversation-sized document), the rewrite a
// reset asks for, a console line in a rotating file, grapheme counting,
// regex scans and date texts.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/file_log.h"
#include "platform/preference_store.h"
#include "support/temp_dir.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

// A store in a fresh folder with one small setting and one document of
// `documentBytes` bytes.
struct StoreFixture {
  explicit StoreFixture(std::size_t documentBytes) {
    store = std::move(openSqlitePreferenceStore(dir.path() / "prefs.sqlite")).value();
    (void)store->setValue("agentName", std::string("Ava"));
    (void)store->setValue("messagesWithAva", std::string(documentBytes, 'm'));
  }
  // Declared before the store: the constructor needs the folder to place the database, and reverse
  // destruction order releases the store first.
  velmora::testing::TempDir dir;
  std::unique_ptr<PreferenceStore> store;
};

void BM_PrefsReadSmall(benchmark::State& state) {
  // Built outside the timed loop, so opening the database and the two first writes are not
  // measured.
  StoreFixture fixture(1024);
  for (auto _ : state) benchmark::DoNotOptimize(fixture.store->textValue("agentName", ""));
}
BENCHMARK(BM_PrefsReadSmall);

void BM_PrefsReadAbsentWithDefault(benchmark::State& state) {
  StoreFixture fixture(1024);
  // The fixture never writes this key, so each read takes the not-found path and falls back to 3.
  for (auto _ : state) benchmark::DoNotOptimize(fixture.store->intValue("neverWritten", 3));
}
BENCHMARK(BM_PrefsReadAbsentWithDefault);

void BM_PrefsRevision(benchmark::State& state) {
  StoreFixture fixture(1024);
  for (auto _ : state) benchmark::DoNotOptimize(fixture.store->revision("messagesWithAva"));
}
BENCHMARK(BM_PrefsRevision);

void BM_PrefsReadDocument(benchmark::State& state) {
  StoreFixture fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fixture.store->textValue("messagesWithAva", ""));
  // Reports throughput as well as time, which makes the 16 KiB, 256 KiB and 2 MiB runs comparable.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrefsReadDocument)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20);

void BM_PrefsWriteSmall(benchmark::State& state) {
  StoreFixture fixture(1024);
  std::int64_t i = 0;
  // The counter gives each write a new value (1, 2, 3 and so on), so none repeats the stored one.
  for (auto _ : state) (void)fixture.store->setValue("importanceSum", ++i);
}
// Wall time, because CPU time would leave out any waiting on the disk.
BENCHMARK(BM_PrefsWriteSmall)->UseRealTime();

void BM_PrefsWriteDocument(benchmark::State& state) {
  StoreFixture fixture(1024);
  const std::string document(static_cast<std::size_t>(state.range(0)), 'm');
  for (auto _ : state) (void)fixture.store->setValue("messagesWithAva", document);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrefsWriteDocument)->Arg(256 << 10)->UseRealTime();

// "Reset Memory" on a file that keeps `range(0)` bytes of another
// character's memories: a 1.3 MB conversation is written, removed and its
// remnants erased (VACUUM of what is left, then a truncating checkpoint);
// only the erase is timed.
void BM_PrefsEraseRemnants(benchmark::State& state) {
  StoreFixture fixture(1024);
  (void)fixture.store->setValue("memoriesWithOther", Bytes{std::string(static_cast<std::size_t>(state.range(0)), 'r')});
  const Bytes conversation{std::string(1300 << 10, 'c')};
  for (auto _ : state) {
    state.PauseTiming();
    (void)fixture.store->setValue("messagesWithAva", conversation);
    (void)fixture.store->remove("messagesWithAva");
    state.ResumeTiming();
    if (!fixture.store->eraseRemnants()) state.SkipWithError("eraseRemnants failed");
  }
}
BENCHMARK(BM_PrefsEraseRemnants)->Arg(2 << 20)->Arg(21 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One access line of the gateway's size into a file rotated at 5 MB
// (the rotations are part of the average).
void BM_FileLogLine(benchmark::State& state) {
  velmora::testing::TempDir dir;
  FileLog log(dir.path() / "access.log");
  const std::string line =
      "gateway endpoint=model service=openai-gpt status=200 duration_ms=812.4 request_bytes=2210 response_bytes=713";
  for (auto _ : state) log.line(line);
}
BENCHMARK(BM_FileLogLine);

// A reply of about 1 KB with stage directions, accents and emoji.
std::string sampleReply() {
  std::string reply;
  // Appends whole passages, so no multi-byte character is cut. A passage is 97 bytes in UTF-8, so
  // the loop stops after 11 passes at 1067 bytes.
  while (reply.size() < 1024) {
    // The second emoji is a family: three code points held together by two zero-width joiners, 18
    // bytes that count as one grapheme.
    reply += "(smiles softly) Zo\u00EB, it's good to see you again \U0001F319 "
             "\U0001F468\u200D\U0001F469\u200D\U0001F467 Tell me about your day! ";
  }
  return reply;
}

void BM_TextCharacterCount(benchmark::State& state) {
  const std::string reply = sampleReply();
  for (auto _ : state) benchmark::DoNotOptimize(text::characterCount(reply));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_TextCharacterCount);

void BM_TextRegexFindAll(benchmark::State& state) {
  const std::string reply = sampleReply();
  // Compiled once outside the loop, so only scanning is timed. The group captures the text between
  // the parentheses, here "smiles softly", once per passage.
  const auto regex = text::Regex::compile(R"(\(([^)]*)\))").value();
  for (auto _ : state) benchmark::DoNotOptimize(regex.findAll(reply));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_TextRegexFindAll);

void BM_TextMediumDateTimeRoundTrip(benchmark::State& state) {
  const TimePoint when(std::chrono::seconds(1704485045));
  // Each iteration formats and then parses that same text, so the figure is the sum of both
  // directions.
  for (auto _ : state) benchmark::DoNotOptimize(text::parseMediumDateTime(text::mediumDateTime(when)));
}
BENCHMARK(BM_TextMediumDateTimeRoundTrip);

}  // namespace
}  // namespace velmora::platform

BENCHMARK_MAIN();
