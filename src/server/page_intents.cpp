/*
 * Turns one text message from a page into a PageIntent or an IntentRefusal. The checks run in a
 * fixed order (parse, object, type, id, name, arguments) and the first that fails decides the
 * refusal's text.
 */
#include "server/page_intents.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"

namespace velmora::server {

std::variant<PageIntent, IntentRefusal> parsePageIntent(std::string_view text) {
  using nlohmann::json;
  const auto parsed = platform::parseBoundedJson(text);
  if (!parsed) {
    const bool tooDeep = parsed.error().code == platform::kJsonTooDeep;
    return IntentRefusal{std::nullopt, tooDeep ? parsed.error().description : "not a JSON object"};
  }
  const json& message = parsed.value();
  if (!message.is_object()) return IntentRefusal{std::nullopt, "not a JSON object"};
  // Read before the type is checked, so that later refusals can name the message they answer. An
  // id of "7" or 7.5 is not an integer and counts as missing.
  std::optional<std::int64_t> id;
  if (const auto found = message.find("id"); found != message.end() && found->is_number_integer()) {
    id = found->get<std::int64_t>();
  }
  const auto type = message.find("type");
  if (type == message.end() || *type != "intent") return IntentRefusal{id, "not an intent"};
  if (!id) return IntentRefusal{std::nullopt, "an intent needs a numeric \"id\""};
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return IntentRefusal{id, "an intent needs a \"name\""};
  // Missing arguments become an empty object, so the text in a PageIntent is an object either way;
  // "args": null is refused.
  std::string arguments = "{}";
  if (const auto found = message.find("args"); found != message.end()) {
    if (!found->is_object()) return IntentRefusal{id, "\"args\" must be an object"};
    arguments = found->dump();
  }
  return PageIntent{*id, name->get<std::string>(), std::move(arguments)};
}

}  // namespace velmora::server
