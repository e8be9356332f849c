// CommandSpec: a command line as plain data — a command's name, help text,
// options, positional arguments, subcommands and the action it selects.
// Programs and command files describe their commands here without seeing
// the parsing library; parseCommandLine (command_line.cpp) alone turns the
// description into CLI11's parser, so that library's large headers are
// compiled in one file only.
//
// Every value an option or argument fills lives in an object the action
// keeps alive (typically a shared_ptr captured by the action); the parser
// writes it before the action is chosen.
//
// Threads: build and parse on the program's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::app {

class CommandSpec {
 public:
  // Where a parsed value goes.
  using Target = std::variant<bool*, std::string*, std::filesystem::path*, std::uint16_t*, std::size_t*, std::vector<std::string>*,
                              std::optional<std::string>*, std::optional<std::size_t>*, std::optional<double>*>;
  enum class Check { none, existingFile, positive };

  struct Argument {
    std::string name;  // "--limit" for an option or flag, "text" for a positional
    std::string description;
    Target target;
    bool positional = false;
    bool required = false;
    Check check = Check::none;
  };

  // What runs once the program is ready; returns the exit code.
  using Action = std::function<int()>;

  CommandSpec(std::string name, std::string description) : name_(std::move(name)), description_(std::move(description)) {}

  // A subcommand, owned by this command.
  CommandSpec& subcommand(std::string name, std::string description);
  // Parsing fails unless exactly one subcommand is named.
  void requireSubcommand() { requiresSubcommand_ = true; }

  void flag(std::string name, bool& target, std::string description) {
    add({std::move(name), std::move(description), &target});
  }
  // An option with a value; its current value is the default help shows
  // (for the optional ones: none, and empty when not given).
  template <typename T>
  void option(std::string name, T& target, std::string description, Check check = Check::none) {
    add({std::move(name), std::move(description), &target, false, false, check});
  }
  // A positional argument that must be given.
  void argument(std::string name, std::string& target, std::string description, Check check = Check::none) {
    add({std::move(name), std::move(description), &target, true, true, check});
  }
  // The rest of the positional arguments, at least one.
  void arguments(std::string name, std::vector<std::string>& target, std::string description) {
    add({std::move(name), std::move(description), &target, true, true});
  }
  // Options of the whole program: accepted before or after any subcommand
  // and listed in every command's help.
  void globalOption(Argument argument) { globals_.push_back(std::move(argument)); }
  // "--version" prints `text`.
  void version(std::string text) { version_ = std::move(text); }

  // Selected when the command is named on the command line. A command with
  // subcommands has no action of its own.
  void action(Action action) { action_ = std::move(action); }

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  bool requiresSubcommand() const { return requiresSubcommand_; }
  const std::vector<Argument>& argumentList() const { return arguments_; }
  const std::vector<Argument>& globalOptions() const { return globals_; }
  const std::string& versionText() const { return version_; }
  const std::vector<std::unique_ptr<CommandSpec>>& subcommands() const { return subcommands_; }
  const Action& selectedAction() const { return action_; }

 private:
  void add(Argument argument) { arguments_.push_back(std::move(argument)); }

  std::string name_;
  std::string description_;
  bool requiresSubcommand_ = false;
  std::vector<Argument> arguments_;
  std::vector<Argument> globals_;
  std::string version_;
  std::vector<std::unique_ptr<CommandSpec>> subcommands_;
  Action action_;
};

inline constexpr int kUsageErrorExit = 2;

struct ParsedCommandLine {
  // The action of the command named; empty when none was named or parsing
  // already answered.
  CommandSpec::Action action;
  // Set when parsing answered by itself: 0 after printing help or the
  // version, kUsageErrorExit after printing a usage error.
  std::optional<int> exitCode;
};

// Parses argv against `root`, writing the targets; help and the version go
// to `out`, usage errors to `err`.
ParsedCommandLine parseCommandLine(const CommandSpec& root, int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);

}  // namespace velmora::app
