// The message list as every open page may hold it: each message beside its
// item JSON (as the page's list shows it, with its index). Pages hold only a
// stretch at the list's end and ask for earlier pages as they scroll, so an
// item is encoded when a page first needs it and kept for every later page:
// a page that opens gets the tail without encoding it again, a reload of an
// unchanged list sends nothing, and a changed list encodes only what changed
// and is asked for.
//
// Owned by the screen sync; main queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/message.h"

namespace velmora::server {

class HeldMessages {
 public:
  // Takes `messages` as the whole list. False when the pages hold exactly
  // this list already (nothing to send).
  bool replace(std::vector<store::Message> messages);

  // New or changed messages: a message not held is appended with the next
  // index. The upsert message for the pages.
  std::string upsert(const std::vector<store::Message>& changed, std::uint64_t rev);

  // The newest `count` items (all of a shorter list) as a reset message.
  std::string tail(std::uint64_t rev, std::size_t count);

  // The up to `count` items just before index `before` as a page of earlier
  // messages. `before` must be in [1, size()].
  std::string earlier(std::uint64_t rev, std::size_t before, std::size_t count);

  std::size_t size() const { return messages_.size(); }

 private:
  // Items [from, to), each encoded on first use.
  std::vector<std::string_view> items(std::size_t from, std::size_t to);

  std::vector<store::Message> messages_;
  std::vector<std::optional<std::string>> items_;  // items_[i]: messages_[i] as the page's item, once asked for
  std::unordered_map<std::string, std::size_t> positions_;  // by id
};

}  // namespace velmora::server
