// The one file that sees CLI11.
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <type_traits>

namespace velmora::app {
namespace {

// Tells optional targets apart at compile time, because they have no default value for help to
// show.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Binds one argument to its target. The pointer's type picks the conversion: for a std::uint16_t
// target such as --model-port, 70000 does not fit and is a usage error.
void addArgument(CLI::App& command, const CommandSpec::Argument& argument) {
  std::visit(
      [&](auto* target) {
        using Target = std::remove_pointer_t<decltype(target)>;
        // A flag takes no value, and `required` and `check` are not applied to it.
        if constexpr (std::is_same_v<Target, bool>) {
          command.add_flag(argument.name, *target, argument.description);
        } else {
          CLI::Option* option = command.add_option(argument.name, *target, argument.description);
          if (argument.required) option->required();
          if (argument.check == CommandSpec::Check::existingFile) option->check(CLI::ExistingFile);
          if (argument.check == CommandSpec::Check::positive) option->check(CLI::PositiveNumber);
          if constexpr (!IsOptional<Target>::value && !std::is_same_v<Target, std::vector<std::string>>) {
            // Copies the target's value as it is now into the help text, so defaults must be set
            // before parseCommandLine is called.
            if (!argument.positional) option->capture_default_str();
          }
        }
      },
      argument.target);
}

// `chosen` receives the action of the command parsed.
void build(CLI::App& command, const CommandSpec& spec, const std::vector<CommandSpec::Argument>& globals,
           CommandSpec::Action& chosen) {
  for (const CommandSpec::Argument& argument : spec.argumentList()) addArgument(command, argument);
  if (!globals.empty()) {
    CLI::App* group = command.add_option_group("Global options");
    // Each level binds the same targets again, so `velmora --verbose chat` and `velmora chat
    // --verbose` set the same bool.
    for (const CommandSpec::Argument& argument : globals) addArgument(*group, argument);
  }
  // Without this, `velmora memories` alone would parse and leave `chosen` empty, as if no command
  // had been named.
  if (spec.requiresSubcommand()) command.require_subcommand(1);
  for (const auto& child : spec.subcommands()) {
    build(*command.add_subcommand(child->name(), child->description()), *child, globals, chosen);
  }
  if (const CommandSpec::Action& action = spec.selectedAction()) {
    // A subcommand's callback runs before its parent's: the deepest command
    // named is the one that runs.
    command.callback([&chosen, action] {
      if (!chosen) chosen = action;
    });
  }
}

}  // namespace

CommandSpec& CommandSpec::subcommand(std::string name, std::string description) {
  // Held by pointer so that the returned reference stays valid when later subcommands make the
  // vector grow.
  subcommands_.push_back(std::make_unique<CommandSpec>(std::move(name), std::move(description)));
  return *subcommands_.back();
}

ParsedCommandLine parseCommandLine(const CommandSpec& root, int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err) {
  // CLI11 takes the description first, the reverse of CommandSpec's constructor.
  CLI::App cli{root.description(), root.name()};
  if (!root.versionText().empty()) cli.set_version_flag("--version", root.versionText(), "Print the version and exit");
  ParsedCommandLine parsed;
  // The callbacks keep a reference to parsed.action, so `parsed` must stay in place until parse()
  // returns.
  build(cli, root, root.globalOptions(), parsed.action);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and the version are answers; everything else is a usage error.
    const bool answered = cli.exit(error, out, err) == static_cast<int>(CLI::ExitCodes::Success);
    // The action stays empty here, and CLI11's various error codes all become kUsageErrorExit.
    return {{}, answered ? 0 : kUsageErrorExit};
  }
  return parsed;
}

}  // namespace velmora::app
