// The importance rating of a new memory: the prompt sent to the chat model
// and how its answer becomes an importance score.
//
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::engine {

// The weight a rating of 10 gets: importance = rating / 10 × 0.15.
inline constexpr float kImportanceWeight = 0.15f;
// The importance of a memory whose rating cannot be read.
inline constexpr float kUnratedImportance = 0.1f;

// Asks for a single integer from 1 to 10 for `memoryText`.
std::string importancePrompt(std::string_view memoryText);

// Removes every "</s>", then reads the first run of digits (anything but
// digits may precede it): "Rating: 8" and "8/10" give 0.12, "0" gives 0.
// No digits, an empty answer or a number too large to read give
// kUnratedImportance. Nothing is clamped: "100" gives 1.5.
float importanceFromRating(std::string_view answer);

}  // namespace velmora::engine
