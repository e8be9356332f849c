// What the three speech synthesis clients share: the result type, the text
// of a float header,
// storing an answer as an MP3 file under a fresh UUID name, and the
// single-try send of the clients without retries.
//
// Any thread; the checks are pure functions.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/result.h"
#include "services/request_checks.h"

namespace velmora::services {

// The location of the MP3 file a synthesis produced, or why there is none.
using SpeechResult = platform::Result<std::filesystem::path>;
using SpeechCompletion = std::function<void(SpeechResult)>;

// Every synthesis request: "POST", 60 seconds.
inline constexpr std::chrono::seconds kSpeechRequestTimeout{60};

// The shortest decimal text that reads back as the same 32-bit float, in
// plain (not exponent) notation and always with a fractional part:
// 0 -> "0.0", 0.5 -> "0.5", 1 -> "1.0", 0.7f -> "0.7".
std::string floatHeaderText(float value);

// A synthesis request: "POST" to `url` with the 60-second timeout, the given
// headers and the text as its UTF-8 body.
platform::HttpRequest makeSpeechRequest(std::string url, platform::HttpHeaders headers, std::string_view text);

// True for a status in 200-299.
bool isSuccessStatus(long status);

// Writes `body` unchanged to `directory`/<new upper-case UUID>.mp3 and
// returns that location; an error when the directory is missing or the write
// fails.
SpeechResult writeSpeechFile(const std::filesystem::path& directory, std::string_view body,
                             platform::RandomSource& random);

// Sends `request` once through the Platform's shared HTTP client, for the
// clients that do not retry. A transport error, or a status outside 200-299
// (reported as `statusError`), completes on the HTTP thread; otherwise the
// body is stored in `directory` and the completion (the file, or the failed
// write) runs on the MainQueue.
void sendSpeechRequestOnce(const platform::Platform& platform, platform::HttpRequest request,
                           std::filesystem::path directory, platform::Error statusError, SpeechCompletion completion);

}  // namespace velmora::services
