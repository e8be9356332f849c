#include "terminal/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace velmora::terminal {
namespace {

constexpr std::size_t kNarrowestWidth = 20;

}  // namespace

Terminal::Terminal(const std::istream& in, const std::ostream& out, bool noColor)
    : inputIsTerminal_(in.rdbuf() == std::cin.rdbuf() && isatty(STDIN_FILENO) == 1),
      outputIsTerminal_(out.rdbuf() == std::cout.rdbuf() && isatty(STDOUT_FILENO) == 1),
      colours_(outputIsTerminal_ && !noColor) {}

TerminalStyle Terminal::style() const {
  TerminalStyle style;
  style.ansi = colours_;
  winsize size{};
  if (outputIsTerminal_ && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    style.width = std::max<std::size_t>(size.ws_col, kNarrowestWidth);
  }
  return style;
}

}  // namespace velmora::terminal
