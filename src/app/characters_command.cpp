// `velmora characters` lists the nine preset characters (the current one
// marked); `velmora use NAME` switches to one, by name or menu number,
// writing what onboarding writes for it while keeping the user's name and
// language. Each character keeps its own conversation and memories, so
// switching back finds them again.
#include <memory>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "terminal/character_choice.h"
#include "terminal/terminal.h"

namespace velmora::app {
namespace {

using terminal::characterMenu;
using terminal::characterNamed;
using terminal::printableText;
using terminal::useCharacter;

constexpr int kUsageError = 2;

int listCharacters(AppContext& context) {
  const std::string current = settings::readPreference(context.platform().prefs, settings::keys::agentName);
  context.out() << characterMenu(terminalOf(context).style(), current);
  return 0;
}

int useCharacterNamed(AppContext& context, const std::string& name) {
  const auto character = characterNamed(name);
  if (!character) {
    context.err() << "use: no character is called \"" << printableText(name)
                  << "\"; `velmora characters` lists them\n";
    return kUsageError;
  }
  if (auto written = useCharacter(context.platform().prefs, *character); !written) {
    context.err() << "use: cannot save the choice: " << written.error().description << '\n';
    return 1;
  }
  context.out() << "Now talking with " << ui::setup::templateProfile(*character).name << ".\n";
  return 0;
}

}  // namespace

void addCharacterCommands(CommandSpec& root, AppContext& context) {
  root.subcommand("characters", "List the characters you can talk with").action([&context] {
    return listCharacters(context);
  });

  auto name = std::make_shared<std::string>();
  CommandSpec& use = root.subcommand("use", "Talk with another of the characters from now on");
  use.argument("name", *name, "The character's name or its number in `velmora characters`");
  use.action([&context, name] { return useCharacterNamed(context, *name); });
}

}  // namespace velmora::app
