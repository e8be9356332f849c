/*
 * Runs the `ask` command against a recording server that takes the place of both gateways, and
 * checks the request it sends as well as the text it prints. Preferences are stored first through
 * `prefs set`, then an answer is queued, then the command runs and the server's last request is
 * read back. A separate run with no gateway configured shows that the command also answers
 * offline.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/run_velmora.h"
#include "support/recording_server.h"

namespace velmora::app {
namespace {

using nlohmann::json;

// Accepted as a usable key as it stands; one case of FollowsTheOwnKeyRule drops its first
// character and is refused.
const std::string kOwnKey = "sk-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP012345";

// The JSON library turns a braced list of string-first pairs into an object and other lists into
// an array, so the extra braces make "choices" an array of one object.
std::string answerBody(const std::string& content) {
  return json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                            {"finish_reason", "stop"}}}}}
      .dump();
}

class AskCommandTest : public ::testing::Test {
 protected:
  void setPrefs(std::initializer_list<std::pair<std::string, std::string>> values) {
    // A failed ASSERT_EQ leaves only this helper, not the test that called it.
    for (const auto& [key, value] : values) ASSERT_EQ(velmora.run({"prefs", "set", key, value}).code, 0) << key;
  }
  CommandRun askThroughServer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ask");
    return velmora.run(std::move(arguments), {{"VELMORA_MODEL_GATEWAY", server.url()},
                                              {"VELMORA_SPEECH_GATEWAY", server.url()}});
  }
  std::string header(const platform::ServerRequest& request, std::string_view name) {
    // The lookup gives a null pointer for a missing header, so "<absent>" tells it apart from an
    // empty one.
    const std::string* value = platform::findHeader(request.headers, name);
    return value ? *value : "<absent>";
  }

  testing::RecordingServer server;
  VelmoraRunner velmora;
};

TEST_F(AskCommandTest, SendsThePromptWithTheStoredSettingsUnlessOverridden) {
  setPrefs({{"model", "gpt-4"}, {"modelTemperature", "0.3"}, {"allowNSFW", "false"}, {"selectedNSFWMode", "capybara"}});
  server.enqueue({200, {}, answerBody("Hi, Sam!")});
  CommandRun run = askThroughServer({"Hello"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Hi, Sam!\n");
  // Comparing parsed JSON ignores key order but fails on an extra field; it also needs the stored
  // texts "0.3" and "false" to arrive as a number and a boolean.
  EXPECT_EQ(json::parse(server.lastRequest().body),
            json::parse(R"({"model":"gpt-4","messages":[{"role":"user","content":"Hello"}],
                            "temperature":0.3,"allowNSFW":false,"NSFWMode":"capybara"})"));

  server.enqueue({200, {}, answerBody("Hey.")});
  // Zero is a real override: it must replace the stored 0.3, not count as unset.
  run = askThroughServer({"--model", "mixtral-8x7b-instruct", "--temperature", "0", "Hello"});
  EXPECT_EQ(run.out, "Hey.\n");
  json body = json::parse(server.lastRequest().body);
  EXPECT_EQ(body["model"], "mixtral-8x7b-instruct");
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(header(server.lastRequest(), "X-API-Service"), "mixtral-8x7b-instruct");
}

TEST_F(AskCommandTest, FollowsTheOwnKeyRule) {
  struct Case {
    const char* label;
    std::string useMyKey;
    std::string key;
    bool sent;
  } cases[] = {
      {"key not wanted", "false", "sk-short", true},
      {"usable key", "true", kOwnKey, true},
      {"key one character short", "true", kOwnKey.substr(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    setPrefs({{"useMyKey", c.useMyKey}, {"myAPIKey", c.key}, {"model", "gpt-4"}});
    std::size_t before = server.requestCount();
    // Queued for the refused case too; that case comes last, so its unused answer reaches no later
    // run.
    server.enqueue({200, {}, answerBody("answer")});
    CommandRun run = askThroughServer({"Hello"});
    if (!c.sent) {
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "no answer: \"useMyKey\" is on and \"myAPIKey\" is not a usable key\n");
      EXPECT_EQ(server.requestCount(), before);
      continue;
    }
    EXPECT_EQ(run.out, "answer\n");
    // With the own key in use the request names "gpt-3.5-turbo", although "gpt-4" is stored.
    bool withKey = c.useMyKey == "true";
    EXPECT_EQ(header(server.lastRequest(), "X-API-Key"), withKey ? kOwnKey : "<absent>");
    EXPECT_EQ(json::parse(server.lastRequest().body)["model"], withKey ? "gpt-3.5-turbo" : "gpt-4");
  }
}

TEST_F(AskCommandTest, AnswersOfflineWithNoConfiguration) {
  CommandRun run = velmora.run({"ask", "Hello"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_GT(run.out.size(), 1u);
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace velmora::app
