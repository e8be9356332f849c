/*
 * Decides what each intent on the advanced settings screen changes, without carrying it out: the
 * result is a new screen state plus a list of steps for the caller to perform.
 * updateAdvancedSettings() moves the state into an Updater and lets std::visit pick the overload
 * for the intent. The overloads judge by the stored values as they were read before the intent,
 * never by the writes they have just emitted. viewAdvancedSettings() then derives what the page
 * shows from the state and a set of values, which must be read again after the writes to show
 * them.
 */
#include "ui/settings/advanced_settings.h"

#include <utility>

#include "platform/text.h"
#include "services/validation_utils.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/input/text_limit.h"
#include "ui/settings/slider_text.h"

namespace velmora::ui::settings {
namespace {

namespace keys = velmora::settings::keys;
using velmora::settings::readPreference;

constexpr auto kModeKey = withDefault(keys::mode, velmora::settings::Mode::chat);
constexpr double kMaxStoryProbability = 0.5;

// One Updater serves one intent. It owns the state but only refers to the values, which must
// therefore outlive the visit.
class Updater : TransitionBuilder<AdvancedSettingsTransition> {
 public:
  Updater(AdvancedSettingsState state, const AdvancedSettingsValues& values)
      : TransitionBuilder({std::move(state), {}}), values_(values) {}

  Outcome operator()(const advanced::ToggleAppIcon&) {
    // The new icon is the opposite of the stored flag. The switch and the write go out in the same
    // transition; the page's later AppIconResult adds only a log line.
    const bool alternate = !values_.hasChangedIcon;
    emit(step::SwitchAppIcon{alternate});
    return write(keys::hasChangedIcon, alternate);
  }
  Outcome operator()(const advanced::AppIconResult& result) {
    emit(step::Log{result.ok ? "Icon changed successfully!" : "Error setting icon: " + result.error});
    return done();
  }
  Outcome operator()(const advanced::SetHaptics& set) { return write(keys::isHapticsOn, set.on); }
  Outcome operator()(const advanced::SetSpeakFirst& set) { return write(keys::velmoraAlwaysSpeakFirst, set.on); }
  Outcome operator()(const advanced::SetStreamReplies& set) { return write(keys::streamReplies, set.on); }
  Outcome operator()(const advanced::SwitchLockOff&) {
    // Tested before any step is emitted, so a refusal leaves the switch, the passcode hash and the
    // passkey as they are.
    if (values_.lockRequired) {
      return platform::Error::own(
          "The lock stays on while Velmora is served to other devices; restart velmora serve without --host to "
          "switch it off");
    }
    emit(writeStep(keys::shouldLockApp, false));
    emit(step::Remove{std::string(keys::lockPasscodeHash.name)});
    emit(step::Remove{std::string(keys::lockPasskey.name)});
    return done();
  }
  // Off, or on with an accepted key, is stored at once. On without one
  // asks for the key and stores nothing; the switch the user sees stays
  // off, so a second tap on it withdraws the question.
  Outcome operator()(const advanced::SetUseMyKey& set) {
    // Moving the switch either way clears the mark left by an earlier failed check.
    state().checkedKeyInvalid = false;
    if (set.on && !values_.apikeyValid) {
      // This flips instead of setting true because the switch still shows off, so each tap arrives
      // as "on": the first tap opens the question, the second closes it.
      state().askingForKey = !state().askingForKey;
      return done();
    }
    state().askingForKey = false;
    return write(keys::useMyKey, set.on);
  }
  // The key is stored only here, as typed, once it passes the check; a
  // failed check stores nothing and leaves the stored key as it was.
  Outcome operator()(const advanced::CheckKey& check) {
    // An accepted key is replaced only after EditKey has withdrawn its acceptance.
    if (values_.apikeyValid) return platform::Error::own("The key is saved; choose Edit first");
    if (!services::ValidationUtils::isValidOwnKey(check.text)) {
      state().checkedKeyInvalid = true;
      return done();
    }
    state().checkedKeyInvalid = false;
    state().showAPIKeyValidAlert = true;
    emit(writeStep(keys::myAPIKey, check.text));
    emit(writeStep(keys::apikeyValid, true));
    // The exchange closes the question and tells whether it was open. If it was, the user had
    // asked for the switch, so it goes on now; otherwise this Save leaves useMyKey as stored.
    if (std::exchange(state().askingForKey, false)) emit(writeStep(keys::useMyKey, true));
    return done();
  }
  Outcome operator()(const advanced::EditKey&) {
    state().checkedKeyInvalid = false;
    // Only the acceptance is withdrawn; the key's text stays stored. The view therefore stops
    // giving a masked key while keyStored remains true.
    return write(keys::apikeyValid, false);
  }
  Outcome operator()(const advanced::DismissKeyAlert&) {
    state().showAPIKeyValidAlert = false;
    return done();
  }
  Outcome operator()(const advanced::SetAllowStory& set) { return write(keys::allowStory, set.on); }
  Outcome operator()(const advanced::SetStoryProbability& set) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Both
    // ends, 0 and 0.5, are accepted.
    if (!(set.probability >= 0.0 && set.probability <= kMaxStoryProbability)) {
      return platform::Error::own("Probability is out of range");
    }
    return write(keys::VelmoraStoryProb, set.probability);
  }
  Outcome operator()(const advanced::ToggleThemeEditing&) {
    state().isEditing = !state().isEditing;
    return done();
  }
  Outcome operator()(const advanced::ThemeEdited& edited) {
    if (!state().isEditing) return platform::Error::own("The theme is not being edited");
    input::LimitedText theme = input::limitText(edited.text, input::kStoryThemeLimit);
    // The alert follows the byte length, so it can rise even when no character was cut. The write
    // below happens either way, with the text limitText() kept.
    if (theme.exceeded) {
      state().alertMessage = std::string(input::kStoryThemeLimitMessage);
      state().showMaxInputAlert = true;
    }
    return write(keys::VelmoraStoryTheme, theme.text);
  }
  Outcome operator()(const advanced::DismissLimitAlert&) {
    // The message stays in the state; the flag alone closes the alert, and the next edit over the
    // limit sets both again.
    state().showMaxInputAlert = false;
    return done();
  }

 private:
  const AdvancedSettingsValues& values_;
};

}  // namespace

AdvancedSettingsValues AdvancedSettingsValues::read(const platform::PreferenceStore& prefs) {
  // lockRequired is not listed because no preference holds it. It keeps its default of false, and
  // the caller has to set it afterwards where the lock is required. The listed fields must follow
  // the order of their declaration, as designated initialisers demand.
  return {
      .isHapticsOn = readPreference(prefs, keys::isHapticsOn),
      .shouldLockApp = readPreference(prefs, keys::shouldLockApp),
      .velmoraAlwaysSpeakFirst = readPreference(prefs, keys::velmoraAlwaysSpeakFirst),
      .streamReplies = readPreference(prefs, keys::streamReplies),
      .mode = readPreference(prefs, kModeKey),
      .hasChangedIcon = readPreference(prefs, keys::hasChangedIcon),
      .useMyKey = readPreference(prefs, keys::useMyKey),
      .allowStory = readPreference(prefs, keys::allowStory),
      .storyProbability = readPreference(prefs, keys::VelmoraStoryProb),
      .storyTheme = readPreference(prefs, keys::VelmoraStoryTheme),
      .myAPIKey = readPreference(prefs, keys::myAPIKey),
      .apikeyValid = readPreference(prefs, keys::apikeyValid),
  };
}

platform::Result<AdvancedSettingsTransition> updateAdvancedSettings(AdvancedSettingsState state,
                                                                    const AdvancedSettingsValues& values,
                                                                    const AdvancedSettingsIntent& intent) {
  Updater updater(std::move(state), values);
  // The visit compiles only if Updater accepts every alternative, so a new intent type needs an
  // overload of its own. An error carries neither state nor steps, so whatever the Updater held is
  // dropped with it.
  return std::visit(updater, intent);
}

std::string maskedText(std::string_view text, std::size_t visible) {
  const std::size_t count = platform::text::characterCount(text);
  // Besides returning short texts whole, this keeps the unsigned subtraction below from wrapping
  // round.
  if (count <= visible) return std::string(text);
  // Both parts count user-perceived characters, not bytes: with 10 visible, a text of 14
  // characters gives its first 10 and four asterisks.
  return platform::text::characterPrefix(text, visible) + std::string(count - visible, '*');
}

AdvancedSettingsView viewAdvancedSettings(const AdvancedSettingsState& state, const AdvancedSettingsValues& values) {
  // The key rows show while the switch is on or the question is open, and the haptics row depends
  // on the mode alone. The stored key enters the view only through maskedText(), and only while it
  // is accepted.
  return {
      .state = state,
      .hasChangedIcon = values.hasChangedIcon,
      .iconPreview = values.hasChangedIcon ? "girlfaceIcon" : "originIconPreview",
      .hapticsRow = values.mode == velmora::settings::Mode::chat,
      .isHapticsOn = values.isHapticsOn,
      .hapticsLabel = values.isHapticsOn ? "Haptics On" : "Haptics Off",
      .hapticsSymbol = values.isHapticsOn ? "water.waves" : "water.waves.slash",
      .velmoraAlwaysSpeakFirst = values.velmoraAlwaysSpeakFirst,
      .streamReplies = values.streamReplies,
      .shouldLockApp = values.shouldLockApp,
      .useMyKey = values.useMyKey,
      .keySymbol = values.useMyKey ? "key.fill" : "key",
      .keyRows = values.useMyKey || state.askingForKey,
      .apikeyValid = values.apikeyValid,
      .maskedKey = values.apikeyValid ? std::optional(maskedText(values.myAPIKey, kVisibleKeyCharacters))
                                      : std::nullopt,
      .keyStored = !values.myAPIKey.empty(),
      .allowStory = values.allowStory,
      .storySymbol = values.allowStory ? "book.fill" : "book",
      .storyProbability = values.storyProbability,
      .probabilityText = oneDecimal(values.storyProbability),
      .storyTheme = values.storyTheme,
  };
}

}  // namespace velmora::ui::settings
