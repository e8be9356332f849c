// AppContext: the composition root of the `velmora` program. It owns, in
// this order, the data directory's Paths, the preference store, the clock,
// the random source, the console log, the embedded gateway (started only
// when a command needs a gateway address that was not configured), the main
// queue and the HTTP client, and hands them to commands as a Platform.
//
// Life: the command line fills the global options, a command's parse
// callback selects what to run, then open() takes the data folder's lock
// (shared; see platform/folder_lock.h), builds the platform and the
// chosen command runs on the program's thread. Destruction stops everything
// in an order that never lets one piece call into a stopped one: the main
// queue stops accepting tasks and finishes those queued, then the HTTP
// client aborts what is in flight, then the queue's thread ends, then the
// gateway stops.
//
// Threads: build, open and run commands from one thread; platform() objects
// follow their own contracts.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/environment.h"
#include "platform/folder_lock.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "terminal/terminal.h"

namespace velmora::app {

struct GatewayURLs {
  std::string model;
  std::string speech;
  bool offlineModel = false;  // the model is the embedded gateway's offline demo
  bool embeddedSpeech = false;   // speech goes to the embedded gateway
  bool embeddedOffline = false;  // the embedded gateway serves every service offline
};

class AppContext {
 public:
  // A command: runs on the program's thread once the context is open and
  // returns the exit code.
  using Command = std::function<int()>;

  // `environment`: the process's environment, read once at the program's
  // edge; the embedded gateway is configured from it.
  AppContext(gateway::Environment environment, std::istream& in, std::ostream& out, std::ostream& err);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // --- global options, set by the command line before open()
  std::filesystem::path dataDir;  // empty: the default data directory
  std::string modelGateway;       // empty: the embedded gateway's
  std::string speechGateway;      // empty: the embedded gateway's
  // Console lines (prompts, answers, diagnostics) go to err(); otherwise to
  // "console.log" in the data folder, so a user sees only what a command
  // prints on purpose.
  bool verbose = false;

  // --- command choice, made while parsing
  // The command the user named; called from its subcommand's callback.
  void select(Command command) { chosen_ = std::move(command); }
  // What runs when no command is named (the terminal conversation).
  void setFrontEnd(Command command) { frontEnd_ = std::move(command); }
  const Command& chosenCommand() const { return chosen_ ? chosen_ : frontEnd_; }

  // Opens the data directory and builds the platform. REQUIRES: called once.
  platform::Status open();
  // REQUIRES: open() succeeded.
  platform::Platform platform();
  // Makes this process the data folder's only user until it ends (for a
  // restore); an error while another velmora has it open.
  platform::Status holdFolderAlone();
  // The configured gateway addresses; starts the embedded gateway on the
  // first call when either is missing.
  platform::Result<GatewayURLs> gatewayURLs();

  const gateway::Environment& environment() const { return environment_; }
  std::istream& in() { return in_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

 private:
  struct Parts;

  platform::Status holdFolder(const std::filesystem::path& dir);

  gateway::Environment environment_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  Command chosen_;
  Command frontEnd_;
  std::unique_ptr<Parts> parts_;
  std::optional<platform::FolderLock> folderLock_;  // shared from open()
};

// The program's terminal as the context's streams see it; colours are off
// while NO_COLOR is set and not empty.
terminal::Terminal terminalOf(AppContext& context);

// Asks `question` on the context's streams; true on "y" or "yes" in any
// letter case.
bool confirmedOnTerminal(AppContext& context, std::string_view question);

}  // namespace velmora::app
