/*
 * Formats slider values into a fixed buffer; wholeNumber truncates toward zero first, since "%.0f"
 * alone would turn 59.9 into "60".
 */
#include "ui/settings/slider_text.h"

#include <cmath>
#include <cstdio>

namespace velmora::ui::settings {

std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string wholeNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
  return text;
}

}  // namespace velmora::ui::settings
