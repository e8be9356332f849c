// `velmora characters` lists the nine preset characters (the current one
// marked) and the user's own characters met before; `velmora use NAME`
// switches to one, by name or menu number, keeping the user's name and
// language. Each character keeps its whole self (profile, characteristics,
// milestones, story, counts, voice, conversation and memories), so
// switching back finds all of it; a preset never met starts as onboarding
// writes it.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "settings/character_switch.h"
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

// The characters met before that are none of the presets.
std::vector<std::string> ownCharacters(AppContext& context) {
  auto saved = settings::savedCharacterNames(context.platform().prefs);
  std::vector<std::string> own;
  for (std::string& name : saved ? saved.value() : std::vector<std::string>{}) {
    if (!characterNamed(name)) own.push_back(std::move(name));
  }
  return own;
}

int listCharacters(AppContext& context) {
  const std::string current = settings::readPreference(context.platform().prefs, settings::keys::agentName);
  context.out() << characterMenu(terminalOf(context).style(), current);
  std::vector<std::string> own = ownCharacters(context);
  if (!characterNamed(current) && std::find(own.begin(), own.end(), current) == own.end()) own.push_back(current);
  for (const std::string& name : own) {
    context.out() << (name == current ? "* " : "  ") << printableText(name) << "  (your own)\n";
  }
  return 0;
}

int useOwnCharacter(AppContext& context, const std::string& name) {
  if (auto switched = settings::switchCharacter(context.platform().prefs, name, {}, {}); !switched) {
    context.err() << "use: cannot switch: " << switched.error().description << '\n';
    return 1;
  }
  context.out() << "Now talking with " << printableText(name) << ".\n";
  return 0;
}

int useCharacterNamed(AppContext& context, const std::string& name) {
  const auto character = characterNamed(name);
  const std::vector<std::string> own = ownCharacters(context);
  if (!character && std::find(own.begin(), own.end(), name) != own.end()) return useOwnCharacter(context, name);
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
