/*
 * Feeds answers in the shapes that different model servers send through reformChatAnswer and
 * reformEmbeddingAnswer, then hands the result to the app's own decoders in services. A row passes
 * when the decoder accepts the re-formed body and finds the text or numbers the server sent, with
 * gaps filled by defaults. Input that cannot be read must give no value, which is distinct from an
 * answer that is readable but refused for its content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/answer_form.h"
#include "services/gpt_response.h"
#include "services/openai_embedding_api.h"

namespace velmora::gateway {
namespace {

// Opens and closes the same number of brackets, so 2 gives "[[]]". The depth of 4000 used below is
// well-formed JSON of 8000 characters that must still be turned down.
std::string deeplyNested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What the app's own decoder makes of the re-formed answer.
struct ExpectedChoice {
  std::int64_t index;
  std::string role;
  std::string content;
  std::string finishReason;
};

// Answers as different kinds of OpenAI-compatible servers send them.
TEST(AnswerForm, EveryChatAnswerShapeDecodesInTheAppWithItsContentKept) {
  struct Case {
    const char* name;
    std::string upstream;
    std::vector<ExpectedChoice> choices;
  };
  // Gaps get defaults: a missing index becomes the choice's position, a missing role "assistant",
  // a null or missing finish_reason "stop". Values that are present stay, so a lone choice with
  // index 3 keeps 3 and "length" is not changed. Null content becomes an empty string, text parts
  // are joined ("Hello, " + "you."), and a text-completion server's text field serves as content
  // with its leading space intact.
  const Case cases[] = {
      {"the hosted service, complete",
       R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-3.5-turbo-0613",)"
       R"("system_fingerprint":null,"choices":[{"index":0,"message":{"role":"assistant","content":"Hi there!",)"
       R"("refusal":null},"logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":3,)"
       R"("total_tokens":12}})",
       {{0, "assistant", "Hi there!", "stop"}}},
      {"a test server without index",
       R"({"id":"x","object":"chat.completion","choices":[{"message":{"role":"assistant","content":"Mock answer"},)"
       R"("finish_reason":"stop"}]})",
       {{0, "assistant", "Mock answer", "stop"}}},
      {"a local server with finish_reason null",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Local"},"finish_reason":null}],)"
       R"("object":"chat.completion.chunk"})",
       {{0, "assistant", "Local", "stop"}}},
      {"finish_reason and role missing, extra fields",
       R"({"choices":[{"index":0,"message":{"content":"Bare","tool_calls":[],"reasoning_content":"hm"},"seed":7}],)"
       R"("timings":{"predicted_ms":12.5}})",
       {{0, "assistant", "Bare", "stop"}}},
      {"several choices, the second without index",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":"One"},"finish_reason":"length"},)"
       R"({"message":{"role":"assistant","content":"Two"},"finish_reason":"stop"}]})",
       {{0, "assistant", "One", "length"}, {1, "assistant", "Two", "stop"}}},
      {"content null (a tool call)",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":null},"finish_reason":"tool_calls"}]})",
       {{0, "assistant", "", "tool_calls"}}},
      {"content as text parts",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":[{"type":"text","text":"Hello, "},)"
       R"({"type":"text","text":"you."}]},"finish_reason":"stop"}]})",
       {{0, "assistant", "Hello, you.", "stop"}}},
      {"a text-completion server",
       R"({"object":"text_completion","choices":[{"text":" (smiles) Hi","index":0,"logprobs":null,)"
       R"("finish_reason":"stop"}]})",
       {{0, "assistant", " (smiles) Hi", "stop"}}},
      {"escapes, emoji and control characters kept exactly",
       R"({"choices":[{"index":3,"message":{"role":"assistant","content":"Line\none \"quoted\" \\ \u0001 caf\u00e9 )"
       "\xF0\x9F\x98\x80"
       R"("},"finish_reason":"stop"}]})",
       {{3, "assistant", "Line\none \"quoted\" \\ \x01 caf\xC3\xA9 \xF0\x9F\x98\x80", "stop"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = reformChatAnswer(c.upstream);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->refusedForContent);
    const auto decoded = services::decodeGPTResponse(answer->body);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description << "\n" << answer->body;
    ASSERT_TRUE(decoded.value().choices.has_value());
    const auto& choices = *decoded.value().choices;
    // The sizes must match before the loop, which uses the decoded choices' positions to index the
    // expected ones.
    ASSERT_EQ(choices.size(), c.choices.size()) << answer->body;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      EXPECT_EQ(choices[i].index, c.choices[i].index);
      EXPECT_EQ(choices[i].message.role, c.choices[i].role);
      EXPECT_EQ(choices[i].message.content, c.choices[i].content);
      EXPECT_EQ(choices[i].finish_reason, c.choices[i].finishReason);
    }
  }
}

TEST(AnswerForm, ChatAnswersNobodyCanReadOrThatRefuseAreToldApart) {
  // The finish_reason "content_filter" marks the refusal, not the empty content: the tool-call row
  // above also ends up with empty content and is not marked as refused.
  EXPECT_TRUE(reformChatAnswer(R"({"choices":[{"index":0,"message":{"role":"assistant","content":""},)"
                               R"("finish_reason":"content_filter"}]})")
                  ->refusedForContent);
  // An empty choices list is readable, unlike a missing one or one of the wrong type.
  EXPECT_TRUE(reformChatAnswer(R"({"choices":[]})").has_value());
  // Content 42 is turned down although null is accepted, and a choice with neither message nor
  // text offers nothing to take as content.
  for (const std::string& unreadable :
       {std::string("not json"), std::string("[]"), std::string(R"({"error":{"message":"overloaded"}})"),
        std::string(R"({"choices":"none"})"), std::string(R"({"choices":[7]})"),
        std::string(R"({"choices":[{"message":{"content":42}}]})"), std::string(R"({"choices":[{"index":0}]})"),
        R"({"choices":)" + deeplyNested(4000) + "}"}) {
    // Cut to 40 characters because the nested input runs to over 8000.
    SCOPED_TRACE(unreadable.substr(0, 40));
    EXPECT_FALSE(reformChatAnswer(unreadable).has_value());
  }
}

TEST(AnswerForm, EveryEmbeddingAnswerShapeDecodesInTheAppWithItsNumbersKept) {
  struct Case {
    const char* name;
    std::string upstream;
    std::string model;
    std::vector<std::vector<float>> vectors;
  };
  // The model named by the server wins; the name passed to reformEmbeddingAnswer is used in the
  // row that names none. A missing index is filled in from the position, so the second item of the
  // last row becomes 1.
  const Case cases[] = {
      {"the hosted service, complete",
       R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[0.0023064255,-0.009327292,1e-7]}],)"
       R"("model":"text-embedding-ada-002-v2","usage":{"prompt_tokens":8,"total_tokens":8}})",
       "text-embedding-ada-002-v2",
       {{0.0023064255f, -0.009327292f, 1e-7f}}},
      {"a local server without usage, object or index",
       R"({"data":[{"embedding":[0.5,-1,0]}],"model":"nomic-embed-text"})", "nomic-embed-text", {{0.5f, -1.0f, 0.0f}}},
      {"no model named, extra fields, two items",
       R"({"object":"list","data":[{"index":0,"embedding":[1],"extra":true},{"embedding":[2]}],"id":"e-1"})",
       "text-embedding-ada-002",
       {{1.0f}, {2.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = reformEmbeddingAnswer(c.upstream, "text-embedding-ada-002");
    ASSERT_TRUE(answer.has_value());
    const auto decoded = services::decodeEmbeddingResponse(*answer);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description << "\n" << *answer;
    EXPECT_EQ(decoded.value().model, c.model);
    ASSERT_EQ(decoded.value().data.size(), c.vectors.size());
    for (std::size_t i = 0; i < c.vectors.size(); ++i) {
      EXPECT_EQ(decoded.value().data[i].index, static_cast<long long>(i));
      // The floats are compared for exact equality, so the re-formed body must carry enough digits
      // for each number to read back unchanged.
      EXPECT_EQ(decoded.value().data[i].embedding, c.vectors[i]);
    }
  }
  // The data list must be there, and an embedding must be an array of numbers: a string in its
  // place, or one string among the numbers, gives no value.
  for (const std::string& unreadable :
       {std::string(R"({"object":"list"})"), std::string(R"({"data":[{"embedding":"AAAAPw=="}]})"),
        std::string(R"({"data":[{"embedding":[0.1,"x"]}]})"), std::string(R"({"data":[[0.1]]})"),
        R"({"data":)" + deeplyNested(4000) + "}"}) {
    SCOPED_TRACE(unreadable.substr(0, 40));
    EXPECT_FALSE(reformEmbeddingAnswer(unreadable, "m").has_value());
  }
}

}  // namespace
}  // namespace velmora::gateway
