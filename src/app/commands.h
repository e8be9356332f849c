// The `velmora` subcommands. Each command file defines one addXxxCommand that
// adds its subcommand to the command line and, from the subcommand's
// callback, selects what runs once the context is open
// (AppContext::select). cli.cpp registers every one of them.
#pragma once

#include "app/app_context.h"

namespace CLI {
class App;
}

namespace velmora::app {

// prefs list | get KEY | set KEY VALUE | unset KEY
void addPrefsCommand(CLI::App& cli, AppContext& context);
// ask [--model M] [--temperature T] PROMPT
void addAskCommand(CLI::App& cli, AppContext& context);
// chat [--verbose] | say [--verbose] TEXT... | greet [--verbose]; also the
// front end that runs when no command is named (the terminal conversation)
void addChatCommand(CLI::App& cli, AppContext& context);
// memories list [--limit N] | search TEXT [--top N]
void addMemoriesCommand(CLI::App& cli, AppContext& context);
// messages [--limit N]
void addMessagesCommand(CLI::App& cli, AppContext& context);
// speak [--narrator] TEXT
void addSpeakCommand(CLI::App& cli, AppContext& context);
// transcribe [--language L] FILE
void addTranscribeCommand(CLI::App& cli, AppContext& context);

}  // namespace velmora::app
