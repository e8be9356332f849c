/*
 * Builds the JSON texts sent to a page. States, commands, short answers and single list items are
 * encoded by the JSON library through dump(), while the three list messages are joined by hand
 * from items that messageItem() encoded earlier. Nothing is kept between calls.
 */
#include "server/page_messages.h"

#include <nlohmann/json.hpp>

#include "ui/chat/text_segments.h"

namespace velmora::server {
namespace {

using nlohmann::json;

// The library's default handler throws on invalid UTF-8, so without replace one bad stored text
// would fail the whole message.
std::string dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

// Each segment becomes a pair such as ["n","Hello"]; a kind other than normal is marked "p".
json segmentsJson(std::string_view text) {
  json segments = json::array();
  for (const auto& segment : ui::chat::parseSegments(text)) {
    segments.push_back(json::array({segment.kind == ui::chat::TextSegment::Kind::normal ? "n" : "p", segment.text}));
  }
  return segments;
}

// The index is part of the item, so an encoded item is valid for one position: a message that
// moves must be encoded again.
json messageJson(std::size_t index, const store::Message& message) {
  const std::string& text = store::currentText(message);
  const bool assistant = message.role == store::MessageRole::assistant;
  json item{
      {"id", message.id},
      {"index", index},
      {"role", store::roleRawValue(message.role)},
      {"content", message.content},
      {"text", text},
      {"timestamp", message.timestamp},
      {"audioFilename", message.audioFilename ? json(*message.audioFilename) : json(nullptr)},
      {"canEdit", assistant},
      {"canReplay", assistant},
  };
  // System lines are shown as they are.
  if (message.role != store::MessageRole::system) item["segments"] = segmentsJson(text);
  return item;
}

// The items go in unescaped and must be complete JSON already. No items give "[]".
void appendItems(std::string& out, std::span<const std::string_view> items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  out += ']';
}

// Counts two brackets and a comma per item, one more than is written: items of 10 and 20 bytes
// give 34 for 33 bytes.
std::size_t itemsSize(std::span<const std::string_view> items) {
  std::size_t size = 2 + items.size();
  for (const std::string_view item : items) size += item.size();
  return size;
}

}  // namespace

// The fixed fields are set after the screens are copied, so they win over a screen keyed "type",
// "rev" or "root". Screens that are not an object count as none.
std::string stateMessage(std::uint64_t rev, ui::setup::RootScreen root, const nlohmann::json& screens) {
  json message = screens.is_object() ? screens : json::object();
  message["type"] = "state";
  message["rev"] = rev;
  message["root"] = ui::setup::rootScreenName(root);
  return dump(message);
}

std::string messageItem(std::size_t index, const store::Message& message) { return dump(messageJson(index, message)); }

// The items are joined as they are, so a long list is not encoded again for
// every page that opens. Keys in the order a JSON object's dump gives them.
std::string messagesReset(std::uint64_t rev, std::size_t from, std::size_t total,
                          std::span<const std::string_view> items) {
  std::string out;
  // The fixed text takes 65 of the 112 bytes, which leaves 47 for the digits of the three numbers.
  // It is a reserve, not a limit: the string grows if they need more.
  out.reserve(itemsSize(items) + 112);
  out += "{\"from\":" + std::to_string(from) + ",\"items\":";
  appendItems(out, items);
  out += ",\"reset\":true,\"rev\":" + std::to_string(rev) + ",\"total\":" + std::to_string(total) +
         ",\"type\":\"messages\"}";
  return out;
}

std::string messagesPage(std::uint64_t rev, std::size_t from, std::span<const std::string_view> items) {
  std::string out;
  out.reserve(itemsSize(items) + 80);
  out += "{\"from\":" + std::to_string(from) + ",\"items\":";
  appendItems(out, items);
  out += ",\"rev\":" + std::to_string(rev) + ",\"type\":\"messages\"}";
  return out;
}

// Carries no "from": each item's own index tells its place, so the items need not be neighbours in
// the list.
std::string messagesUpsert(std::uint64_t rev, std::span<const std::string_view> items) {
  std::string out;
  out.reserve(itemsSize(items) + 64);
  out += "{\"rev\":" + std::to_string(rev) + ",\"type\":\"messages\",\"upsert\":";
  appendItems(out, items);
  out += '}';
  return out;
}

std::string commandMessage(std::string_view name, std::span<const CommandField> fields) {
  json command{{"type", "command"}, {"name", name}};
  for (const auto& field : fields) {
    // The value keeps its JSON type: the integer 3 is written 3, the double 3 as 3.0. A field
    // called "type" or "name" would replace the command's own.
    std::visit([&](const auto& value) { command[field.name] = value; }, field.value);
  }
  return dump(command);
}

std::string hapticMessage(std::string_view style) { return dump({{"type", "haptic"}, {"style", style}}); }

// Without an id the field is still sent, as null.
std::string errorMessage(std::optional<std::int64_t> id, std::string_view message) {
  return dump({{"type", "error"}, {"id", id ? json(*id) : json(nullptr)}, {"message", message}});
}

std::string ackMessage(std::int64_t id) { return dump({{"type", "ack"}, {"id", id}}); }

}  // namespace velmora::server
