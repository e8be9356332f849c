/*
 * Checks that OfflineChatProvider answers a chat request in the chat completion form and refuses
 * malformed ones with status 400. The test calls serve() directly and reads the outcome its
 * callback stored. The expected text comes from calling offlineCompanionAnswer() with the same
 * prompt, so the comparison relies on equal prompts getting equal answers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "companion/companion_prompts.h"
#include "companion/offline_companion.h"
#include "gateway/offline_chat_provider.h"

namespace velmora::gateway {
namespace {

using companion::offlineCompanionAnswer;
using companion::replyPrompt;
using nlohmann::json;

TEST(OfflineChatProvider, AnswersInTheChatCompletionForm) {
  OfflineChatProvider provider;
  // The extra braces around the message make messages an array holding one object.
  const json request = {{"model", "gpt-3.5-turbo"},
                        {"messages", {{{"role", "user"}, {"content", replyPrompt("hi")}}}},
                        {"temperature", 1.0},
                        {"allowNSFW", true},
                        {"NSFWMode", "mistral"}};
  ProviderOutcome outcome = platform::ServerResponse{};
  provider.serve(ProviderRequest{"openai-gpt", {}, request.dump(), {}}, [&](ProviderOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(std::holds_alternative<platform::ServerResponse>(outcome));
  const auto& response = std::get<platform::ServerResponse>(outcome);
  EXPECT_EQ(response.status, 200);
  const json body = json::parse(response.body);
  EXPECT_TRUE(body["id"].is_string());
  EXPECT_EQ(body["object"], "chat.completion");
  EXPECT_TRUE(body["created"].is_number_integer());
  EXPECT_EQ(body["model"], "gpt-3.5-turbo");
  ASSERT_EQ(body["choices"].size(), 1u);
  EXPECT_EQ(body["choices"][0]["index"], 0);
  EXPECT_EQ(body["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(body["choices"][0]["message"]["role"], "assistant");
  EXPECT_EQ(body["choices"][0]["message"]["content"], offlineCompanionAnswer(replyPrompt("hi")));
  EXPECT_EQ(body["usage"]["total_tokens"],
            body["usage"]["prompt_tokens"].get<int>() + body["usage"]["completion_tokens"].get<int>());

  // The bodies fail in turn for not being JSON, lacking messages, having no user message and
  // having content that is not a string. The outcome still holds the good response at the start,
  // so the first bad request fails the test if its callback does not run.
  for (const char* bad : {"not json", "{}", R"({"messages":[{"role":"system","content":"x"}]})",
                          R"({"messages":[{"role":"user","content":42}]})"}) {
    SCOPED_TRACE(bad);
    provider.serve(ProviderRequest{"openai-gpt", {}, bad, {}}, [&](ProviderOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(std::holds_alternative<GatewayFailure>(outcome));
    EXPECT_EQ(std::get<GatewayFailure>(outcome).status, 400);
  }
}

}  // namespace
}  // namespace velmora::gateway
