// Small text helpers the engine's steps share: removing a marker, trimming,
// and the line lists that memories and the story line are kept as.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::engine {

// `text` with every occurrence of `needle` removed.
std::string removeAll(std::string_view text, std::string_view needle);

// Trims spaces, tabs and line breaks at both ends.
std::string trimWhitespace(std::string_view text);

// The lines joined with "\n" (no trailing line break).
std::string joinLines(const std::vector<std::string>& lines);

// The last `count` lines of `text` split at "\n", joined again; all of
// `text` when it has no more lines than that.
std::string lastLines(std::string_view text, std::size_t count);

}  // namespace velmora::engine
