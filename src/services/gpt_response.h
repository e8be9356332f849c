// GPTResponse: the chat-completion answer as the client reads it, and the
// fixed answer that stands in for a body the gateway refused (status 418).
//
// Decoding is strict where the client relies on a key and blind to every
// other key: each choice needs an integer "index", a "message" with string
// "role" and "content", and a string "finish_reason" (missing or null makes
// the whole answer undecodable, even when another choice is complete).
// "choices" itself may be missing or null. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::services {

struct GPTResponse {
  struct Choice {
    struct Message {
      std::string role;
      std::string content;
    };
    std::int64_t index = 0;
    Message message;
    std::string finish_reason;
  };
  std::optional<std::vector<Choice>> choices;
};

// The answer used in place of the body of a 418.
inline constexpr std::string_view kNSFWRefusalText =
    "Your generated content contains NSFW information. Due to OpenAI's policy, this content will not be "
    "displayed. If you wish to generate such information, please use your own API Key. The method is: Top "
    "right corner -> Dropdown Settings -> Advanced Settings.";

GPTResponse refusalResponse();

// The decoded body, or an error whose description says what is wrong.
platform::Result<GPTResponse> decodeGPTResponse(std::string_view body);

}  // namespace velmora::services
