/*
 * Turns the body of a chat answer into a GPTResponse, or into an error that says which key is at
 * fault. decodeGPTResponse parses the body and walks the choices array, handing each element to
 * decodeChoice, which reads its keys through stringField and integerField. The first failure ends
 * the walk and is returned as it is, so no partly filled answer gets out. refusalResponse skips
 * decoding and builds a one-choice answer from fixed text.
 */
#include "services/gpt_response.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace velmora::services {
namespace {

using nlohmann::json;
using platform::Error;
using platform::Result;

Error decodingError(const std::string& what) { return Error::own("cannot decode the chat answer: " + what); }

// A JSON string under `key`, or an error naming the key (missing, null and
// other types alike).
Result<std::string> stringField(const json& object, const char* key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return decodingError(where + " has no string \"" + key + "\"");
  }
  return found->get<std::string>();
}

// Integral JSON numbers only ("index": 0 or 0.0, not 0.5).
Result<std::int64_t> integerField(const json& object, const char* key, const std::string& where) {
  auto found = object.find(key);
  if (found != object.end() && (found->is_number_integer() || found->is_number_unsigned())) {
    return found->get<std::int64_t>();
  }
  if (found != object.end() && found->is_number_float()) {
    double number = found->get<double>();
    // A fraction fails the trunc test (0.5 becomes 0) and is refused; 2.0 passes and gives 2. The
    // 9.0e18 bound lies below the int64 maximum of about 9.22e18, so the cast cannot overflow, and
    // 1e19 is refused.
    if (std::trunc(number) == number && std::abs(number) < 9.0e18) return static_cast<std::int64_t>(number);
  }
  return decodingError(where + " has no integer \"" + key + "\"");
}

Result<GPTResponse::Choice> decodeChoice(const json& value, const std::string& where) {
  if (!value.is_object()) return decodingError(where + " is not an object");
  auto index = integerField(value, "index", where);
  if (!index) return index.error();
  auto message = value.find("message");
  if (message == value.end() || !message->is_object()) return decodingError(where + " has no \"message\" object");
  auto role = stringField(*message, "role", where + ".message");
  if (!role) return role.error();
  auto content = stringField(*message, "content", where + ".message");
  if (!content) return content.error();
  auto finishReason = stringField(value, "finish_reason", where);
  if (!finishReason) return finishReason.error();
  return GPTResponse::Choice{index.value(), {std::move(role).value(), std::move(content).value()},
                             std::move(finishReason).value()};
}

}  // namespace

GPTResponse refusalResponse() {
  return GPTResponse{std::vector<GPTResponse::Choice>{{0, {"assistant", std::string(kNSFWRefusalText)}, "stop"}}};
}

Result<GPTResponse> decodeGPTResponse(std::string_view body) {
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so that has
  // to be tested before the document is used.
  json document = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return decodingError("the body is not JSON");
  if (!document.is_object()) return decodingError("the body is not a JSON object");
  GPTResponse response;
  auto choices = document.find("choices");
  if (choices == document.end() || choices->is_null()) return response;
  if (!choices->is_array()) return decodingError("\"choices\" is not an array");
  // From here on an empty array gives an engaged but empty vector, while a missing or null key has
  // left choices without a value.
  response.choices.emplace();
  for (std::size_t i = 0; i < choices->size(); ++i) {
    auto choice = decodeChoice((*choices)[i], "choices[" + std::to_string(i) + "]");
    if (!choice) return choice.error();
    response.choices->push_back(std::move(choice).value());
  }
  return response;
}

}  // namespace velmora::services
