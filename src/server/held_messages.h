// The message list as every open page holds it: each message beside its item
// JSON (as the page's list shows it, with its index), so that a page that
// opens gets the list without encoding it again, a reload of an unchanged
// list sends nothing, and a changed list encodes only what changed.
//
// Owned by the screen sync; main queue only.
#pragma once

#include <cstdint>
#include <string>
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

  // The whole list as a reset message.
  std::string reset(std::uint64_t rev) const;

  std::size_t size() const { return messages_.size(); }

 private:
  std::vector<store::Message> messages_;
  std::vector<std::string> items_;  // items_[i]: messages_[i] as the page's item
  std::unordered_map<std::string, std::size_t> positions_;  // by id
};

}  // namespace velmora::server
