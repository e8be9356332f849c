// Merging a conversation that two writers changed. A store saves its list
// over the stored document; when another writer (a store of this process, or
// another process) has saved since this store last loaded or saved, the
// save re-applies only this store's own changes to what is stored now, so
// neither side's messages are lost.
//
// Pure functions; any thread.
#pragma once

#include <vector>

#include "store/message.h"

namespace velmora::store {

// Every field equal (a missing edit list equals an empty one).
bool sameMessage(const Message& a, const Message& b);

// `base`: the list as this writer last loaded or saved it; `mine`: its list
// now; `theirs`: the list stored now. The result is `theirs` with this
// writer's changes since `base` applied in place: messages it removed are
// removed, messages it changed replace theirs (a message the other side
// removed stays removed), and messages it added come last, in its order (or
// replace a message of theirs with the same id).
std::vector<Message> mergeMessages(const std::vector<Message>& base, const std::vector<Message>& mine,
                                   std::vector<Message> theirs);

}  // namespace velmora::store
