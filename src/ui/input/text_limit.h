// The free-text limit every profile and story editor applies: a text whose
// UTF-8 length exceeds the limit in bytes is cut to its first `limit`
// user-perceived characters, and the editor raises the alert "Word Limit
// Exceeded" with its own message and the single button "Got it!". The
// measure is bytes while the cut is characters, so a short text of wide
// characters raises the alert yet is kept whole.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::ui::input {

inline constexpr std::string_view kWordLimitAlertTitle = "Word Limit Exceeded";
inline constexpr std::string_view kWordLimitAlertButton = "Got it!";

// The limits, in bytes measured and characters kept.
inline constexpr std::size_t kTraitsLimit = 150;
inline constexpr std::size_t kCharacterSettingLimit = 1000;
inline constexpr std::size_t kRoleSettingLimit = 1000;
inline constexpr std::size_t kStoryThemeLimit = 300;

// The alert's message per editor.
inline constexpr std::string_view kTraitsLimitMessage = "Traits should be less than 30 words";
inline constexpr std::string_view kSettingLimitMessage = "Character Setting should be less than 200 words";
inline constexpr std::string_view kStoryThemeLimitMessage = "No more than 60 words";

struct LimitedText {
  std::string text;       // what the editor keeps
  bool exceeded = false;  // the alert is raised
};

LimitedText limitText(std::string_view text, std::size_t limit);

}  // namespace velmora::ui::input
