#include "terminal/line_reader.h"

#include <histedit.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <istream>
#include <langinfo.h>
#include <ostream>

namespace velmora::terminal {
namespace {

constexpr int kHistorySize = 500;
// Marks the start and end of prompt bytes that take no room on the screen.
constexpr char kInvisible = '\1';

// libedit decodes typed bytes with the C library's character type; text is
// UTF-8 throughout this program, so a locale without it gets C.UTF-8.
void useUtf8Input() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

class EditingLineReader final : public LineReader {
 public:
  explicit EditingLineReader(bool bold) : bold_(bold) {
    useUtf8Input();
    editor_ = el_init("velmora", stdin, stdout, stderr);
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistorySize);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_PROMPT_ESC, &EditingLineReader::promptOf, kInvisible);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_HIST, history, history_);
    // Restores the terminal on signals and follows window size changes.
    el_set(editor_, EL_SIGNAL, 1);
    el_source(editor_, nullptr);
  }

  ~EditingLineReader() override {
    el_end(editor_);
    history_end(history_);
  }

  EditingLineReader(const EditingLineReader&) = delete;
  EditingLineReader& operator=(const EditingLineReader&) = delete;

  std::optional<std::string> readLine(const std::string& prompt) override {
    std::fflush(stdout);
    prompt_ = bold_ ? std::string{kInvisible} + "\x1b[1m" + kInvisible + prompt + kInvisible + "\x1b[0m" + kInvisible
                    : prompt;
    int count = 0;
    // el_gets leaves the terminal in its own line mode when input is
    // already waiting as a line begins, and a line typed ahead then meets
    // no editing keys and no end of input. The editing mode is set first.
    el_set(editor_, EL_PREP_TERM, 1);
    const char* typed = el_gets(editor_, &count);
    if (typed == nullptr || count <= 0) return std::nullopt;
    std::string line(typed, static_cast<std::size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      HistEvent event;
      history(history_, &event, H_ENTER, line.c_str());
    }
    return line;
  }

 private:
  static char* promptOf(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<EditingLineReader*>(self)->prompt_.data();
  }

  const bool bold_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
  std::string prompt_;
};

class StreamLineReader final : public LineReader {
 public:
  StreamLineReader(std::istream& in, std::ostream& out, bool echo) : in_(in), out_(out), echo_(echo) {}

  std::optional<std::string> readLine(const std::string& prompt) override {
    out_ << prompt << std::flush;
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (echo_) out_ << line << '\n' << std::flush;
    return line;
  }

 private:
  std::istream& in_;
  std::ostream& out_;
  const bool echo_;
};

}  // namespace

std::unique_ptr<LineReader> makeEditingLineReader(bool bold) { return std::make_unique<EditingLineReader>(bold); }

std::unique_ptr<LineReader> makeStreamLineReader(std::istream& in, std::ostream& out, bool echo) {
  return std::make_unique<StreamLineReader>(in, out, echo);
}

}  // namespace velmora::terminal
