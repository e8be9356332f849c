/*
 * Turns a chosen card, a typed role setting or a finished profile into lists of preference writes,
 * and applies such lists to a store. Choosing a card yields the choice and a voice write;
 * completing yields the profile writes. Switching character later is built from the same two
 * steps, so a character started that way gets the values onboarding would give it. Apart from
 * switching and applying, the functions touch no store and leave the writes to their caller.
 */
#include "ui/setup/onboarding.h"

#include <algorithm>
#include <array>
#include <utility>

#include "services/voice_catalogue.h"
#include "settings/character_switch.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"

namespace velmora::ui::setup {
namespace {

// The write keeps a view of the key's name, so that text must outlive it. The value is converted
// to its stored form here, and later steps pass it on without knowing its type.
template <typename T>
PreferenceWrite write(const settings::PrefKey<T>& key, const settings::PreferenceValueT<T>& value) {
  return {key.name, settings::storedForm<T>(value)};
}

CharacterChoice choiceOf(CharacterTemplate character) {
  const TemplateProfile& profile = templateProfile(character);
  return {std::string(profile.name), isFemale(character), std::string(profile.traits), std::string(profile.setting)};
}

using settings::Language;
// Codes are compared exactly, so a tag such as "pt-BR" has to pass through bareLanguageCode first.
// The size is written out: a count above the number of entries would add empty codes, and an empty
// language code would match one of them instead of falling through to English.
constexpr std::array<std::pair<std::string_view, Language>, 31> kDeviceLanguages{{
    {"en", Language::English},    {"zh", Language::Chinese},    {"es", Language::Spanish},
    {"fr", Language::French},     {"it", Language::Italian},    {"de", Language::German},
    {"ja", Language::Japanese},   {"ko", Language::Korean},     {"ar", Language::Arabic},
    {"pt", Language::Portuguese}, {"ta", Language::Tamil},      {"hi", Language::Hindi},
    {"ru", Language::Russian},    {"id", Language::Indonesian}, {"tr", Language::Turkish},
    {"th", Language::Thai},       {"ms", Language::Malay},      {"nl", Language::Dutch},
    {"sv", Language::Swedish},    {"pl", Language::Polish},     {"da", Language::Danish},
    {"fi", Language::Finnish},    {"vi", Language::Vietnamese}, {"fil", Language::Filipino},
    {"uk", Language::Ukrainian},  {"el", Language::Greek},      {"cs", Language::Czech},
    {"ro", Language::Romanian},   {"bg", Language::Bulgarian},  {"sk", Language::Slovak},
    {"hr", Language::Croatian},
}};

}  // namespace

CharacterChoice initialCharacterChoice() { return choiceOf(CharacterTemplate::velmora); }

TemplateSelection selectTemplate(CharacterTemplate character) {
  CharacterChoice choice = choiceOf(character);
  const std::string_view gender = genderText(character);
  // front() needs at least one voice in the catalogue for either gender.
  return {std::move(choice),
          {write(settings::keys::voiceID, std::string(services::voicesForGender(gender).front().voiceID))}};
}

CharacterTemplate carouselTemplateAt(std::ptrdiff_t index) {
  const auto cards = templateCarouselOrder();
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(cards.size()) - 1;
  // With nine cards last is 8, so -1 gives the first card and 12 the ninth. The arithmetic is
  // signed so that a negative index clamps to 0 rather than wrapping.
  return cards[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, last))];
}

RoleSettingEdit setRoleSetting(std::string_view text) {
  input::LimitedText limited = input::limitText(text, input::kRoleSettingLimit);
  RoleSettingEdit edit{std::move(limited.text), limited.exceeded, {}};
  // Built from edit.stored because limited.text was moved from above. The write is made whether or
  // not the limit was exceeded.
  edit.writes.push_back(write(settings::keys::userSetting, edit.stored));
  return edit;
}

settings::Language deviceDefaultLanguage(std::string_view languageCode) {
  for (const auto& [code, language] : kDeviceLanguages) {
    if (code == languageCode) return language;
  }
  return Language::English;
}

PreferenceWrites completeOnboarding(const CharacterChoice& choice, std::string_view userName,
                                    settings::Language language, settings::Mode mode) {
  namespace keys = settings::keys;
  // With "showMessengerView" last, a write that fails earlier in applyPreferenceWrites leaves the
  // flag unset, and the user stays in onboarding instead of meeting a half-written profile.
  return {
      write(keys::agentName, choice.characterName),
      write(keys::agentGender, std::string(genderText(choice.isFemale))),
      write(keys::agentTraits, choice.traits),
      write(keys::userName, std::string(userName)),
      write(keys::agentSetting, choice.settings),
      write(keys::language, language),
      write(keys::mode, mode),
      write(keys::showMessengerView, true),
  };
}

platform::Status switchToTemplate(platform::PreferenceStore& store, CharacterTemplate character) {
  return switchToTemplateNamed(store, character, templateProfile(character).name);
}

platform::Status switchToTemplateNamed(platform::PreferenceStore& store, CharacterTemplate character,
                                       std::string_view name) {
  TemplateSelection selection = selectTemplate(character);
  // Must precede completeOnboarding, which takes "agentName" from the choice.
  selection.choice.characterName = std::string(name);
  PreferenceWrites writes = std::move(selection.writes);
  // Name, language and mode are read from the store and written back unchanged. The list ends up
  // with the voice first and the eight completion writes after it.
  for (auto& write : completeOnboarding(selection.choice, settings::readPreference(store, settings::keys::userName),
                                        settings::readPreference(store, settings::keys::language),
                                        settings::readPreference(store, settings::keys::mode))) {
    writes.push_back(std::move(write));
  }
  // The card's profile is where a first visit starts; the other writes
  // (the user's name, language and mode, the conversation screen) hold
  // either way.
  platform::PreferenceStore::KeyWrites asWritten;
  for (auto& write : writes) asWritten.emplace_back(std::string(write.key), std::move(write.value));
  return settings::switchCharacter(store, selection.choice.characterName, asWritten, asWritten);
}

platform::Status applyPreferenceWrites(platform::PreferenceStore& store, const PreferenceWrites& writes) {
  for (const PreferenceWrite& entry : writes) {
    // Nothing is rolled back: if the third of eight writes fails, the first two stay stored and
    // the last five are not tried.
    if (auto written = store.setValue(entry.key, entry.value); !written) return written;
  }
  return platform::okStatus();
}

}  // namespace velmora::ui::setup
