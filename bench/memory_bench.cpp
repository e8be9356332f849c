// The memory stream's local work, each beside the anchor it is judged by:
//   - a warm search (revision check, scoring, ranking) against a tuned flat
//     scan over pre-decoded vectors with precomputed norms, and against
//     FAISS's exhaustive inner-product index on the same vectors;
//   - decoding a stored document cold against a bare simdjson parse into
//     the same structures;
//   - appending one memory to a stored list of 1,000.
// Vectors have 1536 values, as the embedding service returns them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <faiss/IndexFlat.h>
#include <simdjson.h>

#include "engine/memory_archive.h"
#include "engine/memory_records.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

constexpr std::size_t kDimension = 1536;
constexpr std::size_t kTopCount = 2;
constexpr const char* kKey = "memoriesWithVelmora";

class NullLog final : public platform::Log {
 public:
  void line(std::string_view) override {}
};

std::vector<float> randomVector(std::mt19937& random) {
  std::normal_distribution<float> value(0.0f, 0.025f);
  std::vector<float> vector(kDimension);
  for (float& v : vector) v = value(random);
  return vector;
}

// `count` memories as the stream stores them, and the stored document.
struct Corpus {
  std::vector<services::EmbeddingData> records;
  std::string document;
  std::vector<float> query;
};

const Corpus& corpus(std::size_t count) {
  static std::map<std::size_t, Corpus> made;
  auto found = made.find(count);
  if (found != made.end()) return found->second;
  std::mt19937 random(42);
  Corpus c;
  c.document = "[]";
  for (std::size_t i = 0; i < count; ++i) {
    services::EmbeddingData record{
        "Date: Jan 5, 2024 at 3:04:05 PM, Tim and Velmora talked about the weather, a film and her day at the store " +
            std::to_string(i),
        randomVector(random), services::fromReferenceSeconds(726160245.0 + static_cast<double>(i) * 600), 0.105f};
    appendToDocument(c.document, i, encodeMemoryRecord(record).value());
    c.records.push_back(std::move(record));
  }
  c.query = randomVector(random);
  return made.emplace(count, std::move(c)).first->second;
}

// A preference store in a temporary folder holding the corpus' document.
struct StoredCorpus {
  explicit StoredCorpus(std::size_t count)
      : data(corpus(count)), prefs(platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value()) {
    prefs->setValue(kKey, platform::Bytes{data.document}).value();
  }
  const Corpus& data;
  testing::TempDir dir;
  std::unique_ptr<platform::PreferenceStore> prefs;
  NullLog log;
  platform::SystemClock clock;
};

// --- warm search

void BM_SearchLocalWarm(benchmark::State& state) {
  StoredCorpus stored(static_cast<std::size_t>(state.range(0)));
  MemoryArchive archive(*stored.prefs, stored.log, stored.clock);
  archive.rankMemories(stored.data.query, kKey, kTopCount).value();
  for (auto _ : state) benchmark::DoNotOptimize(archive.rankMemories(stored.data.query, kKey, kTopCount));
}
BENCHMARK(BM_SearchLocalWarm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SearchWithLogLinesWarm(benchmark::State& state) {
  StoredCorpus stored(static_cast<std::size_t>(state.range(0)));
  MemoryArchive archive(*stored.prefs, stored.log, stored.clock);
  archive.searchMemories(stored.data.query, kKey, kTopCount).value();
  for (auto _ : state) benchmark::DoNotOptimize(archive.searchMemories(stored.data.query, kKey, kTopCount));
}
BENCHMARK(BM_SearchWithLogLinesWarm)->Arg(10000)->Unit(benchmark::kMillisecond);

// Anchor: one contiguous matrix, norms computed beforehand, eight running
// sums per dot product, a partial sort for the best two.
void BM_FlatScanAnchor(benchmark::State& state) {
  const Corpus& data = corpus(static_cast<std::size_t>(state.range(0)));
  const std::size_t n = data.records.size();
  std::vector<float> matrix;
  matrix.reserve(n * kDimension);
  std::vector<float> norms;
  for (const auto& record : data.records) {
    matrix.insert(matrix.end(), record.embedding.begin(), record.embedding.end());
    float sum = 0;
    for (float v : record.embedding) sum += v * v;
    norms.push_back(std::sqrt(sum));
  }
  std::vector<float> scores(n);
  std::vector<std::size_t> order(n);
  for (auto _ : state) {
    float queryNorm = 0;
    for (float v : data.query) queryNorm += v * v;
    queryNorm = std::sqrt(queryNorm);
    for (std::size_t r = 0; r < n; ++r) {
      const float* m = matrix.data() + r * kDimension;
      float s[8] = {};
      for (std::size_t i = 0; i < kDimension; i += 8) {
        for (std::size_t j = 0; j < 8; ++j) s[j] += data.query[i + j] * m[i + j];
      }
      const float dot = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
      scores[r] = 1.0f + dot / (queryNorm * norms[r]) + data.records[r].importance;
    }
    for (std::size_t r = 0; r < n; ++r) order[r] = r;
    std::partial_sort(order.begin(), order.begin() + kTopCount, order.end(), [&](std::size_t a, std::size_t b) {
      return scores[a] != scores[b] ? scores[a] > scores[b] : a < b;
    });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_FlatScanAnchor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Anchor: FAISS's exhaustive inner-product index over the same vectors,
// normalised beforehand so the inner product is the cosine.
void BM_FaissFlatIP(benchmark::State& state) {
  const Corpus& data = corpus(static_cast<std::size_t>(state.range(0)));
  faiss::IndexFlatIP index(kDimension);
  std::vector<float> matrix;
  for (const auto& record : data.records) {
    const float norm = euclideanNorm(record.embedding);
    for (float v : record.embedding) matrix.push_back(v / norm);
  }
  index.add(static_cast<faiss::Index::idx_t>(data.records.size()), matrix.data());
  std::vector<float> query = data.query;
  const float queryNorm = euclideanNorm(query);
  for (float& v : query) v /= queryNorm;
  std::vector<float> distances(kTopCount);
  std::vector<faiss::Index::idx_t> labels(kTopCount);
  for (auto _ : state) {
    index.search(1, query.data(), kTopCount, distances.data(), labels.data());
    benchmark::DoNotOptimize(labels.data());
  }
}
BENCHMARK(BM_FaissFlatIP)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// --- cold decode

void BM_DecodeDocumentCold(benchmark::State& state) {
  std::string document = corpus(static_cast<std::size_t>(state.range(0))).document;
  document.reserve(document.size() + simdjson::SIMDJSON_PADDING);
  for (auto _ : state) benchmark::DoNotOptimize(decodeMemoryDocument(document));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_DecodeDocumentCold)->Arg(1000)->Unit(benchmark::kMillisecond);

// Anchor: the same parse into the same structures with no checks at all:
// keys taken in their written order, no range or completeness tests.
void BM_BareSimdjsonAnchor(benchmark::State& state) {
  const std::string& text = corpus(static_cast<std::size_t>(state.range(0))).document;
  simdjson::padded_string document(text);
  for (auto _ : state) {
    simdjson::ondemand::parser parser;
    MemoryRecords records;
    std::vector<float> vector;
    auto parsed = parser.iterate(document);
    for (auto element : parsed.get_array()) {
      auto object = element.get_object();
      const std::string_view context = object["context"].get_string();
      vector.clear();
      for (auto value : object["embedding"].get_array()) vector.push_back(static_cast<float>(double(value)));
      const double createdAt = object["createdAt"];
      const double importance = object["importance"];
      records.append(std::string(context), vector, createdAt, static_cast<float>(importance));
    }
    benchmark::DoNotOptimize(records.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BareSimdjsonAnchor)->Arg(1000)->Unit(benchmark::kMillisecond);

// --- append

// One memory added to a stored list of `range(0)` (growing by one per
// iteration) by the archive that made the previous append: the usual case,
// since the engine's own archive is the list's only writer.
void BM_AppendMemoryWarm(benchmark::State& state) {
  StoredCorpus stored(static_cast<std::size_t>(state.range(0)));
  MemoryArchive archive(*stored.prefs, stored.log, stored.clock);
  const services::EmbeddingData record = stored.data.records.front();
  archive.appendMemory(record, kKey);
  for (auto _ : state) archive.appendMemory(record, kKey);
}
BENCHMARK(BM_AppendMemoryWarm)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same append when another writer changed the list first, so the
// archive must read and decode it again.
void BM_AppendMemoryCold(benchmark::State& state) {
  StoredCorpus stored(static_cast<std::size_t>(state.range(0)));
  MemoryArchive archive(*stored.prefs, stored.log, stored.clock);
  const services::EmbeddingData record = stored.data.records.front();
  for (auto _ : state) {
    state.PauseTiming();
    stored.prefs->setValue(kKey, platform::Bytes{stored.data.document}).value();
    state.ResumeTiming();
    archive.appendMemory(record, kKey);
  }
}
BENCHMARK(BM_AppendMemoryCold)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Anchor: the preference store's own write of a value that size, growing by
// one record's bytes per write as the appends do (the copy handed to the
// store included): the floor under any append that keeps the stored format.
// Rewriting an unchanged value would be no anchor: SQLite skips overflow
// pages whose bytes did not change.
void BM_StoreWriteAnchor(benchmark::State& state) {
  StoredCorpus stored(static_cast<std::size_t>(state.range(0)));
  const std::size_t recordBytes = stored.data.document.size() / static_cast<std::size_t>(state.range(0));
  std::string value = stored.data.document;
  for (auto _ : state) {
    value.append(recordBytes, ' ');
    stored.prefs->setValue(kKey, platform::Bytes{value}).value();
  }
}
BENCHMARK(BM_StoreWriteAnchor)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A setting read (what the main queue does all the time) while another
// thread keeps appending memories to a 1,000-record list, as the store queue
// does after each summary. One read per millisecond for two seconds spans
// about twenty appends; the counters give the slowest reads. Reads use a
// connection of their own, so none should wait for an append's write.
void BM_SettingReadDuringAppends(benchmark::State& state) {
  StoredCorpus stored(static_cast<std::size_t>(state.range(0)));
  (void)stored.prefs->setValue("totalChatCount", std::int64_t{41});
  MemoryArchive archive(*stored.prefs, stored.log, stored.clock);
  const services::EmbeddingData record = stored.data.records.front();
  std::atomic<bool> stop{false};
  std::atomic<int> appends{0};
  std::thread appender([&] {
    while (!stop) {
      archive.appendMemory(record, kKey);
      ++appends;
    }
  });
  while (appends == 0) std::this_thread::yield();

  std::vector<double> waits;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(stored.prefs->intValue("totalChatCount", 0));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    waits.push_back(took.count() * 1e3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  appender.join();
  std::sort(waits.begin(), waits.end());
  state.counters["p99_ms"] = waits[waits.size() * 99 / 100];
  state.counters["max_ms"] = waits.back();
  state.counters["appends"] = appends.load();
}
BENCHMARK(BM_SettingReadDuringAppends)->Arg(1000)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora::engine

BENCHMARK_MAIN();
