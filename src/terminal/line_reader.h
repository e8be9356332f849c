// LineReader: where the terminal conversation and the first-run questions
// read what the user types.
//
// On a terminal, lines are read with editing (arrows, Home/End, word moves,
// Ctrl-W and the rest of Emacs-style keys, or the user's ~/.editrc) and an
// in-session history on Up and Down, through libedit. From any other input
// the lines are read plainly; the prompt is still printed and, with `echo`,
// so is each line, so a transcript of piped input reads like a
// conversation.
//
// Threads: one thread at a time (the program's thread).
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace velmora::terminal {

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line break, or nullopt at the end of input
  // (Ctrl-D on an empty line).
  virtual std::optional<std::string> readLine(const std::string& prompt) = 0;
};

// The process's own terminal (standard input and output). `bold` sets the
// prompt in bold.
std::unique_ptr<LineReader> makeEditingLineReader(bool bold);

std::unique_ptr<LineReader> makeStreamLineReader(std::istream& in, std::ostream& out, bool echo);

}  // namespace velmora::terminal
