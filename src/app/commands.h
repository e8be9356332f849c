// The `velmora` subcommands. Each command file defines one add…Command that
// describes its subcommands on the root CommandSpec; the action it gives
// runs once the context is open and returns the exit code: 0 done, 1
// failed, 2 used wrongly. cli.cpp registers every one of them.
#pragma once

#include "app/app_context.h"
#include "app/command_line.h"

namespace velmora::app {

// chat | say TEXT... | greet; chat is also what runs when no command is
// named (the terminal conversation, with the first-run choice of a
// character on a fresh installation)
void addChatCommands(CommandSpec& root, AppContext& context);
// characters | use NAME
void addCharacterCommands(CommandSpec& root, AppContext& context);
// ask [--model M] [--temperature T] PROMPT
void addAskCommand(CommandSpec& root, AppContext& context);
// prefs list | get KEY | set KEY VALUE | unset KEY
void addPrefsCommand(CommandSpec& root, AppContext& context);
// memories list [--limit N] | search TEXT [--top N] | forget ID [--yes] | why
void addMemoriesCommand(CommandSpec& root, AppContext& context);
// reflections | reflections undo ID
void addReflectionsCommand(CommandSpec& root, AppContext& context);
// messages [--limit N]
void addMessagesCommand(CommandSpec& root, AppContext& context);
// backup FILE [--with-audio] | restore FILE [--replace]
void addBackupCommands(CommandSpec& root, AppContext& context);
// card import FILE [--gender female|male] | card export FILE [--with-memories]
void addCardCommands(CommandSpec& root, AppContext& context);
// serve [--host H] [--port P] [--web-dir DIR]
void addServeCommand(CommandSpec& root, AppContext& context);
// speak [--narrator] TEXT
void addSpeakCommand(CommandSpec& root, AppContext& context);
// transcribe [--language L] FILE
void addTranscribeCommand(CommandSpec& root, AppContext& context);

}  // namespace velmora::app
