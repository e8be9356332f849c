/*
 * Checks that offline embeddings are repeatable unit vectors in which shared words bring texts
 * closer, and that the provider wraps them in the embeddings JSON reply. The vector tests call
 * offlineEmbedding directly. The provider test then takes that function's result as its expected
 * value, so it checks the wrapping and not the numbers. Outcomes arrive through a callback and are
 * read as soon as serve returns, so the provider has to answer before returning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gateway/offline_embedding.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;

// Runs over the length of a, so b must be at least as long, and a zero vector would divide by
// zero. For (3,4) and (4,3) it gives 24 / (5 * 5) = 0.96.
double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return dot / (std::sqrt(aa) * std::sqrt(bb));
}

TEST(OfflineEmbedding, IsADeterministicUnitVectorForAnyText) {
  for (const char* text : {"Sam told Velmora about his chemistry exam.", "", "   \n", "!!!", "Ça va? 你好",
                           "a"}) {
    SCOPED_TRACE(text);
    const std::vector<float> vector = offlineEmbedding(text);
    ASSERT_EQ(vector.size(), kEmbeddingDimensions);
    double squares = 0;
    for (const float value : vector) squares += double(value) * value;
    // Texts without a single word must pass this too, so an all-zero vector is not an acceptable
    // result for them. The tolerance absorbs float rounding.
    EXPECT_NEAR(squares, 1.0, 1e-5);
    EXPECT_EQ(vector, offlineEmbedding(text));
  }
}

TEST(OfflineEmbedding, TextsSharingWordsAreNearerThanTextsThatDoNot) {
  struct Case {
    const char* query;
    const char* near;
    const char* far;
  };
  const Case cases[] = {
      {"chemistry exam tomorrow", "Sam is nervous about the chemistry exam", "Velmora adopted a lost kitten"},
      {"the kitten", "Velmora found a lost kitten in the rain", "Sam passed his driving test"},
      {"Driving TEST", "sam passed his driving test", "they watched a movie about space"},
      {"playing video games", "Velmora enjoys playing games", "Sam cooked pasta for dinner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto query = offlineEmbedding(c.query);
    // The margin demands a clear gap: if the far text scores 0.2, the near one must score above
    // 0.3.
    EXPECT_GT(cosine(query, offlineEmbedding(c.near)), cosine(query, offlineEmbedding(c.far)) + 0.1);
  }
}

TEST(OfflineEmbeddingProvider, AnswersInTheEmbeddingsFormForOneOrManyTexts) {
  OfflineEmbeddingProvider provider;
  // Shared by all the serve calls below and overwritten by the callback, so each result is checked
  // before the next call.
  ProviderOutcome outcome = platform::ServerResponse{};
  const auto serve = [&](const std::string& body) {
    provider.serve(ProviderRequest{"openai-embedding", {}, body, {}}, [&](ProviderOutcome o) { outcome = std::move(o); });
  };

  serve(R"({"model":"text-embedding-ada-002","input":"two words"})");
  ASSERT_TRUE(std::holds_alternative<platform::ServerResponse>(outcome));
  json body = json::parse(std::get<platform::ServerResponse>(outcome).body);
  EXPECT_EQ(body["object"], "list");
  EXPECT_EQ(body["model"], "text-embedding-ada-002");
  ASSERT_EQ(body["data"].size(), 1u);
  EXPECT_EQ(body["data"][0]["object"], "embedding");
  EXPECT_EQ(body["data"][0]["index"], 0);
  EXPECT_EQ(body["data"][0]["embedding"].get<std::vector<float>>(), offlineEmbedding("two words"));
  EXPECT_EQ(body["usage"]["prompt_tokens"], 2);
  EXPECT_EQ(body["usage"]["total_tokens"], 2);

  serve(R"({"model":"text-embedding-ada-002","input":["one","two"]})");
  body = json::parse(std::get<platform::ServerResponse>(outcome).body);
  ASSERT_EQ(body["data"].size(), 2u);
  EXPECT_EQ(body["data"][1]["index"], 1);
  EXPECT_EQ(body["data"][1]["embedding"].get<std::vector<float>>(), offlineEmbedding("two"));

  // Builds a well-formed array of 10,000 empty strings, so malformed JSON cannot be the reason for
  // its refusal.
  std::string tooMany = R"({"input":[)";
  for (int i = 0; i < 10000; ++i) tooMany += i == 0 ? "\"\"" : ",\"\"";
  tooMany += "]}";
  for (const std::string& bad : {std::string("[]"), std::string(R"({"model":"m"})"), std::string(R"({"input":3})"),
                                 std::string(R"({"input":[]})"), std::string(R"({"input":["a",1]})"), tooMany}) {
    // Cut short because the oversized body is about 30,000 characters long.
    SCOPED_TRACE(bad.substr(0, 40));
    serve(bad);
    ASSERT_TRUE(std::holds_alternative<GatewayFailure>(outcome));
    EXPECT_EQ(std::get<GatewayFailure>(outcome).status, 400);
  }
}

}  // namespace
}  // namespace velmora::gateway
