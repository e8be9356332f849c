/*
 * Merges two lists of messages that grew from a common base, matching by id. The result is theirs,
 * edited in place, so its order is kept and additions from mine go to the end. With base A, B,
 * mine A (edited), C and theirs A, B, D, the result is A (edited), D, C.
 */
#include "store/message_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace velmora::store {
namespace {

bool sameEdit(const SimpleMessage& a, const SimpleMessage& b) {
  return a.role == b.role && a.content == b.content && a.timestamp == b.timestamp;
}

// Makes absent and empty edits compare equal; the static vector keeps the returned reference
// valid.
const std::vector<SimpleMessage>& editsOf(const Message& message) {
  static const std::vector<SimpleMessage> kNone;
  return message.editedContent ? *message.editedContent : kNone;
}

}  // namespace

bool sameMessage(const Message& a, const Message& b) {
  // Message's own == looks at the id alone and would hide every change.
  return a.id == b.id && a.role == b.role && a.content == b.content && a.timestamp == b.timestamp &&
         a.isCopied == b.isCopied && a.audioFilename == b.audioFilename &&
         std::ranges::equal(editsOf(a), editsOf(b), sameEdit);
}

std::vector<Message> mergeMessages(const std::vector<Message>& base, const std::vector<Message>& mine,
                                   std::vector<Message> theirs) {
  std::map<std::string, const Message*> baseById;
  for (const Message& message : base) baseById.emplace(message.id, &message);
  std::set<std::string> mineIds;
  for (const Message& message : mine) mineIds.insert(message.id);

  // Removed here since the base: gone from the result too.
  std::erase_if(theirs, [&](const Message& message) {
    return baseById.contains(message.id) && !mineIds.contains(message.id);
  });

  // Built after the removals, which shift positions.
  std::map<std::string, std::size_t> theirIndex;
  for (std::size_t i = 0; i < theirs.size(); ++i) theirIndex.emplace(theirs[i].id, i);
  for (const Message& message : mine) {
    const auto inBase = baseById.find(message.id);
    const auto inTheirs = theirIndex.find(message.id);
    // If both sides changed a message, mine replaces theirs whole; one gone from theirs stays
    // gone.
    if (inBase != baseById.end()) {
      // Known at the base: only a change made here is carried over.
      if (inTheirs != theirIndex.end() && !sameMessage(message, *inBase->second)) theirs[inTheirs->second] = message;
    } else if (inTheirs != theirIndex.end()) {
      theirs[inTheirs->second] = message;
    } else {
      theirIndex.emplace(message.id, theirs.size());
      theirs.push_back(message);
    }
  }
  return theirs;
}

}  // namespace velmora::store
