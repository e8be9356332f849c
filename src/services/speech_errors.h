// Errors of the speech synthesis clients: three small enumerations without
// payload. They travel inside platform::Error like every other error: the
// code is the case's position, the domain the enumeration's name and the
// description the case's name, so the console line reads
// "Error: invalidResponse".
//
// Plain values; header-only; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::services {

enum class APIError { invalidURL, invalidParameters, invalidResponse, invalidData };
enum class AzureAPIError { invalidURL, invalidParameters, invalidResponse };
enum class OpenAIAPITextToSpeechError { invalidURL, invalidResponse };

template <typename E>
struct SpeechErrorNames;

template <>
struct SpeechErrorNames<APIError> {
  static constexpr std::string_view domain = "APIError";
  static constexpr std::array<std::string_view, 4> cases{"invalidURL", "invalidParameters", "invalidResponse",
                                                          "invalidData"};
};

template <>
struct SpeechErrorNames<AzureAPIError> {
  static constexpr std::string_view domain = "AzureAPIError";
  static constexpr std::array<std::string_view, 3> cases{"invalidURL", "invalidParameters", "invalidResponse"};
};

template <>
struct SpeechErrorNames<OpenAIAPITextToSpeechError> {
  static constexpr std::string_view domain = "OpenAIAPITextToSpeechError";
  static constexpr std::array<std::string_view, 2> cases{"invalidURL", "invalidResponse"};
};

template <typename E>
platform::Error speechError(E value) {
  using Names = SpeechErrorNames<E>;
  const auto index = static_cast<std::size_t>(value);
  return platform::Error{static_cast<int>(value), std::string(Names::domain), std::string(Names::cases.at(index))};
}

// True when `error` is the case `value` of its enumeration.
template <typename E>
bool isSpeechError(const platform::Error& error, E value) {
  return error.domain == SpeechErrorNames<E>::domain && error.code == static_cast<int>(value);
}

}  // namespace velmora::services
