// The stored conversation document: a UTF-8 JSON array of message objects in
// list order, keys "id", "role", "content", "timestamp", "isCopied" (all
// required) and "audioFilename", "editedContent" (omitted when absent; a null
// reads as absent). Ids are written upper case and read in either case.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/message.h"

namespace velmora::store {

// Never fails: a text that is not valid UTF-8 (which the store never keeps)
// is written with U+FFFD in place of its ill-formed bytes.
std::string encodeMessages(const std::vector<Message>& messages);

// Fails, naming the first problem, when the text is not such an array.
platform::Result<std::vector<Message>> decodeMessages(std::string_view json);

}  // namespace velmora::store
