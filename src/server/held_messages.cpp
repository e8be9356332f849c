/*
 * Keeps three structures in step: the messages, their encoded items at the same indexes, and a map
 * from id to index. Replacing the list carries over items whose message and position are
 * unchanged, and an upsert encodes its messages at once. Tail and earlier cut a range from the
 * list and encode only the items still missing there.
 */
#include "server/held_messages.h"

#include <algorithm>
#include <utility>

#include "server/page_messages.h"

namespace velmora::server {
namespace {

// Everything of a message that its item shows or may show.
bool sameMessage(const store::Message& a, const store::Message& b) {
  // An absent edit list and an empty one count as different.
  auto sameEdits = [](const auto& x, const auto& y) {
    if (x.has_value() != y.has_value()) return false;
    if (!x) return true;
    if (x->size() != y->size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      const store::SimpleMessage& e = (*x)[i];
      const store::SimpleMessage& f = (*y)[i];
      if (e.role != f.role || e.content != f.content || e.timestamp != f.timestamp) return false;
    }
    return true;
  };
  return a.id == b.id && a.role == b.role && a.content == b.content && a.timestamp == b.timestamp &&
         a.isCopied == b.isCopied && a.audioFilename == b.audioFilename && sameEdits(a.editedContent, b.editedContent);
}

}  // namespace

bool HeldMessages::replace(std::vector<store::Message> messages) {
  std::vector<std::optional<std::string>> items(messages.size());
  // Comparing sizes catches a list that only lost its end: going from A, B, C to A, B reuses both
  // items but still returns true.
  bool same = messages.size() == messages_.size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // An item is reused only where it would encode the same: the same
    // message at the same position.
    const auto held = positions_.find(messages[i].id);
    // The position test comes first and also proves that i is a valid index into the old list.
    if (held != positions_.end() && held->second == i && sameMessage(messages_[i], messages[i])) {
      items[i] = std::move(items_[i]);
    } else {
      same = false;
    }
  }
  items_ = std::move(items);
  messages_ = std::move(messages);
  positions_.clear();
  for (std::size_t i = 0; i < messages_.size(); ++i) positions_.emplace(messages_[i].id, i);
  return !same;
}

std::string HeldMessages::upsert(const std::vector<store::Message>& changed, std::uint64_t rev) {
  // Holds its own copies, because items_ may move its strings as it grows and a repeated id
  // overwrites its item.
  std::vector<std::string> sent;
  sent.reserve(changed.size());
  for (const store::Message& message : changed) {
    const auto [position, added] = positions_.try_emplace(message.id, messages_.size());
    const std::size_t index = position->second;
    std::string item = messageItem(index, message);
    if (added) {
      messages_.push_back(message);
      items_.emplace_back(item);
    } else {
      messages_[index] = message;
      items_[index] = item;
    }
    sent.push_back(std::move(item));
  }
  return messagesUpsert(rev, std::vector<std::string_view>(sent.begin(), sent.end()));
}

std::string HeldMessages::tail(std::uint64_t rev, std::size_t count) {
  // With 120 messages, a count of 50 starts at 70 and a count of 200 at 0.
  const std::size_t from = messages_.size() - std::min(count, messages_.size());
  return messagesReset(rev, from, messages_.size(), items(from, messages_.size()));
}

std::string HeldMessages::earlier(std::uint64_t rev, std::size_t before, std::size_t count) {
  // Before 70 with a count of 50 gives items 20 to 69; before 20 then gives 0 to 19.
  const std::size_t from = before - std::min(count, before);
  return messagesPage(rev, from, items(from, before));
}

// The views point into items_, so they must be used before the list next changes.
std::vector<std::string_view> HeldMessages::items(std::size_t from, std::size_t to) {
  std::vector<std::string_view> views;
  views.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    std::optional<std::string>& item = items_[i];
    if (!item) item = messageItem(i, messages_[i]);
    views.emplace_back(*item);
  }
  return views;
}

}  // namespace velmora::server
