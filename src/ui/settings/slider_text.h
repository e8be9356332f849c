// The number formats of the settings screens' slider lines.
//
// Pure; any thread.
#pragma once

#include <string>

namespace velmora::ui::settings {

// One decimal, rounded as "%.1f" rounds: "1.0", "0.2" for 0.25; zero has
// no sign ("0.0" for -0).
std::string oneDecimal(double value);
// The whole part, the fraction dropped: "59" for 59.9, "0" for -0 and -0.4.
std::string wholeNumber(double value);

}  // namespace velmora::ui::settings
