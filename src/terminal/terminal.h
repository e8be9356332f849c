// Terminal: the process's terminal as a command sees it — whether its input
// and output are terminals, and the style to print with now (the width is
// read from the terminal at every call, so a resized window is followed).
//
// A stream counts as a terminal only when it is the process's own standard
// stream and that is a terminal; streams a test hands in never are.
// Threads: any.
#pragma once

#include <iosfwd>

#include "terminal/terminal_view.h"

namespace velmora::terminal {

class Terminal {
 public:
  // `in` and `out`: the command's streams; `noColor`: the user turned
  // colours off (NO_COLOR set and not empty).
  Terminal(const std::istream& in, const std::ostream& out, bool noColor);

  bool inputIsTerminal() const { return inputIsTerminal_; }
  bool outputIsTerminal() const { return outputIsTerminal_; }
  // Colours on a terminal unless NO_COLOR is set; the terminal's current
  // width (at least 20 columns), or 0 (no wrapping) when output is not a
  // terminal.
  TerminalStyle style() const;

 private:
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  bool colours_;
};

}  // namespace velmora::terminal
