#include "store/message_json.h"

#include <nlohmann/json.hpp>

#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace velmora::store {

using nlohmann::json;
using platform::Error;
using platform::Result;

namespace {

// Texts the store keeps are already valid UTF-8; one that is not is written
// repaired, so a save never fails on it.
void appendText(std::string& out, std::string_view text) {
  if (platform::text::isValidUtf8(text)) {
    platform::appendJsonString(out, text);
  } else {
    platform::appendJsonString(out, platform::text::repairUtf8(text));
  }
}

void appendMember(std::string& out, std::string_view key, std::string_view text) {
  platform::appendJsonString(out, key);
  out += ':';
  appendText(out, text);
  out += ',';
}

// Keys in the order the document has always been written in (sorted), so a
// save of an unchanged conversation writes the same bytes.
void appendSimpleMessage(std::string& out, const SimpleMessage& edit) {
  out += '{';
  appendMember(out, "content", edit.content);
  appendMember(out, "role", roleRawValue(edit.role));
  appendMember(out, "timestamp", edit.timestamp);
  out.back() = '}';
}

void appendMessage(std::string& out, const Message& message) {
  out += '{';
  if (message.audioFilename) appendMember(out, "audioFilename", *message.audioFilename);
  appendMember(out, "content", message.content);
  if (message.editedContent) {
    out += "\"editedContent\":[";
    for (const SimpleMessage& edit : *message.editedContent) {
      appendSimpleMessage(out, edit);
      out += ',';
    }
    if (out.back() == ',') out.pop_back();
    out += "],";
  }
  appendMember(out, "id", message.id);
  out += message.isCopied ? "\"isCopied\":true," : "\"isCopied\":false,";
  appendMember(out, "role", roleRawValue(message.role));
  appendMember(out, "timestamp", message.timestamp);
  out.back() = '}';
}

// Decoding reports the first problem as a value; `where` names the element
// ("[3]", "[3].editedContent[0]") in the description.
class Decoder {
 public:
  explicit Decoder(std::string where) : where_(std::move(where)) {}

  Error problem(std::string_view what) const { return Error::own(where_ + ": " + std::string(what)); }

  Result<const json*> field(const json& object, const char* key, bool required) const {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
      if (required) return problem(std::string("no value for key \"") + key + "\"");
      return static_cast<const json*>(nullptr);
    }
    return &*found;
  }

  Result<std::string> text(const json& object, const char* key) const {
    auto value = field(object, key, true);
    if (!value) return value.error();
    if (!value.value()->is_string()) return problem(std::string("\"") + key + "\" is not a string");
    return value.value()->get<std::string>();
  }

  Result<MessageRole> role(const json& object) const {
    auto raw = text(object, "role");
    if (!raw) return raw.error();
    auto role = roleFromRawValue(raw.value());
    if (!role) return problem("\"role\" has no case \"" + raw.value() + "\"");
    return *role;
  }

 private:
  std::string where_;
};

// "prefix[i]", built by appending (GCC 12 warns falsely on "[" + text).
std::string elementPath(std::string_view prefix, std::size_t index) {
  std::string path(prefix);
  path += '[';
  path += std::to_string(index);
  path += ']';
  return path;
}

Result<SimpleMessage> decodeSimpleMessage(const json& object, const Decoder& decoder) {
  if (!object.is_object()) return decoder.problem("not an object");
  auto role = decoder.role(object);
  if (!role) return role.error();
  auto content = decoder.text(object, "content");
  if (!content) return content.error();
  auto timestamp = decoder.text(object, "timestamp");
  if (!timestamp) return timestamp.error();
  return SimpleMessage{role.value(), std::move(content).value(), std::move(timestamp).value()};
}

Result<std::optional<std::vector<SimpleMessage>>> decodeEdits(const json& object, const std::string& where) {
  Decoder decoder(where);
  auto value = decoder.field(object, "editedContent", false);
  if (!value) return value.error();
  if (value.value() == nullptr) return std::optional<std::vector<SimpleMessage>>();
  const json& list = *value.value();
  if (!list.is_array()) return decoder.problem("\"editedContent\" is not an array");
  std::vector<SimpleMessage> edits;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto edit = decodeSimpleMessage(list[i], Decoder(elementPath(where + ".editedContent", i)));
    if (!edit) return edit.error();
    edits.push_back(std::move(edit).value());
  }
  return std::optional<std::vector<SimpleMessage>>(std::move(edits));
}

Result<Message> decodeMessage(const json& object, const std::string& where) {
  Decoder decoder(where);
  if (!object.is_object()) return decoder.problem("not an object");
  Message message;

  auto id = decoder.text(object, "id");
  if (!id) return id.error();
  auto canonicalId = platform::normalizeUuid(id.value());
  if (!canonicalId) return decoder.problem("\"id\" is not a UUID: " + id.value());
  message.id = std::move(*canonicalId);

  auto role = decoder.role(object);
  if (!role) return role.error();
  message.role = role.value();

  auto content = decoder.text(object, "content");
  if (!content) return content.error();
  message.content = std::move(content).value();

  auto timestamp = decoder.text(object, "timestamp");
  if (!timestamp) return timestamp.error();
  message.timestamp = std::move(timestamp).value();

  auto copied = decoder.field(object, "isCopied", true);
  if (!copied) return copied.error();
  if (!copied.value()->is_boolean()) return decoder.problem("\"isCopied\" is not a Boolean");
  message.isCopied = copied.value()->get<bool>();

  auto audio = decoder.field(object, "audioFilename", false);
  if (!audio) return audio.error();
  if (audio.value() != nullptr) {
    if (!audio.value()->is_string()) return decoder.problem("\"audioFilename\" is not a string");
    message.audioFilename = audio.value()->get<std::string>();
  }

  auto edits = decodeEdits(object, where);
  if (!edits) return edits.error();
  message.editedContent = std::move(edits).value();
  return message;
}

}  // namespace

std::string encodeMessages(const std::vector<Message>& messages) {
  std::string out = "[";
  for (const Message& message : messages) {
    appendMessage(out, message);
    out += ',';
  }
  if (out.back() == ',') out.pop_back();
  out += ']';
  return out;
}

Result<std::vector<Message>> decodeMessages(std::string_view text) {
  json document = json::parse(text, nullptr, false);
  if (document.is_discarded()) return Error::own("the data is not valid JSON");
  if (!document.is_array()) return Error::own("the data is not a JSON array");
  std::vector<Message> messages;
  messages.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    auto message = decodeMessage(document[i], elementPath("", i));
    if (!message) return message.error();
    messages.push_back(std::move(message).value());
  }
  return messages;
}

}  // namespace velmora::store
