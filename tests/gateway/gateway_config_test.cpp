/*
 * Checks how the gateway's settings are built from environment variables and an optional JSON
 * file. The environment supplies defaults for the services, and the file then overrides single
 * fields, leaving the others as they were. Bad input must come back as an error whose description
 * points at its source: the variable, the config text or the file name. The tests pass their own
 * Environment, so variables of the machine running them play no part.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gateway/gateway_config.h"
#include "support/temp_dir.h"

namespace velmora::gateway {
namespace {

const Environment kEnvironment{{"OPENAI_API_KEY", "sk-env"}, {"MIXTRAL_KEY", "mx-env"}};

TEST(GatewayConfig, EnvironmentGivesEveryServiceTheOpenAiUpstream) {
  const auto bare = loadGatewayConfig(Environment{});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value().service("openai-gpt").target.baseUrl, "https://api.openai.com/v1");
  // A missing key is an empty string, not an error, so a gateway without any keys still loads.
  EXPECT_EQ(bare.value().service("openai-embedding").target.apiKey, "");
  EXPECT_EQ(bare.value().upstreamTimeout, std::chrono::seconds(60));

  const auto set = loadGatewayConfig(Environment{{"OPENAI_BASE_URL", "http://127.0.0.1:8080/v1/"}, {"OPENAI_API_KEY", "sk-env"}});
  ASSERT_TRUE(set.ok());
  for (const char* service : {"openai-gpt", "mixtral-8x7b-instruct", "openai-embedding"}) {
    // The trailing slash is dropped, so that a path can be appended with its own slash without
    // doubling it.
    EXPECT_EQ(set.value().service(service).target.baseUrl, "http://127.0.0.1:8080/v1");
    EXPECT_EQ(set.value().service(service).target.apiKey, "sk-env");
    // No provider is chosen unless the file names one, which keeps "not set" distinct from an
    // explicit offline.
    EXPECT_FALSE(set.value().service(service).provider.has_value());
  }
}

TEST(GatewayConfig, OfflinePaceComesFromTheEnvironmentOrIsInstant) {
  const auto bare = loadGatewayConfig(Environment{});
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare.value().offlinePace.instant());
  EXPECT_EQ(bare.value().offlinePace.dueAt(40), std::chrono::milliseconds(0));

  // The first number is the initial delay in milliseconds, the second a rate per second: position
  // 30 is due at 300 + 30 / 30 * 1000 = 1300 ms.
  const auto paced = loadGatewayConfig(Environment{{"VELMORA_OFFLINE_PACE", "300,30"}});
  ASSERT_TRUE(paced.ok());
  const OfflinePace& pace = paced.value().offlinePace;
  EXPECT_FALSE(pace.instant());
  EXPECT_EQ(pace.dueAt(0), std::chrono::milliseconds(300));
  EXPECT_EQ(pace.dueAt(30), std::chrono::milliseconds(1300));

  // Covers a missing part, text that is no number, negatives, trailing characters, a delay out of
  // range and a wrong separator. None of them may fall back to the instant pace.
  for (const char* wrong : {"300", "a,30", "-1,30", "300,30x", "300,-2", "70000,30", ",", "300;30"}) {
    const auto refused = loadGatewayConfig(Environment{{"VELMORA_OFFLINE_PACE", wrong}});
    ASSERT_FALSE(refused.ok()) << wrong;
    EXPECT_NE(refused.error().description.find("VELMORA_OFFLINE_PACE"), std::string::npos) << wrong;
  }
}

TEST(GatewayConfig, FileRefinesServicesAndAdultContentModels) {
  // apiKeyEnv names a variable to look up, while apiKey holds the key itself; the mixtral entry
  // uses the first form and openai-tts the second.
  const auto config = loadGatewayConfig(kEnvironment, R"({
    "upstreamTimeoutSeconds": 2.5,
    "services": {
      "mixtral-8x7b-instruct": {"baseUrl": "https://llm.example/v1/", "apiKeyEnv": "MIXTRAL_KEY", "model": "mixtral"},
      "openai-embedding": {"provider": "offline"},
      "openai-tts": {"apiKey": "tts-key", "voice": "nova"}
    },
    "nsfwModels": {"capybara": {"model": "capybara-34b"}}
  })");
  ASSERT_TRUE(config.ok()) << config.error().description;
  const UpstreamTarget mixtral = config.value().service("mixtral-8x7b-instruct").target;
  EXPECT_EQ(mixtral.baseUrl, "https://llm.example/v1");
  EXPECT_EQ(mixtral.apiKey, "mx-env");
  EXPECT_EQ(mixtral.model, "mixtral");
  // The file does not mention openai-gpt, so it keeps the key from the environment.
  EXPECT_EQ(config.value().service("openai-gpt").target.apiKey, "sk-env");
  EXPECT_EQ(config.value().service("openai-embedding").provider, ProviderKind::offline);
  EXPECT_EQ(config.value().service("openai-tts").settings.value("voice", ""), "nova");
  EXPECT_EQ(config.value().upstreamTimeout, std::chrono::milliseconds(2500));

  // over() lays the entry on top of the service's target: capybara sets only a model, so the base
  // URL and key are still mixtral's.
  const UpstreamTarget capybara = config.value().nsfwModels.at("capybara").over(mixtral);
  EXPECT_EQ(capybara.baseUrl, "https://llm.example/v1");
  EXPECT_EQ(capybara.apiKey, "mx-env");
  EXPECT_EQ(capybara.model, "capybara-34b");
}

TEST(GatewayConfig, RefusesFilesThatCannotMeanAnything) {
  // Some of these are valid JSON of the wrong shape, such as an array at the top. Among the
  // timeouts, 0.0001 seconds is a tenth of a millisecond, below the unit the setting is compared
  // in, and 1e300 is far too large for a duration.
  const char* bad[] = {
      "not json",
      "[]",
      R"({"upstreamTimeoutSeconds": 0})",
      R"({"upstreamTimeoutSeconds": 0.0001})",
      R"({"upstreamTimeoutSeconds": 1e300})",
      R"({"upstreamTimeoutSeconds": "60"})",
      R"({"services": {"gpt-5": {}}})",
      R"({"services": {"openai-gpt": "https://x"}})",
      R"({"services": {"openai-gpt": {"baseUrl": "file:///etc/passwd"}}})",
      R"({"services": {"openai-gpt": {"apiKey": 42}}})",
      R"({"services": {"openai-gpt": {"provider": "magic"}}})",
      R"({"nsfwModels": {"mistral": "mistral-7b"}})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // kEnvironment loads without error on its own, so each refusal is due to the text.
    const auto config = loadGatewayConfig(kEnvironment, text);
    ASSERT_FALSE(config.ok());
    EXPECT_TRUE(config.error().description.starts_with("config: ")) << config.error().description;
  }
  // The environment's base URL is checked as well: this one lacks a scheme.
  EXPECT_FALSE(loadGatewayConfig(Environment{{"OPENAI_BASE_URL", "api.openai.com"}}).ok());
}

TEST(GatewayConfig, ReadsTheFileAndNamesOneItCannotRead) {
  testing::TempDir folder;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(folder.file("gateway.json")) << R"({"services": {"openai-gpt": {"model": "local-model"}}})";
  const auto config = loadGatewayConfigFile(kEnvironment, folder.file("gateway.json"));
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value().service("openai-gpt").target.model, "local-model");

  const auto missing = loadGatewayConfigFile(kEnvironment, folder.file("missing.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().description.find("missing.json"), std::string::npos);
}

}  // namespace
}  // namespace velmora::gateway
