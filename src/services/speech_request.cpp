/*
 * Holds the steps the synthesis clients share: building the POST, judging the status and turning
 * an answer's body into a file. sendSpeechRequestOnce joins the last two for a request the caller
 * has already built. An answer takes one of two paths: a transport or status failure completes at
 * once, while the outcome of the file write is posted to the main queue.
 */
#include "services/speech_request.h"

#include <charconv>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/uuid.h"

namespace velmora::services {

std::string floatHeaderText(float value) {
  char buffer[64];
  // 64 characters hold any finite float in fixed notation: the largest has 39 digits, and the
  // longest small ones take about 50 characters.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = error == std::errc{} ? std::string(buffer, end) : std::string("nan");
  // Infinity and NaN come out as letters and must not gain a fraction; 1 comes out as "1" and
  // becomes "1.0".
  const bool isNumber = text.find_first_not_of("-0123456789.") == std::string::npos;
  if (isNumber && text.find('.') == std::string::npos) text += ".0";
  return text;
}

bool isSuccessStatus(long status) { return status >= 200 && status <= 299; }

platform::HttpRequest makeSpeechRequest(std::string url, platform::HttpHeaders headers, std::string_view text) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.method = "POST";
  request.timeout = kSpeechRequestTimeout;
  request.headers = std::move(headers);
  request.body = std::string(text);
  return request;
}

SpeechResult writeSpeechFile(const std::filesystem::path& directory, std::string_view body,
                             platform::RandomSource& random) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    return platform::Error::own("The folder " + directory.string() + " doesn't exist.");
  }
  const auto file = directory / (platform::makeUuid(random) + ".mp3");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  // Tested after close because buffered bytes may fail only when flushed. A partial file is
  // removed, so a returned path names a fully written one.
  if (!out) {
    std::filesystem::remove(file, ec);
    return platform::Error::own("The file " + file.filename().string() + " couldn't be saved in the folder " +
                                directory.string() + ".");
  }
  return file;
}

void sendSpeechRequestOnce(const platform::Platform& platform, platform::HttpRequest request,
                           std::filesystem::path directory, platform::Error statusError, SpeechCompletion completion) {
  platform.http.send(std::move(request), [platform, directory = std::move(directory), statusError = std::move(statusError),
                                          completion = std::move(completion)](platform::HttpResult answer) mutable {
    if (!answer) return completion(answer.error());
    if (!isSuccessStatus(answer.value().status)) return completion(std::move(statusError));
    // Written here on the HTTP thread, so the main queue does not wait for the disk.
    auto stored = writeSpeechFile(directory, answer.value().body, platform.random);
    platform.mainQueue.post([stored = std::move(stored), completion = std::move(completion)]() mutable {
      completion(std::move(stored));
    });
  });
}

}  // namespace velmora::services
