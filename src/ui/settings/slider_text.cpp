#include "ui/settings/slider_text.h"

#include <cmath>
#include <cstdio>

namespace velmora::ui::settings {

namespace {

// A slider starts at 0, and its range check lets -0 through (a page may send
// it): "%f" would print it with its sign.
double unsignedZero(double value) { return value == 0 ? 0.0 : value; }

}  // namespace

std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", unsignedZero(value));
  return text;
}

std::string wholeNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", unsignedZero(std::trunc(value)));
  return text;
}

}  // namespace velmora::ui::settings
