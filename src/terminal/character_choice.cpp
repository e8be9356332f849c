/*
 * Renders the character cards as a wrapped text menu, turns a typed number or name into a card,
 * and runs the first-run interview on top of both. The interview asks its three questions in a
 * fixed order and gathers the replies in one Answers value. Preferences are written only after the
 * last reply, in a single batch, so input that ends midway leaves the store untouched. The rules
 * for names, role length and what onboarding stores live in the ui functions called here; this
 * code supplies prompts, retries and layout.
 */
#include "terminal/character_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ostream>

#include "settings/character_switch.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/input/name_rule.h"
#include "ui/setup/onboarding.h"

namespace velmora::terminal {
namespace {

using ui::setup::CharacterTemplate;

constexpr std::size_t kMenuWidth = 80;
// Lines of a card's setting shown before the cut, counted after wrapping.
constexpr std::size_t kSettingLines = 2;
constexpr std::string_view kIndent = "     ";

std::string lowered(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of non-ASCII UTF-8 text can be where char is signed.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Strips spaces and tabs only. The result is a view into the caller's text, so it must not outlive
// it; blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The first lines of a wrapped text, "…" marking what was left out.
std::string firstLines(const std::string& wrapped, std::size_t count) {
  // `end` is the line break found last. For "a\nb\nc" and a count of 2 it moves to 1, then 3, and
  // "a\nb" is kept with the mark; "a\nb" has no second break, so it comes back whole and unmarked.
  std::size_t end = 0;
  for (std::size_t line = 0; line < count; ++line) {
    end = wrapped.find('\n', end == 0 ? 0 : end + 1);
    if (end == std::string::npos) return wrapped;
  }
  return wrapped.substr(0, end) + " \u2026";
}

// Replies held in memory until every question is answered. `choice` starts as the initial
// character, so pressing Enter at the first question needs no further handling.
struct Answers {
  ui::setup::CharacterChoice choice = ui::setup::initialCharacterChoice();
  ui::setup::PreferenceWrites selectionWrites;  // none while the first card is only shown
  std::string userName;
  ui::setup::RoleSettingEdit role;
};

// Asks until `accept` takes the answer; nullopt when the input ends.
template <typename Accept>
std::optional<std::string> ask(LineReader& reader, const std::string& prompt, Accept accept) {
  // `accept` prints its own refusal before the prompt is repeated. The accepted line is returned
  // as typed, not trimmed.
  while (true) {
    std::optional<std::string> line = reader.readLine(prompt);
    if (!line) return std::nullopt;
    if (accept(*line)) return line;
  }
}

bool askCharacter(LineReader& reader, std::ostream& out, Answers& answers) {
  const auto answer = ask(reader, "Choose a character (1-9 or a name; Enter for Velmora): ", [&](const std::string& line) {
    if (trimmed(line).empty()) return true;
    if (characterNamed(line)) return true;
    out << "No character is called \"" << printableText(line) << "\"; type a number from 1 to 9 or a name.\n";
    return false;
  });
  if (!answer) return false;
  // Enter confirms the card shown first without selecting it, so the
  // stored voice stays as it was.
  if (const auto character = characterNamed(*answer)) {
    ui::setup::TemplateSelection selection = ui::setup::selectTemplate(*character);
    answers.choice = std::move(selection.choice);
    answers.selectionWrites = std::move(selection.writes);
  }
  return true;
}

bool askNickname(LineReader& reader, std::ostream& out, Answers& answers) {
  const auto answer = ask(reader, "Your nickname: ", [&](const std::string& line) {
    // A wholly empty line gets a message of its own, while other refused input shows the rule's
    // text.
    const auto refusal = ui::input::blankNameRefusal(line, ui::input::kNicknameSubject);
    if (!refusal) return true;
    out << (line.empty() ? std::string("* Please enter your name") : *refusal) << '\n';
    return false;
  });
  if (!answer) return false;
  answers.userName = *answer;
  return true;
}

bool askRole(LineReader& reader, std::ostream& out, Answers& answers) {
  const auto answer =
      reader.readLine("Your role setting (optional: your personality, or your relationship, etc.; Enter skips): ");
  // Any line is accepted here, so there is no retry: an over-long role only prints a notice and
  // the interview goes on.
  if (!answer) return false;
  answers.role = ui::setup::setRoleSetting(*answer);
  if (answers.role.showAlert) {
    out << ui::input::kWordLimitAlertTitle << ": " << ui::setup::kRoleSettingAlertMessage << ". Kept the first "
        << ui::input::kRoleSettingLimit << " characters.\n";
  }
  return true;
}

}  // namespace

std::string characterMenu(const TerminalStyle& style, std::string_view currentName) {
  const std::size_t width = style.width == 0 ? kMenuWidth : style.width;
  std::string menu;
  int number = 1;
  for (CharacterTemplate character : ui::setup::templateCarouselOrder()) {
    const ui::setup::TemplateProfile& profile = ui::setup::templateProfile(character);
    std::string head = std::to_string(number++) + ". " + std::string(profile.name);
    // The comparison is exact, letter case included, unlike the lookup of a typed name.
    if (profile.name == currentName) head += " (current)";
    head += " \u00B7 " + std::string(profile.traits);
    menu += wrapText(head, width, kIndent) + "\n";
    // The setting's first lines, indented like the lines above.
    const std::string setting = wrapText(profile.setting, width - kIndent.size(), "");
    std::string indented = std::string(kIndent);
    // The setting was wrapped narrower by the indent, so at width 80 it breaks at 75 and the five
    // spaces put before each line fill the rest.
    for (const char c : firstLines(setting, kSettingLines)) indented += c == '\n' ? "\n" + std::string(kIndent) : std::string(1, c);
    menu += indented + "\n";
  }
  return menu;
}

std::optional<CharacterTemplate> characterNamed(std::string_view choice) {
  const std::string_view text = trimmed(choice);
  const auto cards = ui::setup::templateCarouselOrder();
  std::size_t number = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Only text that is a number to its last character counts as one: "3" gives cards[2], "3x" goes
  // on to the name search, and "0" or "10" with nine cards is refused without trying names.
  if (failure == std::errc() && end == text.data() + text.size()) {
    if (number >= 1 && number <= cards.size()) return cards[number - 1];
    return std::nullopt;
  }
  const auto named = std::find_if(cards.begin(), cards.end(), [&](CharacterTemplate character) {
    return lowered(ui::setup::templateProfile(character).name) == lowered(text);
  });
  if (named == cards.end() || text.empty()) return std::nullopt;
  return *named;
}

settings::Language languageOfLocale(std::string_view localeName) {
  // "de_DE.UTF-8" is cut to "de"; a name with none of these separators is passed whole.
  const std::string_view code = localeName.substr(0, localeName.find_first_of("_.@"));
  return ui::setup::deviceDefaultLanguage(code);
}

platform::Status useCharacter(platform::PreferenceStore& prefs, CharacterTemplate character) {
  return ui::setup::switchToTemplate(prefs, character);
}

platform::Result<FirstRunOutcome> runFirstRun(LineReader& reader, std::ostream& out, platform::PreferenceStore& prefs,
                                              settings::Language language, const TerminalStyle& style) {
  // Flushed because the editing line reader prints its prompt through C stdout, not through `out`;
  // the menu has to appear before the prompt.
  out << "Welcome to Velmora. Choose a Character:\n\n" << characterMenu(style, "") << '\n' << std::flush;
  Answers answers;
  // The || chain stops at the first question whose input ended, so later ones are not asked.
  if (!askCharacter(reader, out, answers) || !askNickname(reader, out, answers) || !askRole(reader, out, answers)) {
    return FirstRunOutcome::left;
  }
  // Only the write list is moved out; `answers.choice` is still needed below for the profile and
  // the closing line.
  ui::setup::PreferenceWrites writes = std::move(answers.selectionWrites);
  for (auto& write : answers.role.writes) writes.push_back(std::move(write));
  for (auto& write : ui::setup::completeOnboarding(answers.choice, answers.userName, language,
                                                   settings::readPreference(prefs, settings::keys::mode))) {
    writes.push_back(std::move(write));
  }
  // The closing line comes after this check, so the user is told of the new character only once
  // the writes succeeded.
  if (auto written = ui::setup::applyPreferenceWrites(prefs, writes); !written) return written.error();
  out << "\nYou are " << printableText(answers.userName) << ", talking with " << answers.choice.characterName
      << ", in " << settings::rawValue(language) << " (`velmora prefs set language NAME` changes it).\n\n"
      << std::flush;
  return FirstRunOutcome::completed;
}

}  // namespace velmora::terminal
