/*
 * Turns a list of messages into JSON text and back. Writing appends to a single string: every
 * member and element leaves a trailing comma, which the enclosing object or array then overwrites
 * or removes. Reading parses the whole document with simdjson, then passes each element through a
 * Decoder that checks its fields and knows its path. The first failure ends the decode and is
 * returned as a value, so a caller gets either the complete list or an error, not part of a list.
 */
#include "store/message_json.h"

#include <simdjson.h>

#include <optional>

#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace velmora::store {

using platform::Error;
using platform::Result;

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Texts the store keeps are already valid UTF-8; one that is not is written
// repaired, so a save never fails on it.
void appendText(std::string& out, std::string_view text) {
  if (platform::text::isValidUtf8(text)) {
    platform::appendJsonString(out, text);
  } else {
    platform::appendJsonString(out, platform::text::repairUtf8(text));
  }
}

// Writes "key":"text", with its trailing comma. The caller must add at least one member before
// closing the object, because closing replaces that comma.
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
  // The last member's comma becomes the closing brace.
  out.back() = '}';
}

// Optional members are skipped when absent, yet the last character before the closing brace is
// still a comma, because the timestamp is written unconditionally at the end.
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
    // With no edits the last character is '[' and stays, giving "editedContent":[]. A list that is
    // present but empty therefore reads back as present, not as absent.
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

  // The value under `key`; nullopt when it is missing or null and not required.
  Result<std::optional<element>> field(object fields, const char* key, bool required) const {
    element value;
    // A missing key and an explicit null take the same path. When required is true, a successful
    // result holds an element, so callers such as text() dereference it without a second check.
    if (fields[key].get(value) != simdjson::SUCCESS || value.is_null()) {
      if (required) return problem(std::string("no value for key \"") + key + "\"");
      return std::optional<element>();
    }
    return std::optional<element>(value);
  }

  Result<std::string> text(object fields, const char* key) const {
    auto value = field(fields, key, true);
    if (!value) return value.error();
    std::string_view text;
    if (value.value()->get(text) != simdjson::SUCCESS) return problem(std::string("\"") + key + "\" is not a string");
    // The view points into memory owned by the simdjson parser, which ends with decodeMessages, so
    // the text has to be copied out.
    return std::string(text);
  }

  Result<MessageRole> role(object fields) const {
    auto raw = text(fields, "role");
    if (!raw) return raw.error();
    auto role = roleFromRawValue(raw.value());
    // An unknown role is an error here, not a fallback to a default, and it fails the whole
    // document.
    if (!role) return problem("\"role\" has no case \"" + raw.value() + "\"");
    return *role;
  }

  Result<object> asObject(element value) const {
    object fields;
    if (value.get(fields) != simdjson::SUCCESS) return problem("not an object");
    return fields;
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

// The decoder passed in must already carry this edit's own path, so that a bad field is reported
// against the edit and not the message around it.
Result<SimpleMessage> decodeSimpleMessage(element value, const Decoder& decoder) {
  auto fields = decoder.asObject(value);
  if (!fields) return fields.error();
  auto role = decoder.role(fields.value());
  if (!role) return role.error();
  auto content = decoder.text(fields.value(), "content");
  if (!content) return content.error();
  auto timestamp = decoder.text(fields.value(), "timestamp");
  if (!timestamp) return timestamp.error();
  return SimpleMessage{role.value(), std::move(content).value(), std::move(timestamp).value()};
}

Result<std::optional<std::vector<SimpleMessage>>> decodeEdits(object fields, const std::string& where) {
  Decoder decoder(where);
  auto value = decoder.field(fields, "editedContent", false);
  if (!value) return value.error();
  // Absent or null gives an empty optional, while [] goes on to give an optional holding an empty
  // vector.
  if (!value.value()) return std::optional<std::vector<SimpleMessage>>();
  array list;
  if (value.value()->get(list) != simdjson::SUCCESS) return decoder.problem("\"editedContent\" is not an array");
  std::vector<SimpleMessage> edits;
  std::size_t i = 0;
  for (element item : list) {
    // The index advances with each item, so a failure names the position of the edit being read.
    auto edit = decodeSimpleMessage(item, Decoder(elementPath(where + ".editedContent", i++)));
    if (!edit) return edit.error();
    edits.push_back(std::move(edit).value());
  }
  return std::optional<std::vector<SimpleMessage>>(std::move(edits));
}

Result<Message> decodeMessage(element value, const std::string& where) {
  Decoder decoder(where);
  auto parsed = decoder.asObject(value);
  if (!parsed) return parsed.error();
  const object fields = parsed.value();
  Message message;

  auto id = decoder.text(fields, "id");
  if (!id) return id.error();
  // Ids are compared as plain text by Message's equality and by the merge, so they must be in one
  // form from here on. Otherwise two spellings of one UUID would count as two messages.
  auto canonicalId = platform::normalizeUuid(id.value());
  if (!canonicalId) return decoder.problem("\"id\" is not a UUID: " + id.value());
  message.id = std::move(*canonicalId);

  auto role = decoder.role(fields);
  if (!role) return role.error();
  message.role = role.value();

  auto content = decoder.text(fields, "content");
  if (!content) return content.error();
  message.content = std::move(content).value();

  auto timestamp = decoder.text(fields, "timestamp");
  if (!timestamp) return timestamp.error();
  message.timestamp = std::move(timestamp).value();

  auto copied = decoder.field(fields, "isCopied", true);
  if (!copied) return copied.error();
  // The field was read as required, so there is an element to dereference. The value goes straight
  // into the message; a number such as 1 or the text "true" is rejected, not converted.
  if (copied.value()->get(message.isCopied) != simdjson::SUCCESS) {
    return decoder.problem("\"isCopied\" is not a Boolean");
  }

  auto audio = decoder.field(fields, "audioFilename", false);
  if (!audio) return audio.error();
  if (audio.value()) {
    std::string_view name;
    if (audio.value()->get(name) != simdjson::SUCCESS) return decoder.problem("\"audioFilename\" is not a string");
    message.audioFilename = std::string(name);
  }

  auto edits = decodeEdits(fields, where);
  if (!edits) return edits.error();
  // Moves the optional as it is, so absent edits stay absent and the next save omits the key
  // again.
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
  // For an empty list the last character is '[', nothing is removed and the result is "[]".
  if (out.back() == ',') out.pop_back();
  out += ']';
  return out;
}

Result<std::vector<Message>> decodeMessages(std::string_view text) {
  // The parser owns the parsed document, and every element, array and object below is only a view
  // into it. It must stay alive until the loop ends; the messages hold their own copies of the
  // texts.
  simdjson::dom::parser parser;
  element document;
  // Empty text fails here, whereas "[]" decodes to an empty list.
  if (parser.parse(text.data(), text.size()).get(document) != simdjson::SUCCESS) {
    return Error::own("the data is not valid JSON");
  }
  array list;
  if (document.get(list) != simdjson::SUCCESS) return Error::own("the data is not a JSON array");
  std::vector<Message> messages;
  messages.reserve(list.size());
  std::size_t i = 0;
  for (element item : list) {
    auto message = decodeMessage(item, elementPath("", i++));
    if (!message) return message.error();
    messages.push_back(std::move(message).value());
  }
  return messages;
}

}  // namespace velmora::store
