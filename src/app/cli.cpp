#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/app_context.h"
#include "app/commands.h"

namespace velmora::app {
namespace {

// Global options start from the environment; the command line overrides.
void applyEnvironment(AppContext& context) {
  const auto& environment = context.environment();
  if (auto dir = gateway::nonEmptyVariable(environment, "VELMORA_DATA_DIR")) context.dataDir = *dir;
  if (auto url = gateway::nonEmptyVariable(environment, "VELMORA_MODEL_GATEWAY")) context.modelGateway = *url;
  if (auto url = gateway::nonEmptyVariable(environment, "VELMORA_SPEECH_GATEWAY")) context.speechGateway = *url;
}

void addGlobalOptions(CLI::App& cli, AppContext& context) {
  cli.add_option("--data-dir", context.dataDir,
                 "Folder of the preferences and documents (env VELMORA_DATA_DIR; default ~/.local/share/velmora)");
  cli.add_option("--model-gateway", context.modelGateway,
                 "Model gateway URL (env VELMORA_MODEL_GATEWAY; default: the built-in offline gateway)");
  cli.add_option("--speech-gateway", context.speechGateway,
                 "Speech gateway URL (env VELMORA_SPEECH_GATEWAY; default: the built-in offline gateway)");
}

}  // namespace

int runVelmora(int argc, char** argv) {
  return runVelmora(argc, argv, gateway::processEnvironment(), std::cin, std::cout, std::cerr);
}

int runVelmora(int argc, char** argv, const gateway::Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err) {
  AppContext context(environment, in, out, err);
  applyEnvironment(context);

  CLI::App cli{"Velmora: a private AI companion.", "velmora"};
  addGlobalOptions(cli, context);
  addPrefsCommand(cli, context);
  addAskCommand(cli, context);
  addChatCommand(cli, context);
  addMemoriesCommand(cli, context);
  addMessagesCommand(cli, context);
  addSpeakCommand(cli, context);
  addTranscribeCommand(cli, context);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return cli.exit(error, out, err);
  }
  if (!context.chosenCommand()) {
    out << cli.help();
    return 0;
  }
  if (auto opened = context.open(); !opened) {
    err << "velmora: cannot open the data directory: " << opened.error().description << '\n';
    return 1;
  }
  return context.chosenCommand()();
}

}  // namespace velmora::app
