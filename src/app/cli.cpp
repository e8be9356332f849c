/*
 * Runs one `velmora` call, from its settings to its exit code. The context takes values from the
 * environment first, then the command files describe their subcommands on one root spec, and
 * parsing writes the command-line values into the same context. The data folder is opened only
 * once parsing and the address check have passed, and the chosen action runs last. Help and usage
 * errors therefore end without opening it.
 */
#include "app/cli.h"

#include <iostream>

#include "app/app_context.h"
#include "app/commands.h"
#include "services/request_checks.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must name the program's version"
#endif

namespace velmora::app {
namespace {

// Global options start from the environment; the command line overrides.
void applyEnvironment(AppContext& context) {
  const auto& environment = context.environment();
  if (auto dir = gateway::nonEmptyVariable(environment, "VELMORA_DATA_DIR")) context.dataDir = *dir;
  if (auto url = gateway::nonEmptyVariable(environment, "VELMORA_MODEL_GATEWAY")) context.modelGateway = *url;
  if (auto url = gateway::nonEmptyVariable(environment, "VELMORA_SPEECH_GATEWAY")) context.speechGateway = *url;
}

void addGlobalOptions(CommandSpec& root, AppContext& context) {
  root.globalOption({"--data-dir", "Folder of the preferences and documents (env VELMORA_DATA_DIR; default "
                                   "~/.local/share/velmora)",
                     &context.dataDir});
  root.globalOption({"--model-gateway", "Model gateway URL (env VELMORA_MODEL_GATEWAY; default: the built-in gateway)",
                     &context.modelGateway});
  root.globalOption({"--speech-gateway",
                     "Speech gateway URL (env VELMORA_SPEECH_GATEWAY; default: the built-in gateway)",
                     &context.speechGateway});
  root.globalOption({"--verbose",
                     "Print the console lines (prompts, answers, diagnostics) on standard error instead of the data "
                     "folder's console.log",
                     &context.verbose});
}

// An address given for a gateway must be one the clients can send to.
bool checkGatewayAddresses(AppContext& context) {
  const std::pair<std::string_view, const std::string*> addresses[] = {
      {"model gateway (--model-gateway, VELMORA_MODEL_GATEWAY)", &context.modelGateway},
      {"speech gateway (--speech-gateway, VELMORA_SPEECH_GATEWAY)", &context.speechGateway},
  };
  // The first address that fails ends the loop: with both wrong, only the model gateway is
  // reported. An empty one passes, since it stands for the built-in gateway.
  for (const auto& [what, address] : addresses) {
    if (address->empty() || services::isValidHttpAddress(*address)) continue;
    context.err() << "velmora: the " << what << " address \"" << *address
                  << "\" is not an http:// or https:// address\n";
    return false;
  }
  return true;
}

}  // namespace

int runVelmora(int argc, char** argv) {
  return runVelmora(argc, argv, gateway::processEnvironment(), std::cin, std::cout, std::cerr);
}

int runVelmora(int argc, char** argv, const gateway::Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err) {
  AppContext context(environment, in, out, err);
  // Must come before parsing. The options write to these same fields, so a later call would let
  // VELMORA_DATA_DIR replace the folder given with --data-dir.
  applyEnvironment(context);

  CommandSpec root("velmora", "Velmora: a private AI companion. With no command: the terminal conversation.");
  root.version("velmora " VELMORA_VERSION);
  addGlobalOptions(root, context);
  addChatCommands(root, context);
  addCharacterCommands(root, context);
  addAskCommand(root, context);
  addPrefsCommand(root, context);
  addMemoriesCommand(root, context);
  addReflectionsCommand(root, context);
  addMessagesCommand(root, context);
  addBackupCommands(root, context);
  addCardCommands(root, context);
  addServeCommand(root, context);
  addSpeakCommand(root, context);
  addTranscribeCommand(root, context);

  ParsedCommandLine parsed = parseCommandLine(root, argc, argv, out, err);
  // Tests whether a code is set, not its value: --help sets 0 and must still return here.
  if (parsed.exitCode) return *parsed.exitCode;
  // With no command named the action is empty, and the context keeps the choice it already holds.
  if (parsed.action) context.select(std::move(parsed.action));
  // Checked after parsing, so a bad address in the environment does no harm when the command line
  // gives a good one.
  if (!checkGatewayAddresses(context)) return kUsageErrorExit;
  if (auto opened = context.open(); !opened) {
    err << "velmora: cannot open the data folder: " << opened.error().description << '\n';
    return 1;
  }
  // The first call fetches the action and the second runs it; its result becomes the exit code.
  return context.chosenCommand()();
}

}  // namespace velmora::app
