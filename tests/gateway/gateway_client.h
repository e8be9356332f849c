// A blocking POST for gateway tests: sends through the real curl client and
// waits for the answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/http_client.h"

namespace velmora::gateway {

inline platform::HttpResponse postTo(platform::HttpClient& http, const std::string& url, platform::HttpHeaders headers,
                                     std::string body, std::string method = "POST") {
  std::promise<platform::HttpResult> answer;
  auto future = answer.get_future();
  http.send(platform::HttpRequest{url, std::move(method), std::move(headers), std::move(body), std::chrono::seconds(20)},
            [&answer](platform::HttpResult result) { answer.set_value(std::move(result)); });
  platform::HttpResult result = future.get();
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description);
  return result.ok() ? std::move(result).value() : platform::HttpResponse{};
}

}  // namespace velmora::gateway
