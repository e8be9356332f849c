#include "gateway/answer_form.h"

#include <cstdint>

#include "gateway/json_body.h"

namespace velmora::gateway {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// The member `key` of `parent`, or nullopt when it is absent.
std::optional<element> member(const object& parent, std::string_view key) {
  element value;
  if (parent.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// Gives nullopt for a wrong type as well as for an absent key, so a caller's value_or default
// covers null, numbers and missing alike. The view points into the parsed document.
std::optional<std::string_view> textMember(const object& parent, std::string_view key) {
  const auto value = member(parent, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_string().value_unsafe());
}

// simdjson marks values above the int64 range as uint64, so both count; 1.0 is a double and does
// not.
bool isInteger(const element& value) { return value.is_int64() || value.is_uint64(); }

// `"key":` followed by the value, after a comma unless `first`.
void appendKey(std::string& out, std::string_view key, bool first = false) {
  // The caller must pass `first` for the first member of an object, since nothing here looks at
  // what `out` already ends with.
  if (!first) out += ',';
  appendJsonString(out, key);
  out += ':';
}

// The element's own integer "index", else its position in the list.
void appendIndex(std::string& out, const object& entry, std::size_t position) {
  const auto index = member(entry, "index");
  if (index && isInteger(*index)) {
    appendJsonValue(out, *index);
  } else {
    out += std::to_string(position);
  }
}

// Copies `key` from `from` when it is there and `fits` says its type is right.
template <typename Check>
void copyMember(std::string& out, const object& from, std::string_view key, Check fits) {
  const auto value = member(from, key);
  // A member of the wrong type is left out rather than replaced by a default, so this suits
  // optional fields only.
  if (!value || !fits(*value)) return;
  appendKey(out, key);
  appendJsonValue(out, *value);
}

// The text of a choice: "message"."content" as text, as null (""), or as a
// list of parts whose "text" members are joined; else the legacy "text".
// nullopt when neither holds text.
std::optional<std::string> choiceContent(const object& choice, const std::optional<object>& message) {
  if (message) {
    const auto content = member(*message, "content");
    // A message with no content at all is a readable, empty answer; the legacy "text" is not
    // looked at once a message exists.
    if (!content || content->is_null()) return std::string();
    if (content->is_string()) return std::string(content->get_string().value_unsafe());
    array parts;
    if (content->get_array().get(parts) == simdjson::SUCCESS) {
      std::string joined;
      for (const element part : parts) {
        object partObject;
        // A part that is not an object makes the choice unreadable, while an object without "text"
        // adds nothing. Parts with the texts "He" and "llo" give "Hello".
        if (part.get_object().get(partObject) != simdjson::SUCCESS) return std::nullopt;
        if (const auto text = textMember(partObject, "text")) joined += *text;
      }
      return joined;
    }
    return std::nullopt;
  }
  if (const auto text = textMember(choice, "text")) return std::string(*text);
  return std::nullopt;
}

// Appends the complete form of one choice, read as `from` and written as
// `to`; false when it cannot be read. A whole choice's text is its
// "message", a chunk's its "delta"; a chunk may hold no text (its first or
// last) and leaves "role" and "finish_reason" out or null until it has them.
bool appendChoice(std::string& out, element value, std::size_t position, bool& refused, ChatForm from, ChatForm to) {
  object choice;
  if (value.get_object().get(choice) != simdjson::SUCCESS) return false;
  const bool chunk = from == ChatForm::chunk;
  std::optional<object> message;
  if (const auto found = member(choice, chunk ? "delta" : "message"); found && !found->is_null()) {
    object messageObject;
    if (found->get_object().get(messageObject) != simdjson::SUCCESS) return false;
    message = messageObject;
  }
  std::optional<std::string> content = choiceContent(choice, message);
  if (!content && chunk && !message) content = std::string();
  if (!content) return false;
  const std::optional<std::string_view> finishReason =
      chunk ? textMember(choice, "finish_reason") : textMember(choice, "finish_reason").value_or("stop");
  if (finishReason == "content_filter") refused = true;
  const std::optional<std::string_view> role =
      message ? textMember(*message, "role") : std::nullopt;

  out += '{';
  appendKey(out, "index", true);
  appendIndex(out, choice, position);
  appendKey(out, to == ChatForm::chunk ? "delta" : "message");
  out += '{';
  if (role || !chunk) {
    appendKey(out, "role", true);
    appendJsonString(out, role.value_or("assistant"));
    appendKey(out, "content");
  } else {
    appendKey(out, "content", true);
  }
  appendJsonString(out, *content);
  out += '}';
  appendKey(out, "finish_reason");
  if (finishReason) {
    appendJsonString(out, *finishReason);
  } else {
    out += "null";
  }
  out += '}';
  return true;
}

// A parse that ended in the string alternative and a root that is a list or plain value both come
// out as nullopt.
std::optional<object> rootObject(const std::variant<JsonDocument, std::string>& parsed) {
  const auto* document = std::get_if<JsonDocument>(&parsed);
  if (document == nullptr) return std::nullopt;
  object root;
  if (document->root().get_object().get(root) != simdjson::SUCCESS) return std::nullopt;
  return root;
}

std::optional<array> arrayMember(const object& parent, std::string_view key) {
  const auto value = member(parent, key);
  array items;
  if (!value || value->get_array().get(items) != simdjson::SUCCESS) return std::nullopt;
  return items;
}

// Appends one embedding in its complete form; false when it cannot be read.
bool appendEmbedding(std::string& out, element value, std::size_t position) {
  object item;
  if (value.get_object().get(item) != simdjson::SUCCESS) return false;
  const auto vector = arrayMember(item, "embedding");
  if (!vector) return false;
  // The check comes before any output, and an empty vector passes it. An embedding sent as a
  // string was already refused above.
  for (const element number : *vector) {
    if (!number.is_number()) return false;
  }
  out += '{';
  appendKey(out, "object", true);
  out += "\"embedding\"";
  appendKey(out, "index");
  appendIndex(out, item, position);
  appendKey(out, "embedding");
  appendJsonValue(out, *member(item, "embedding"));
  out += '}';
  return true;
}

// The token count `key` of the upstream's "usage", else 0.
std::string usageCount(const std::optional<object>& usage, std::string_view key) {
  if (!usage) return "0";
  const auto count = member(*usage, key);
  return count && isInteger(*count) ? simdjson::to_string(*count) : "0";
}

}  // namespace

std::optional<ChatAnswer> reformChatAnswer(std::string_view upstreamBody, ChatForm from, ChatForm to) {
  const auto parsed = JsonDocument::parse(upstreamBody);
  const auto root = rootObject(parsed);
  if (!root) return std::nullopt;
  const auto choices = arrayMember(*root, "choices");
  if (!choices) return std::nullopt;

  ChatAnswer answer;
  std::string& out = answer.body;
  out.reserve(upstreamBody.size() + 64);
  out += '{';
  appendKey(out, "object", true);
  out += to == ChatForm::chunk ? "\"chat.completion.chunk\"" : "\"chat.completion\"";
  copyMember(out, *root, "id", [](const element& v) { return v.is_string(); });
  copyMember(out, *root, "created", isInteger);
  copyMember(out, *root, "model", [](const element& v) { return v.is_string(); });
  appendKey(out, "choices");
  out += '[';
  std::size_t position = 0;
  for (const element choice : *choices) {
    if (position > 0) out += ',';
    if (!appendChoice(out, choice, position, answer.refusedForContent, from, to)) return std::nullopt;
    ++position;
  }
  out += ']';
  copyMember(out, *root, "usage", [](const element& v) { return v.is_object(); });
  out += '}';
  return answer;
}

std::optional<std::string> reformEmbeddingAnswer(std::string_view upstreamBody, std::string_view requestedModel) {
  const auto parsed = JsonDocument::parse(upstreamBody);
  const auto root = rootObject(parsed);
  if (!root) return std::nullopt;
  const auto data = arrayMember(*root, "data");
  if (!data) return std::nullopt;

  std::string out;
  out.reserve(upstreamBody.size() + 64);
  out += '{';
  appendKey(out, "object", true);
  out += "\"list\"";
  appendKey(out, "data");
  out += '[';
  std::size_t position = 0;
  for (const element item : *data) {
    if (position > 0) out += ',';
    if (!appendEmbedding(out, item, position)) return std::nullopt;
    ++position;
  }
  out += ']';
  appendKey(out, "model");
  appendJsonString(out, textMember(*root, "model").value_or(requestedModel));
  std::optional<object> usage;
  if (const auto found = member(*root, "usage")) {
    object usageObject;
    // A "usage" that is not an object is treated as absent. A missing total is not worked out from
    // the prompt count: {"prompt_tokens":5} gives 5 and 0.
    if (found->get_object().get(usageObject) == simdjson::SUCCESS) usage = usageObject;
  }
  appendKey(out, "usage");
  out += "{\"prompt_tokens\":" + usageCount(usage, "prompt_tokens") +
         ",\"total_tokens\":" + usageCount(usage, "total_tokens") + "}";
  out += '}';
  return out;
}

}  // namespace velmora::gateway
