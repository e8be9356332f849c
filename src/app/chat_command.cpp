// `velmora chat`, `velmora say TEXT...` and `velmora greet`: the conversation
// screen's controller driven from the terminal. Each typed line is one turn;
// the status line shows while a reply is prepared; a command returns only
// when the work its turns started (mood, summary, memory, reflection) has
// finished or failed.
//
// Threads: the program's thread reads input, posts intents to the main queue
// and waits; the controller, the engine's main-thread steps and all printing
// run on the main queue.
#include <unistd.h>
#include <sys/ioctl.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/terminal_view.h"
#include "engine/work_tracker.h"
#include "engine/generative_agent.h"
#include "store/message_store.h"
#include "ui/chat/conversation_controller.h"
#include "ui/chat/engine_conversation_effects.h"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

struct ChatArguments {
  bool verbose = false;
  std::vector<std::string> words;  // `say`
};

TerminalStyle terminalStyle(AppContext& context) {
  TerminalStyle style;
  const bool terminal = context.out().rdbuf() == std::cout.rdbuf() && isatty(STDOUT_FILENO) == 1;
  style.ansi = terminal && !gateway::nonEmptyVariable(context.environment(), "NO_COLOR");
  winsize size{};
  if (terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    style.width = size.ws_col;
  } else if (auto columns = gateway::nonEmptyVariable(context.environment(), "COLUMNS")) {
    style.width = std::strtoul(columns->c_str(), nullptr, 10);
  }
  style.width = std::clamp<std::size_t>(style.width, 20, 120);
  return style;
}

// While it lives, the process's console lines (standard error) go to a file
// in the data directory, so they do not interleave with the conversation.
class ConsoleToFile {
 public:
  explicit ConsoleToFile(const std::filesystem::path& file) {
    std::fflush(stderr);
    std::FILE* log = std::fopen(file.c_str(), "a");
    if (!log) return;
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(log), STDERR_FILENO);
    std::fclose(log);
  }
  ~ConsoleToFile() {
    if (saved_ < 0) return;
    std::cerr.flush();
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  ConsoleToFile(const ConsoleToFile&) = delete;
  ConsoleToFile& operator=(const ConsoleToFile&) = delete;

 private:
  int saved_ = -1;
};

class TerminalConversation {
 public:
  TerminalConversation(AppContext& context, const std::string& modelGatewayURL)
      : context_(context),
        style_(terminalStyle(context)),
        tracker_(context.platform()),
        platform_(tracker_.platform()),
        agent_(platform_, modelGatewayURL),
        screenStore_(platform_.prefs, platform_.log, platform_.clock),
        effects_(platform_, agent_, screenStore_),
        controller_(platform_.mainQueue, platform_.log, effects_) {
    controller_.observe([this](const ui::chat::ConversationState& state) { showReply(state); });
    statusToken_ = agent_.statusText.observe([this](const std::string& status) { showStatus(status); });
    moodToken_ = agent_.currentMood.observe([this](const std::string& mood) { showMood(mood); });
  }

  ~TerminalConversation() { tracker_.waitUntilQuiet(); }

  int chat(bool realModel) {
    print(banner({agent_.agentName.get(), agent_.agentTraits.get(), agent_.userName.get(), realModel}, style_));
    if (effects_.settings().speakFirst) {
      turn(ui::chat::intent::Appeared{});
    } else {
      post(ui::chat::intent::Appeared{});
      tracker_.waitUntilQuiet();
    }
    // Typed lines echo themselves on a terminal; lines from a pipe are
    // echoed so that the transcript reads like a conversation.
    const bool echo = context_.in().rdbuf() != std::cin.rdbuf() || isatty(STDIN_FILENO) != 1;
    std::string line;
    while (true) {
      print(promptText(), false);
      if (!std::getline(context_.in(), line)) break;
      if (echo) print(line);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      turn(ui::chat::intent::InputEdited{line}, ui::chat::intent::SendTyped{});
      print("");
    }
    print("");
    if (tracker_.outstanding() > 0) print(statusLine(agent_.agentName.get() + " is finishing a thought...", style_));
    tracker_.waitUntilQuiet();
    return 0;
  }

  int say(const std::string& text) {
    post(LoadMessages{});
    turn(ui::chat::intent::InputEdited{text}, ui::chat::intent::SendTyped{});
    tracker_.waitUntilQuiet();
    return replies_ > 0 ? 0 : 1;
  }

  int greet() {
    post(LoadMessages{});
    turn(ui::chat::intent::RequestReply{""});
    tracker_.waitUntilQuiet();
    return replies_ > 0 ? 0 : 1;
  }

 private:
  struct LoadMessages {};

  void post(LoadMessages) {
    platform_.mainQueue.post([this] { effects_.loadMessages(); });
  }
  void post(ui::chat::Intent intent) {
    platform_.mainQueue.post([this, intent = std::move(intent)] { controller_.dispatch(intent); });
  }

  // Sends the intents and waits for the reply (and, in the voice mode, the
  // mood that follows it), or until the engine has stopped without one.
  template <typename... Intents>
  void turn(Intents... intents) {
    const int before = replies_;
    const bool withMood = agent_.mode.get() == settings::Mode::chat;
    moodShown_ = false;
    waiting_ = true;
    (post(std::move(intents)), ...);
    const bool answered =
        tracker_.waitUntil([&] { return replies_ > before && (!withMood || moodShown_); }, 200ms) || replies_ > before;
    waiting_ = false;
    clearStatus();
    if (!answered) print(statusLine("(no reply came)", style_));
  }

  std::string promptText() const {
    const std::string prompt = agent_.userName.get() + "> ";
    return style_.ansi ? "\x1b[1m" + prompt + "\x1b[0m" : prompt;
  }

  // --- main queue
  void showReply(const ui::chat::ConversationState& state) {
    if (state.repliesReceived == replies_) return;
    clearStatus();
    print(state.lastReplyIsNarration ? narration(state.lastReply, style_)
                                     : characterReply(agent_.agentName.get(), state.lastReply, style_));
    replies_ = state.repliesReceived;
  }
  void showStatus(const std::string& status) {
    if (!waiting_ || !style_.ansi) return;
    std::lock_guard lock(outMutex_);
    context_.out() << "\r\x1b[2K" << statusLine(status, style_) << std::flush;
    statusShown_ = true;
  }
  void showMood(const std::string& mood) {
    if (mood.empty() || agent_.mode.get() != settings::Mode::chat) return;
    clearStatus();
    print(moodLine(agent_.agentName.get(), mood, style_));
    moodShown_ = true;
  }

  // --- any thread
  void clearStatus() {
    std::lock_guard lock(outMutex_);
    if (!statusShown_) return;
    context_.out() << "\r\x1b[2K" << std::flush;
    statusShown_ = false;
  }
  void print(const std::string& text, bool newline = true) {
    std::lock_guard lock(outMutex_);
    context_.out() << text << (newline ? "\n" : "") << std::flush;
  }

  AppContext& context_;
  const TerminalStyle style_;
  engine::WorkTracker tracker_;
  platform::Platform platform_;
  engine::GenerativeAgent agent_;
  store::MessageStore screenStore_;
  ui::chat::EngineConversationEffects effects_;
  ui::chat::ConversationController controller_;
  platform::ObservationToken statusToken_;
  platform::ObservationToken moodToken_;

  std::mutex outMutex_;
  bool statusShown_ = false;  // guarded by outMutex_
  std::atomic<int> replies_{0};
  std::atomic<bool> moodShown_{false};
  std::atomic<bool> waiting_{false};
};

enum class Kind { chat, say, greet };

int run(AppContext& context, Kind kind, const ChatArguments& arguments) {
  std::string text;
  for (const std::string& word : arguments.words) text += (text.empty() ? "" : " ") + word;
  if (kind == Kind::say && text.find_first_not_of(" \t\r\n") == std::string::npos) {
    context.err() << "say: nothing to say\n";
    return 2;
  }
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "velmora: cannot reach a gateway: " << gateways.error().description << '\n';
    return 1;
  }
  const bool realModel = !gateways.value().offlineModel;
  std::unique_ptr<ConsoleToFile> console;
  if (!arguments.verbose && context.err().rdbuf() == std::cerr.rdbuf()) {
    console = std::make_unique<ConsoleToFile>(context.platform().paths.dataDir() / "console.log");
  }

  TerminalConversation conversation(context, gateways.value().model);
  switch (kind) {
    case Kind::chat:
      return conversation.chat(realModel);
    case Kind::say:
      return conversation.say(text);
    case Kind::greet:
      return conversation.greet();
  }
  return 1;
}

void addVerboseFlag(CLI::App* command, const std::shared_ptr<ChatArguments>& arguments) {
  command->add_flag("--verbose", arguments->verbose,
                    "Show the console lines (prompts, answers) on standard error instead of console.log");
}

}  // namespace

void addChatCommand(CLI::App& cli, AppContext& context) {
  auto arguments = std::make_shared<ChatArguments>();
  auto select = [&context, arguments](Kind kind) {
    return [&context, arguments, kind] { context.select([&context, arguments, kind] { return run(context, kind, *arguments); }); };
  };

  CLI::App* chat = cli.add_subcommand("chat", "Talk with the character in the terminal (the default command)");
  addVerboseFlag(chat, arguments);
  chat->callback(select(Kind::chat));

  CLI::App* say = cli.add_subcommand("say", "Say one thing to the character and print the reply");
  addVerboseFlag(say, arguments);
  say->add_option("text", arguments->words, "What you say; start with / for an action")->required();
  say->callback(select(Kind::say));

  CLI::App* greet = cli.add_subcommand("greet", "Let the character open the conversation and print the opening");
  addVerboseFlag(greet, arguments);
  greet->callback(select(Kind::greet));

  context.setFrontEnd([&context, arguments] { return run(context, Kind::chat, *arguments); });
}

}  // namespace velmora::app
