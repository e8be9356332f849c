// Choosing a character in the terminal: the menu of the nine preset
// characters (name, traits, the first lines of the setting), reading a
// choice by number or name, and the first-run questions of the terminal
// conversation. What a choice writes is exactly what onboarding writes
// (ui/setup/onboarding.h): the selected card's "voiceID", the role's
// "userSetting", then the profile in onboarding's order.
//
// Threads: the program's thread.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/line_reader.h"
#include "terminal/terminal_view.h"
#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/setting_types.h"
#include "ui/setup/character_template.h"

namespace velmora::terminal {

// The nine cards, numbered from 1 in carousel order; the one named
// `currentName` is marked.
std::string characterMenu(const TerminalStyle& style, std::string_view currentName);

// The card a typed choice names: its number in the menu or its name (any
// letter case, surrounding spaces ignored).
std::optional<ui::setup::CharacterTemplate> characterNamed(std::string_view choice);

// The language a POSIX locale suggests (LC_ALL, else LC_MESSAGES, else
// LANG, as "de_DE.UTF-8"); English without one.
settings::Language languageOfLocale(std::string_view localeName);

// Switches to `character` keeping the user's name and language, in one
// store transaction: the character left keeps its values
// (settings/character_switch.h); a character met before comes back as it
// was left, one never met starts with the card's voice and the profile as
// onboarding writes it.
platform::Status useCharacter(platform::PreferenceStore& prefs, ui::setup::CharacterTemplate character);

enum class FirstRunOutcome { completed, left };

// Asks for a character, a nickname and an optional role, then writes them.
// `left` when the input ends first; nothing is written then. A failed write
// is returned as the error.
platform::Result<FirstRunOutcome> runFirstRun(LineReader& reader, std::ostream& out, platform::PreferenceStore& prefs,
                                              settings::Language language, const TerminalStyle& style);

}  // namespace velmora::terminal
