// Reading JSON a peer sent (a page's WebSocket intents, the lock's POST
// bodies, a passkey's client data) with a bounded nesting depth.
//
// The depth is checked first, by one pass over the bytes that keeps only a
// counter, so a text nested thousands deep is refused before anything
// builds, walks, copies or prints a tree of it (the tree's printer and
// comparisons recurse once per level, and a thread's stack may be as small
// as 4 MB). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velmora::platform {

// Arrays and objects inside one another; the page's own messages nest four
// deep.
inline constexpr std::size_t kMaxJsonDepth = 64;

// True when no array or object in `text` lies deeper than `maxDepth` levels
// (brackets inside strings do not count). Says nothing about whether the
// text is valid JSON.
bool nestsAtMost(std::string_view text, std::size_t maxDepth);

// Error codes of parseBoundedJson (domain "json").
inline constexpr int kJsonTooDeep = 1;
inline constexpr int kNotJson = 2;

// The parsed text, or why it was refused: kJsonTooDeep ("nested deeper than
// 64 levels") or kNotJson ("not valid JSON").
Result<nlohmann::json> parseBoundedJson(std::string_view text);

}  // namespace velmora::platform
