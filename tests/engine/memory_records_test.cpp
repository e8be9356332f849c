/*
 * Follows memories from stored JSON to a ranked search result. decodeMemoryDocument turns a whole
 * document into MemoryRecords or fails as a whole, while encodeMemoryRecord and appendToDocument
 * go the other way by splicing one record's text into an existing array. scoreMemories then gives
 * one score per record, in stored order, and bestMemories turns those into record indices. The
 * scoring tests build their records in memory through recordsOf, so they don't depend on the
 * decoder.
 */
#include "engine/memory_records.h"

#include <cmath>

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

// The stored memories in the forms the decoder must read: dates as seconds
// since 2001, floats in their short form, keys in any order, escapes, and an
// empty vector.
constexpr const char* kStoredDocument = R"([
{"context":"Date: Jan 5, 2024 at 3:04:05 PM, We met at the store.","embedding":[0.0123,-0.5,1,2.5e-05],"createdAt":726160245.123456,"importance":0.105},
{"importance":0.015,"createdAt":726246645,"embedding":[],"context":"Date: Jan 6, 2024 at 3:04:05 PM, She said \"hi\"\n\u00e9 \/"}
])";

TEST(MemoryRecords, DecodesTheStoredMemories) {
  std::string bytes = kStoredDocument;
  auto decoded = decodeMemoryDocument(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  const MemoryRecords& records = decoded.value();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.context(0), "Date: Jan 5, 2024 at 3:04:05 PM, We met at the store.");
  EXPECT_EQ(std::vector<float>(records.embedding(0).begin(), records.embedding(0).end()),
            (std::vector<float>{0.0123f, -0.5f, 1.0f, 2.5e-05f}));
  // Needs a double: near 726 million a float can only step in units of 64 seconds.
  EXPECT_DOUBLE_EQ(records.createdAt(0), 726160245.123456);
  EXPECT_EQ(records.importance(0), 0.105f);
  // The norm is the vector's Euclidean length, here about 1.1181.
  EXPECT_FLOAT_EQ(records.norm(0), std::sqrt(0.0123f * 0.0123f + 0.25f + 1.0f + 2.5e-05f * 2.5e-05f));
  EXPECT_EQ(records.context(1), "Date: Jan 6, 2024 at 3:04:05 PM, She said \"hi\"\n\xc3\xa9 /");
  EXPECT_TRUE(records.embedding(1).empty());

  const auto record = records.record(0);
  EXPECT_DOUBLE_EQ(services::referenceSeconds(record.createdAt), 726160245.123456);
  // 2001 begins 978307200 seconds after 1970, and 726160245 + 978307200 = 1704467445.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(record.createdAt), 1704467445) << "2024-01-05 15:10:45 UTC";
}

TEST(MemoryRecords, RejectsAnythingButAnArrayOfCompleteRecords) {
  // The inside of one complete record, without braces, so the cases that use it are wrong only in
  // what surrounds it.
  const std::string ok = R"("context":"a","embedding":[1],"createdAt":1,"importance":0.1)";
  // 1e39 is valid JSON but lies above the largest float, about 3.4e38, so it must fail and not
  // turn into infinity. In "cut short" the first record is complete, yet the document is still
  // rejected whole.
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"missing importance", R"([{"context":"a","embedding":[1],"createdAt":1}])"},
      {"missing context", R"([{"embedding":[1],"createdAt":1,"importance":0.1}])"},
      {"context not text", R"([{"context":5,"embedding":[1],"createdAt":1,"importance":0.1}])"},
      {"embedding holds text", R"([{"context":"a","embedding":["1"],"createdAt":1,"importance":0.1}])"},
      {"embedding beyond Float", R"([{"context":"a","embedding":[1e39],"createdAt":1,"importance":0.1}])"},
      {"createdAt as date text", R"([{"context":"a","embedding":[1],"createdAt":"2024-01-05","importance":0.1}])"},
      {"object, not array", "{" + ok + "}"},
      {"second array after the first", "[{" + ok + "}] []"},
      {"cut short", "[{" + ok + "},{\"context\":\"b\""},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::string bytes = c.document;
    EXPECT_FALSE(decodeMemoryDocument(bytes).ok()) << c.name;
  }
}

TEST(MemoryRecords, EncodedRecordsSpliceIntoADocumentThatDecodesBack) {
  // The quotes, backslash, newline and control character all need escaping in JSON.
  services::EmbeddingData first{"Date: x, line one\nwith \"quotes\" and \\ and \x01", {0.1f, -1e-07f, 3.0f},
                                services::fromReferenceSeconds(726160245.5), 0.105f};
  // Covers an empty vector and a date before 2001, which is stored as a negative number.
  services::EmbeddingData second{"second", {}, services::fromReferenceSeconds(-12.25), 1.5f};

  auto firstText = encodeMemoryRecord(first);
  auto secondText = encodeMemoryRecord(second);
  ASSERT_TRUE(firstText.ok() && secondText.ok());
  // Widened to double, 0.105f would print as 0.1049999967 and so on; the short form keeps the text
  // small and still reads back to the same float.
  EXPECT_NE(firstText.value().find("\"importance\":0.105}"), std::string::npos) << "floats in short form";

  // The blank inside the brackets and the newline after them mean the splice can't assume that the
  // last character is the bracket or that the array starts out tight. The counts 0 and 1 passed
  // below are the records already present: the second splice needs a comma, the first must not add
  // one.
  std::string document = "[ ]\n";
  appendToDocument(document, 0, firstText.value());
  appendToDocument(document, 1, secondText.value());
  auto decoded = decodeMemoryDocument(document);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description << "\n" << document;
  ASSERT_EQ(decoded.value().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& expected = i == 0 ? first : second;
    const auto actual = decoded.value().record(i);
    EXPECT_EQ(actual.context, expected.context);
    EXPECT_EQ(actual.embedding, expected.embedding);
    EXPECT_EQ(actual.createdAt, expected.createdAt);
    EXPECT_EQ(actual.importance, expected.importance);
  }
}

TEST(MemoryRecords, RecordsThatCannotBeWrittenSafelyAreRefused) {
  // JSON has no way to write infinity or NaN, and its text must be valid Unicode, so each of these
  // must fail before reaching a document.
  const services::EmbeddingData cases[] = {
      {"not \xff UTF-8", {1.0f}, {}, 0.1f},
      {"infinite value", {INFINITY}, {}, 0.1f},
      {"NaN importance", {1.0f}, {}, NAN},
  };
  for (const auto& record : cases) EXPECT_FALSE(encodeMemoryRecord(record).ok()) << record.context;
}

// Names follow the index (m0, m1) and dates rise by 60 seconds from 1000, so stored order is
// oldest first.
MemoryRecords recordsOf(const std::vector<std::pair<std::vector<float>, float>>& vectorsAndImportance) {
  MemoryRecords records;
  double createdAt = 1000;
  for (const auto& [vector, importance] : vectorsAndImportance) {
    records.append("m" + std::to_string(records.size()), vector, createdAt, importance);
    createdAt += 60;
  }
  return records;
}

TEST(MemoryRecords, ScoresAreRelevancePlusImportancePlusOne) {
  const std::vector<float> query = {3, 4};
  const MemoryRecords records = recordsOf({
      {{3, 4}, 0.1f},        // same direction
      {{-4, 3}, 0.5f},       // orthogonal
      {{6, 8, 100}, 0.0f},   // longer: compared over the query's length
      {{1}, 0.9f},           // shorter: not compared
      {{0, 0}, 0.2f},        // zero vector: relevance 0, not NaN
  });
  // The query's length is 5. For {6, 8, 100} only the first two values count, in the norm too: (18
  // + 32) / (5 * 10) = 1. Using its full norm of about 100.5 would give roughly 0.1.
  const auto scores = scoreMemories(records, query, euclideanNorm(query), 5000);
  ASSERT_EQ(scores.size(), 5u);
  const struct {
    bool compared;
    float relevance;
    float score;
  } expected[] = {{true, 1.0f, 2.1f}, {true, 0.0f, 1.5f}, {true, 1.0f, 2.0f}, {false, 0, 0}, {true, 0.0f, 1.2f}};
  for (std::size_t i = 0; i < scores.size(); ++i) {
    EXPECT_EQ(scores[i].compared, expected[i].compared) << i;
    EXPECT_NEAR(scores[i].relevance, expected[i].relevance, 1e-6) << i;
    EXPECT_NEAR(scores[i].score, expected[i].score, 1e-6) << i;
  }
  // Scores 2.1, 2.0, 1.5 and 1.2 give this order. Record 3 wasn't compared, so it stays out even
  // though ten were asked for.
  EXPECT_EQ(bestMemories(scores, 10), (std::vector<std::size_t>{0, 2, 1, 4}));
  EXPECT_EQ(bestMemories(scores, 1), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(bestMemories(scores, 0).empty());
}

TEST(MemoryRecords, EqualScoresKeepStoredOrderWhateverTheAge) {
  // Stored order is oldest first; recency never separates equal scores.
  const MemoryRecords records =
      recordsOf({{{0, 1}, 0.3f}, {{1, 0}, 0.105f}, {{1, 0}, 0.105f}, {{0, 2}, 0.3f}, {{2, 0}, 0.105f}});
  // Each vector lies at 45 degrees to this query, so relevance is equal throughout and importance
  // alone forms two groups: 0 and 3 with 0.3, then 1, 2 and 4.
  const std::vector<float> query = {1, 1};
  const auto scores = scoreMemories(records, query, euclideanNorm(query), 1e9);
  EXPECT_EQ(bestMemories(scores, 5), (std::vector<std::size_t>{0, 3, 1, 2, 4}));
}

TEST(MemoryRecords, DotProductMatchesAPlainSumAtEveryLength) {
  // Lengths just below, at and above 16 would expose a sum that works in blocks and drops or
  // repeats the leftover elements; at 0 nothing may be read.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 1536u}) {
    std::vector<float> a(n), b(n);
    double expected = 0;
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = static_cast<float>((i % 7) - 3) * 0.25f;
      b[i] = static_cast<float>((i % 5) + 1) * 0.5f;
      expected += static_cast<double>(a[i]) * b[i];
    }
    EXPECT_NEAR(dotProduct(a.data(), b.data(), n), expected, 1e-3) << n;
  }
}

}  // namespace
}  // namespace velmora::engine
