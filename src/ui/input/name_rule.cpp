/*
 * Leaves the blank test to platform::text and words the refusal around the caller's subject.
 */
#include "ui/input/name_rule.h"

#include "platform/text.h"

namespace velmora::ui::input {

std::optional<std::string> blankNameRefusal(std::string_view name, std::string_view subject) {
  if (!platform::text::isBlank(name)) return std::nullopt;
  return std::string(subject) + " cannot be empty or only white space.";
}

}  // namespace velmora::ui::input
