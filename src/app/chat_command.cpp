// `velmora chat`, `velmora say TEXT...` and `velmora greet`: the conversation
// screen's controller driven from the terminal. Each typed line is one turn;
// the status line shows while a reply is prepared; a turn that brings no
// reply is reported in one line ("no reply: …") and makes the command exit
// with 1; a command returns only when the work its turns started (mood,
// summary, memory, reflection) has finished or failed.
//
// With "streamReplies" on, a terminal shows a reply as it is written: the
// text so far, redrawn as it grows in the lines it takes, which the stored
// reply then replaces. Output that is not a terminal gets the stored reply
// alone, as ever.
//
// `chat` on a terminal first offers the choice of a character while the
// installation has not been set up ("showMessengerView" false).
//
// Threads: the program's thread reads input, posts intents to the main queue
// and waits; the controller, the engine's main-thread steps and all printing
// of replies run on the main queue.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/gateway_watch.h"
#include "engine/generative_agent.h"
#include "engine/work_tracker.h"
#include "platform/text.h"
#include "settings/preference_field.h"
#include "store/message_store.h"
#include "terminal/character_choice.h"
#include "terminal/line_reader.h"
#include "terminal/terminal.h"
#include "ui/chat/conversation_controller.h"
#include "ui/chat/engine_conversation_effects.h"

namespace velmora::app {
namespace {

using terminal::FirstRunOutcome;
using terminal::LineReader;
using terminal::Terminal;
using terminal::TerminalStyle;
using terminal::banner;
using terminal::characterReply;
using terminal::languageOfLocale;
using terminal::makeEditingLineReader;
using terminal::makeStreamLineReader;
using terminal::moodLine;
using terminal::narration;
using terminal::promptText;
using terminal::runFirstRun;
using terminal::statusLine;

using namespace std::chrono_literals;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

struct ChatArguments {
  std::vector<std::string> words;  // `say`
};

// The context's platform with requests to the model gateway watched.
platform::Platform watchedPlatform(const platform::Platform& base, GatewayWatch& watch) {
  return {base.clock, base.random, base.mainQueue, watch, base.prefs, base.paths, base.log, base.storeQueue};
}

class TerminalConversation {
 public:
  TerminalConversation(AppContext& context, const GatewayURLs& gateways)
      : context_(context),
        terminal_(terminalOf(context)),
        modelGateway_(gateways.model),
        realModel_(!gateways.offlineModel),
        watch_(context.platform().http, gateways.model),
        tracker_(watchedPlatform(context.platform(), watch_)),
        platform_(tracker_.platform()),
        agent_(platform_, gateways.model),
        screenStore_(platform_.prefs, platform_.log, platform_.clock),
        effects_(platform_, agent_, screenStore_),
        controller_(platform_.mainQueue, platform_.log, effects_) {
    controller_.observe([this](const ui::chat::ConversationState& state) { showReply(state); });
    statusToken_ = agent_.statusText.observe([this](const std::string& status) { showStatus(status); });
    moodToken_ = agent_.currentMood.observe([this](const std::string& mood) { showMood(mood); });
  }

  ~TerminalConversation() { tracker_.waitUntilQuiet(); }

  int chat(LineReader& reader) {
    const engine::AgentSettings& profile = agent_.settings();
    print(banner({profile.agentName.get(), profile.agentTraits.get(), profile.userName.get(), realModel_},
                 terminal_.style()));
    if (effects_.settings().speakFirst) {
      turn(ui::chat::intent::Appeared{});
    } else {
      post(ui::chat::intent::Appeared{});
      tracker_.waitUntilQuiet();
    }
    while (std::optional<std::string> line = reader.readLine(promptText(agent_.settings().userName.get()))) {
      if (platform::text::isBlank(*line)) continue;
      if (const auto refusal = ui::chat::typedMessageRefusal(*line)) {
        print(statusLine(*refusal, terminal_.style()));
        continue;
      }
      turn(ui::chat::intent::SendTyped{*line});
      print("");
    }
    print("");
    if (tracker_.outstanding() > 0) {
      print(statusLine(agent_.settings().agentName.get() + " is finishing a thought...", terminal_.style()));
    }
    tracker_.waitUntilQuiet();
    return failedTurns_ > 0 || !stored() ? kFailed : 0;
  }

  int say(const std::string& text) {
    post(LoadMessages{});
    turn(ui::chat::intent::SendTyped{text});
    tracker_.waitUntilQuiet();
    return failedTurns_ > 0 || !stored() ? kFailed : 0;
  }

  int greet() {
    post(LoadMessages{});
    turn(ui::chat::intent::RequestReply{""});
    tracker_.waitUntilQuiet();
    return failedTurns_ > 0 || !stored() ? kFailed : 0;
  }

 private:
  struct LoadMessages {};

  // Whether the conversation as shown is stored. Read once the work is done.
  bool stored() const { return effects_.lastSave().ok(); }

  void post(LoadMessages) {
    platform_.mainQueue.post([this] { effects_.loadMessages(); });
  }
  void post(ui::chat::Intent intent) {
    platform_.mainQueue.post([this, intent = std::move(intent)] { controller_.dispatch(intent); });
  }

  // Sends the intents and waits for the reply (and, in the voice mode, the
  // mood that follows it), or until the turn has ended without one, which
  // is reported.
  template <typename... Intents>
  void turn(Intents... intents) {
    if (agent_.settings().ownKeyForRequest().kind == services::OwnKeyDecision::Kind::Stop) {
      reportNoReply("\"useMyKey\" is on and \"myAPIKey\" is not a usable key (velmora prefs set myAPIKey KEY)");
      return;
    }
    watch_.forget();
    const int before = replies_;
    const int failedBefore = failures_;
    const bool withMood = agent_.settings().mode.get() == settings::Mode::chat;
    moodShown_ = false;
    waiting_ = true;
    (post(std::move(intents)), ...);
    const auto ended = [&] { return failures_ > failedBefore || (replies_ > before && (!withMood || moodShown_)); };
    const bool answered = tracker_.waitUntil(ended, 200ms) ? failures_ == failedBefore : replies_ > before;
    waiting_ = false;
    clearStatus();
    if (!answered) reportNoReply(noReplyReason(watch_.record(), modelGateway_));
  }

  void reportNoReply(const std::string& reason) {
    ++failedTurns_;
    std::lock_guard lock(outMutex_);
    context_.out() << std::flush;
    context_.err() << "no reply: " << reason << '\n' << std::flush;
  }

  // --- main queue
  void showReply(const ui::chat::ConversationState& state) {
    failures_ = state.turnsFailed;
    if (state.repliesReceived == replies_) return showStreamed(state.streamingReply);
    showStreamed("");
    clearStatus();
    const TerminalStyle style = terminal_.style();
    print(state.lastReplyIsNarration ? narration(state.lastReply, style)
                                     : characterReply(agent_.settings().agentName.get(), state.lastReply, style));
    if (!stored()) {
      print(statusLine("(the reply could not be stored: " + effects_.lastSave().error().description + ")", style));
    }
    replies_ = state.repliesReceived;
  }
  // Redraws the streamed text, or erases it ("").
  void showStreamed(const std::string& text) {
    const TerminalStyle style = terminal_.style();
    if (!style.ansi || text == streamedText_) return;
    const std::string block = text.empty() ? "" : characterReply(agent_.settings().agentName.get(), text, style);
    std::lock_guard lock(outMutex_);
    if (statusShown_) context_.out() << "\r\x1b[2K";
    statusShown_ = false;
    for (std::size_t line = 0; line < streamedLines_; ++line) context_.out() << (line == 0 ? "\r\x1b[2K" : "\x1b[1A\x1b[2K");
    streamedLines_ = block.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
    context_.out() << block << std::flush;
    streamedText_ = text;
  }
  void showStatus(const std::string& status) {
    const TerminalStyle style = terminal_.style();
    if (!waiting_ || !style.ansi) return;
    std::lock_guard lock(outMutex_);
    if (streamedLines_ > 0) return;  // the reply being written says more
    context_.out() << "\r\x1b[2K" << statusLine(status, style) << std::flush;
    statusShown_ = true;
  }
  void showMood(const std::string& mood) {
    if (mood.empty() || agent_.settings().mode.get() != settings::Mode::chat) return;
    clearStatus();
    print(moodLine(agent_.settings().agentName.get(), mood, terminal_.style()));
    moodShown_ = true;
  }

  // --- any thread
  void clearStatus() {
    std::lock_guard lock(outMutex_);
    if (!statusShown_) return;
    context_.out() << "\r\x1b[2K" << std::flush;
    statusShown_ = false;
  }
  void print(const std::string& text) {
    std::lock_guard lock(outMutex_);
    context_.out() << text << '\n' << std::flush;
  }

  AppContext& context_;
  const Terminal terminal_;
  const std::string modelGateway_;
  const bool realModel_;
  GatewayWatch watch_;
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
  // The streamed text drawn and the lines it takes; main queue, the lines
  // guarded by outMutex_ too.
  std::string streamedText_;
  std::size_t streamedLines_ = 0;
  std::atomic<int> replies_{0};
  std::atomic<bool> moodShown_{false};
  std::atomic<int> failures_{0};
  std::atomic<bool> waiting_{false};
  int failedTurns_ = 0;  // program's thread
};

// The conversation language for a new installation: a stored choice, else
// the one the user's locale suggests.
settings::Language firstRunLanguage(AppContext& context) {
  const platform::PreferenceStore& prefs = context.platform().prefs;
  if (prefs.value(settings::keys::language.name)) return settings::readPreference(prefs, settings::keys::language);
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto locale = gateway::nonEmptyVariable(context.environment(), variable)) return languageOfLocale(*locale);
  }
  return settings::Language::English;
}

std::unique_ptr<LineReader> lineReaderFor(AppContext& context, const Terminal& terminal) {
  if (terminal.inputIsTerminal() && terminal.outputIsTerminal()) return makeEditingLineReader(terminal.style().ansi);
  // Typed lines echo themselves on a terminal; lines from a pipe are echoed
  // so that the transcript reads like a conversation.
  return makeStreamLineReader(context.in(), context.out(), !terminal.inputIsTerminal());
}

// On a terminal, an installation that was never set up starts with the
// choice of a character. False when the user left instead.
platform::Result<bool> setUpIfNew(AppContext& context, const Terminal& terminal, LineReader& reader) {
  platform::PreferenceStore& prefs = context.platform().prefs;
  const bool interactive = terminal.inputIsTerminal() && terminal.outputIsTerminal();
  if (!interactive || settings::readPreference(prefs, settings::keys::showMessengerView)) return true;
  auto outcome = runFirstRun(reader, context.out(), prefs, firstRunLanguage(context), terminal.style());
  if (!outcome) return outcome.error();
  return outcome.value() == FirstRunOutcome::completed;
}

enum class Kind { chat, say, greet };

int run(AppContext& context, Kind kind, const ChatArguments& arguments) {
  std::string text;
  for (const std::string& word : arguments.words) text += (text.empty() ? "" : " ") + word;
  if (kind == Kind::say && platform::text::isBlank(text)) {
    context.err() << "say: nothing to say\n";
    return kUsageError;
  }
  if (const auto refusal = ui::chat::typedMessageRefusal(text); kind == Kind::say && refusal) {
    context.err() << "say: " << *refusal << '\n';
    return kUsageError;
  }
  const Terminal terminal = terminalOf(context);
  std::unique_ptr<LineReader> reader;
  if (kind == Kind::chat) {
    reader = lineReaderFor(context, terminal);
    auto setUp = setUpIfNew(context, terminal, *reader);
    if (!setUp) {
      context.err() << "chat: cannot save the choice: " << setUp.error().description << '\n';
      return kFailed;
    }
    if (!setUp.value()) return 0;
  }
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "velmora: cannot start the built-in gateway: " << gateways.error().description << '\n';
    return kFailed;
  }

  TerminalConversation conversation(context, gateways.value());
  switch (kind) {
    case Kind::chat:
      return conversation.chat(*reader);
    case Kind::say:
      return conversation.say(text);
    case Kind::greet:
      return conversation.greet();
  }
  return kFailed;
}

}  // namespace

void addChatCommands(CommandSpec& root, AppContext& context) {
  auto arguments = std::make_shared<ChatArguments>();
  auto runs = [&context, arguments](Kind kind) {
    return [&context, arguments, kind] { return run(context, kind, *arguments); };
  };

  root.subcommand("chat", "Talk with the character in the terminal (the default command)").action(runs(Kind::chat));

  CommandSpec& say = root.subcommand("say", "Say one thing to the character and print the reply");
  say.arguments("text", arguments->words, "What you say; start with / for an action");
  say.action(runs(Kind::say));

  root.subcommand("greet", "Let the character open the conversation and print the opening").action(runs(Kind::greet));

  context.setFrontEnd(runs(Kind::chat));
}

}  // namespace velmora::app
