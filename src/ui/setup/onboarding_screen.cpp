/*
 * Computes the next onboarding state and the writes to store from the current state, the stored
 * preferences and one intent, and builds the page's view from the same state and values. Updater
 * holds the transition under construction: the overload for the intent checks screen and input,
 * fills in state and writes, and hands the result out through done(). A refusal returns an error
 * instead, and because the state was passed by value the caller's own is untouched.
 */
#include "ui/setup/onboarding_screen.h"

#include <algorithm>
#include <cctype>

#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/input/name_rule.h"

namespace velmora::ui::setup {
namespace {

using Outcome = platform::Result<OnboardingTransition>;

// Good for one intent, since done() moves next_ out. It holds the values by reference, so they
// must outlive it.
class Updater {
 public:
  Updater(OnboardingState state, const OnboardingValues& values) : next_{std::move(state), {}, false}, values_(values) {}

  Outcome operator()(const onboarding::SetDeviceLanguage& set) {
    // Accepted on either screen and kept in the state only; the language reaches the store through
    // SetLanguage or Complete.
    state().deviceLanguageCode = bareLanguageCode(set.languageTag);
    return done();
  }
  Outcome operator()(const onboarding::IndexSettled& settled) {
    if (!onCards()) return wrongScreen();
    const auto last = static_cast<std::ptrdiff_t>(templateCarouselOrder().size()) - 1;
    // A settled index is clamped, not refused: 12 with nine cards becomes 8. carouselTemplateAt
    // clamps the same way, so the front index and the choice agree.
    state().currentIndex = std::clamp<std::ptrdiff_t>(settled.index, 0, last);
    choose(carouselTemplateAt(settled.index));
    return done();
  }
  Outcome operator()(const onboarding::TapCard& tap) {
    if (!onCards()) return wrongScreen();
    // Unlike a settled index, a tap outside the stack is refused: with nine cards 8 is the last
    // one accepted, and -1 and 9 are errors.
    if (tap.index < 0 || tap.index >= static_cast<std::ptrdiff_t>(templateCarouselOrder().size())) {
      return platform::Error::own("No such card");
    }
    // A tapped card comes to the front, so the card shown in front is
    // always the one chosen and "Confirm" takes what the user sees.
    state().currentIndex = tap.index;
    choose(carouselTemplateAt(tap.index));
    return done();
  }
  Outcome operator()(const onboarding::ConfirmCharacter&) {
    if (!onCards()) return wrongScreen();
    // "User Information" is built afresh for the character chosen, as on
    // the first visit; the language and role setting are stored already.
    state().stage = OnboardingStage::userInformation;
    state().userName.clear();
    state().shouldShowAvatar = false;
    state().showAlert = false;
    state().alertMessage.clear();
    return done();
  }
  Outcome operator()(const onboarding::Back&) {
    // The nickname and avatar flag are left in place here; it is the next ConfirmCharacter that
    // clears them.
    state().stage = OnboardingStage::chooseCharacter;
    return done();
  }
  Outcome operator()(const onboarding::SetLanguage& set) {
    if (onCards()) return wrongScreen();
    // No state changes. The next view shows the new language because a stored language wins in
    // languageShown.
    next_.writes.push_back({settings::keys::language.name, settings::storedForm<settings::Language>(set.language)});
    return done();
  }
  Outcome operator()(const onboarding::NameEdited& edited) {
    if (onCards()) return wrongScreen();
    // Kept as typed, even when blank, so the field can be emptied while editing; ShowAvatar and
    // Complete do the refusing.
    state().userName = edited.text;
    return done();
  }
  Outcome operator()(const onboarding::ShowAvatar&) {
    if (onCards()) return wrongScreen();
    if (auto refused = refuseName()) return *refused;
    state().shouldShowAvatar = true;
    return done();
  }
  Outcome operator()(const onboarding::RoleSettingEdited& edited) {
    // The editor belongs to the second stage, so an edit before ShowAvatar is refused even on this
    // screen.
    if (onCards() || !state().shouldShowAvatar) return wrongScreen();
    RoleSettingEdit edit = setRoleSetting(edited.text);
    // The alert is only raised here. A later edit within the limit does not lower it; DismissAlert
    // does, or confirming a card again.
    if (edit.showAlert) {
      state().alertMessage = std::string(kRoleSettingAlertMessage);
      state().showAlert = true;
    }
    next_.writes = std::move(edit.writes);
    return done();
  }
  Outcome operator()(const onboarding::DismissAlert&) {
    state().showAlert = false;
    return done();
  }
  Outcome operator()(const onboarding::Complete&) {
    if (onCards()) return wrongScreen();
    if (auto refused = refuseName()) return *refused;
    // Stores the language on show even if the user never picked one: with nothing stored and
    // device code "de", German is written.
    next_.writes = completeOnboarding(state().choice, state().userName, languageShown(state(), values_),
                                      values_.mode);
    next_.completed = true;
    return done();
  }

  // Used by both the view and completion, so the language written is the one the page displayed. A
  // stored language wins over the device's.
  static settings::Language languageShown(const OnboardingState& state, const OnboardingValues& values) {
    return values.storedLanguage.value_or(deviceDefaultLanguage(state.deviceLanguageCode));
  }

 private:
  OnboardingState& state() { return next_.state; }
  bool onCards() const { return next_.state.stage == OnboardingStage::chooseCharacter; }
  Outcome done() { return std::move(next_); }
  static platform::Error wrongScreen() { return platform::Error::own("Not on this screen"); }
  // Empty text is tested first, so an untouched field gets the request for a nickname and other
  // refused text gets the name rule's own message.
  std::optional<platform::Error> refuseName() const {
    if (next_.state.userName.empty()) return platform::Error::own("Enter your nickname first");
    if (auto refusal = input::blankNameRefusal(next_.state.userName, input::kNicknameSubject)) {
      return platform::Error::own(std::move(*refusal));
    }
    return std::nullopt;
  }

  void choose(CharacterTemplate character) {
    TemplateSelection selection = selectTemplate(character);
    state().choice = std::move(selection.choice);
    // Replaces the list rather than appending, which loses nothing because a transition starts
    // without writes.
    next_.writes = std::move(selection.writes);
  }

  OnboardingTransition next_;
  const OnboardingValues& values_;
};

}  // namespace

OnboardingValues OnboardingValues::read(const platform::PreferenceStore& prefs) {
  OnboardingValues values;
  // The key is probed first so that storedLanguage stays nullopt while nothing is stored;
  // otherwise the device's language would never be used.
  if (prefs.value(settings::keys::language.name)) {
    values.storedLanguage = settings::readPreference(prefs, settings::keys::language);
  }
  values.userSetting = settings::readPreference(prefs, settings::keys::userSetting);
  values.mode = settings::readPreference(prefs, settings::keys::mode);
  return values;
}

platform::Result<OnboardingTransition> updateOnboarding(OnboardingState state, const OnboardingValues& values,
                                                        const OnboardingIntent& intent) {
  Updater updater(std::move(state), values);
  return std::visit(updater, intent);
}

std::string bareLanguageCode(std::string_view languageTag) {
  // Without a separator find_first_of returns npos and the whole tag is taken: "fil" stays "fil",
  // "zh-Hant-TW" gives "zh" and "-x" gives an empty code.
  std::string code(languageTag.substr(0, languageTag.find_first_of("-_")));
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

OnboardingView viewOnboarding(const OnboardingState& state, const OnboardingValues& values) {
  const bool named = !input::blankNameRefusal(state.userName, input::kNicknameSubject);
  // The label is "Skip" only once the avatar is shown and the role setting is empty; in the first
  // stage it is "Confirm" even without a role setting.
  OnboardingView view{
      .state = state,
      .cards = {},
      .language = Updater::languageShown(state, values),
      .userSetting = values.userSetting,
      .checkmark = named,
      .nameReminder = !state.shouldShowAvatar && !named,
      .roleSettingHint = values.userSetting.empty(),
      .completeLabel = state.shouldShowAvatar && values.userSetting.empty() ? "Skip" : "Confirm",
      .completeEnabled = named,
  };
  for (const CharacterTemplate character : templateCarouselOrder()) {
    const TemplateProfile& profile = templateProfile(character);
    view.cards.push_back({std::string(profile.name), std::string(profile.traits), std::string(profile.setting)});
  }
  return view;
}

}  // namespace velmora::ui::setup
