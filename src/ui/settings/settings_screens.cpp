/*
 * Turns named intents with JSON arguments into changes of the settings, and the settings back into
 * JSON for the page. handle() finds the intent's route, whose parser checks the arguments and
 * builds a typed value; dispatch() passes that to the screen's update function together with the
 * stored values. The answer is a new screen state, which is kept here, and a list of steps, which
 * run() carries out on the preferences, the log and the effects. snapshot() reads the preferences
 * again at each call and joins them with the kept states.
 */
#include "ui/settings/settings_screens.h"

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "audio/audio_player_manager.h"
#include "settings/preference_keys.h"
#include "store/stored_document.h"
#include "ui/input/intent_args.h"
#include "ui/input/language_choices.h"
#include "ui/settings/basic_settings.h"
#include "ui/settings/settings_hub.h"

namespace velmora::ui::settings {
namespace {

namespace args = input::args;
using nlohmann::json;
using velmora::settings::rawValue;

// The console's first line once a reset has erased the lines before it.
constexpr std::string_view kConsoleErasedLine =
    "Reset Memory: the earlier console lines were erased with the conversation";

// The screen was opened: its own state starts afresh.
struct Opened {
  // A view, not a copy: the route table passes string literals, which live as long as the program.
  std::string_view screen;
};

using AnyIntent = std::variant<Opened, BasicSettingsIntent, AdvancedSettingsIntent, VoiceSettingsIntent,
                               CharacterSettingsIntent>;
using Parser = std::function<platform::Result<AnyIntent>(const json&)>;

// The arguments are ignored, so extra ones sent with an "opened" intent do no harm. dispatch()
// decides by the screen's name what to reset.
Parser opened(std::string_view screen) {
  return [screen](const json&) -> platform::Result<AnyIntent> { return AnyIntent(Opened{screen}); };
}

// An intent without arguments.
template <typename Intent>
Parser plain() {
  // AnyIntent holds the intent groups, not the single intents, so `Intent` must convert to exactly
  // one group. A type that fits none, or more than one, does not compile.
  return [](const json&) -> platform::Result<AnyIntent> { return AnyIntent(Intent{}); };
}

// An intent built from one argument read by `read`.
template <typename Intent, typename Read>
Parser one(std::string_view name, Read read) {
  // `name` is captured as a view and must outlive the parser, as the literals in the route table
  // do. For "basic.setBackgroundPhoto" with {"on": true}, args::flag reads true and the result is
  // SetBackgroundPhoto{true}; if the reader fails, its error is returned and no intent is built.
  return [name, read](const json& a) -> platform::Result<AnyIntent> {
    auto value = read(a, name);
    if (!value) return value.error();
    return AnyIntent(Intent{std::move(value).value()});
  };
}

// For the long texts, the story theme and the character's sections, which get the editor's own
// limit instead of the default one.
auto editorText(const json& a, std::string_view name) { return args::text(a, name, args::kMaxEditorBytes); }
// Pins args::text to its default limit and to the two-argument form that one() calls its reader
// with.
auto fieldText(const json& a, std::string_view name) { return args::text(a, name); }

// The match is exact, so "Traits" or an empty string is refused with the list of accepted names. A
// new section needs a line here before any intent can name it.
platform::Result<ProfileSection> section(const json& a) {
  auto name = args::text(a, "section");
  if (!name) return name.error();
  if (name.value() == "traits") return ProfileSection::traits;
  if (name.value() == "setting") return ProfileSection::setting;
  if (name.value() == "role") return ProfileSection::role;
  return platform::Error::own("argument \"section\" must be \"traits\", \"setting\" or \"role\"");
}

template <typename Intent>
Parser inSection() {
  // Shared by the intents whose only argument is the section. "character.edited" also carries a
  // text and so has its own parser in the table.
  return [](const json& a) -> platform::Result<AnyIntent> {
    auto which = section(a);
    if (!which) return which.error();
    return AnyIntent(CharacterSettingsIntent(Intent{which.value()}));
  };
}

// Returns null for a name not in the table. Otherwise the pointer stays good for the rest of the
// program, because the table is a static built once, at the first call.
const std::pair<std::string_view, Parser>* findRoute(std::string_view name) {
  static const std::pair<std::string_view, Parser> kRoutes[] = {
      {"hub.opened", opened("hub")},
      {"feedback.opened", opened("feedback")},
      {"basic.opened", opened("basic")},
      {"basic.setLanguage", one<basic::SetLanguage>("language", args::language)},
      {"basic.setMode", one<basic::SetMode>("mode", args::mode)},
      {"basic.setMemoryLength", one<basic::SetMemoryLength>("memoryLength", args::memoryLength)},
      {"basic.setBackgroundPhoto", one<basic::SetBackgroundPhoto>("on", args::flag)},
      {"basic.setBackgroundSound", one<basic::SetBackgroundSound>("on", args::flag)},
      {"basic.setSoundType", one<basic::SetSoundType>("value", fieldText)},
      {"basic.setVolume", one<basic::SetVolume>("value", args::number)},
      {"basic.setTemperature", one<basic::SetTemperature>("value", args::number)},
      {"basic.setAllowNSFW", one<basic::SetAllowNSFW>("on", args::flag)},

      {"advanced.opened", opened("advanced")},
      {"advanced.toggleAppIcon", plain<advanced::ToggleAppIcon>()},
      {"advanced.appIconResult",
       [](const json& a) -> platform::Result<AnyIntent> {
         // "ok" is required but "error" may be left out, which gives an empty text. An "error"
         // that is present but malformed still refuses the intent.
         auto ok = args::flag(a, "ok");
         if (!ok) return ok.error();
         auto error = a.contains("error") ? args::text(a, "error") : platform::Result<std::string>(std::string());
         if (!error) return error.error();
         return AnyIntent(AdvancedSettingsIntent(advanced::AppIconResult{ok.value(), std::move(error).value()}));
       }},
      {"advanced.setHaptics", one<advanced::SetHaptics>("on", args::flag)},
      {"advanced.setSpeakFirst", one<advanced::SetSpeakFirst>("on", args::flag)},
      {"advanced.setStreamReplies", one<advanced::SetStreamReplies>("on", args::flag)},
      {"advanced.switchLockOff", plain<advanced::SwitchLockOff>()},
      {"advanced.setUseMyKey", one<advanced::SetUseMyKey>("on", args::flag)},
      {"advanced.checkKey", one<advanced::CheckKey>("text", fieldText)},
      {"advanced.editKey", plain<advanced::EditKey>()},
      {"advanced.dismissKeyAlert", plain<advanced::DismissKeyAlert>()},
      {"advanced.setAllowStory", one<advanced::SetAllowStory>("on", args::flag)},
      {"advanced.setStoryProbability", one<advanced::SetStoryProbability>("value", args::number)},
      {"advanced.toggleThemeEditing", plain<advanced::ToggleThemeEditing>()},
      {"advanced.themeEdited", one<advanced::ThemeEdited>("text", editorText)},
      {"advanced.dismissLimitAlert", plain<advanced::DismissLimitAlert>()},

      {"voice.opened", opened("voice")},
      {"voice.setHighQuality", one<voice::SetHighQuality>("on", args::flag)},
      {"voice.selectVoice", one<voice::SelectVoice>("voiceID", fieldText)},
      {"voice.toggleMoreVoices", plain<voice::ToggleMoreVoices>()},
      {"voice.customVoiceEdited", one<voice::CustomVoiceEdited>("text", fieldText)},
      {"voice.submitCustomVoice", plain<voice::SubmitCustomVoice>()},
      {"voice.clearCustomVoice", plain<voice::ClearCustomVoice>()},
      {"voice.dismissAlert", plain<voice::DismissAlert>()},
      {"voice.toggleParameters", plain<voice::ToggleParameters>()},
      {"voice.setStability", one<voice::SetStability>("value", args::number)},
      {"voice.setSimilarityBoost", one<voice::SetSimilarityBoost>("value", args::number)},

      {"character.opened",
       opened("character")},
      {"character.nameEdited", one<character::NameEdited>("text", fieldText)},
      {"character.applyNameChange", plain<character::ApplyNameChange>()},
      {"character.setFemale", one<character::SetFemale>("on", args::flag)},
      {"character.setUserName", one<character::SetUserName>("text", fieldText)},
      {"character.beginEdit", inSection<character::BeginEdit>()},
      {"character.edited",
       [](const json& a) -> platform::Result<AnyIntent> {
         // The section is read first, so when both arguments are bad the refusal speaks of the
         // section.
         auto which = section(a);
         if (!which) return which.error();
         auto text = editorText(a, "text");
         if (!text) return text.error();
         return AnyIntent(CharacterSettingsIntent(character::Edited{which.value(), std::move(text).value()}));
       }},
      {"character.saveEdit", inSection<character::SaveEdit>()},
      {"character.cancelEdit", inSection<character::CancelEdit>()},
      {"character.dismissAlert", plain<character::DismissAlert>()},
      {"character.requestReset", plain<character::RequestReset>()},
      {"character.cancelReset", plain<character::CancelReset>()},
      {"character.confirmReset", plain<character::ConfirmReset>()},
      {"character.setLocale",
       [](const json& a) -> platform::Result<AnyIntent> {
         // Locale and zone travel in one intent, so the character screen gets both or, when either
         // is refused, neither.
         auto locale = args::text(a, "locale", 100);
         if (!locale) return locale.error();
         auto zone = args::text(a, "timeZone", 100);
         if (!zone) return zone.error();
         return AnyIntent(
             CharacterSettingsIntent(character::SetLocale{std::move(locale).value(), std::move(zone).value()}));
       }},
  };
  // The comparison covers the whole name and its case. Should a name be listed twice, the first
  // entry wins.
  for (const auto& route : kRoutes) {
    if (route.first == name) return &route;
  }
  return nullptr;
}

// Keeps an absent text apart from an empty one: the first becomes null, the second "".
json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// A contact without a configured destination becomes null, while a configured one without gray
// text keeps its object with an empty "detail".
json contactRow(const std::optional<ContactRow>& row) {
  if (!row) return nullptr;
  return {{"address", row->address}, {"detail", row->detail}};
}

json hubJson(const SettingsHubView& hub) {
  return {{"voiceSettingsRow", hub.voiceSettingsRow},
          {"version", hub.version},
          {"privacyPolicy", optionalText(hub.privacyPolicy)},
          {"termsOfUse", optionalText(hub.termsOfUse)}};
}

json feedbackJson(const FeedbackView& feedback) {
  return {{"shareAddress", optionalText(feedback.shareAddress)},
          {"reviewAddress", optionalText(feedback.reviewAddress)},
          {"twitter", contactRow(feedback.twitter)},
          {"discord", contactRow(feedback.discord)},
          {"email", contactRow(feedback.email)},
          {"feedbackForm", contactRow(feedback.feedbackForm)}};
}

// The choices for sounds and languages travel with each snapshot, beside the selected values.
// Enums go out as raw values, with their readable labels in separate fields.
json basicJson(const BasicSettingsView& view) {
  json sounds = json::array();
  for (const audio::AmbienceSound& sound : audio::kAmbienceSounds) {
    sounds.push_back({{"label", sound.label}, {"value", sound.value}});
  }
  const BasicSettingsValues& v = view.values;
  return {{"language", rawValue(v.language)},
          {"languages", input::languageChoices()},
          {"mode", rawValue(v.mode)},
          {"modeLabel", view.modeLabel},
          {"memoryLength", rawValue(v.memoryLength)},
          {"memoryLengthLabel", view.memoryLengthLabel},
          {"backgroundPhoto", v.backgroundPhoto},
          {"enableBackgroundSound", v.enableBackgroundSound},
          {"soundControls", view.soundControls},
          {"selectedBackgroundSound", v.selectedBackgroundSound},
          {"sounds", std::move(sounds)},
          {"backgroundVolume", v.backgroundVolume},
          {"volumeText", view.volumeText},
          {"modelTemperature", v.modelTemperature},
          {"temperatureText", view.temperatureText},
          {"allowNSFW", v.allowNSFW},
          {"nsfwNote", view.nsfwNote}};
}

// Mixes two sources: fields taken from `view.state` belong to the open screen and start afresh
// when it is opened, while the others are what the view function worked out.
json advancedJson(const AdvancedSettingsView& view) {
  return {{"hasChangedIcon", view.hasChangedIcon},
          {"iconPreview", view.iconPreview},
          {"hapticsRow", view.hapticsRow},
          {"isHapticsOn", view.isHapticsOn},
          {"hapticsLabel", view.hapticsLabel},
          {"hapticsSymbol", view.hapticsSymbol},
          {"velmoraAlwaysSpeakFirst", view.velmoraAlwaysSpeakFirst},
          {"streamReplies", view.streamReplies},
          {"shouldLockApp", view.shouldLockApp},
          {"useMyKey", view.useMyKey},
          {"keySymbol", view.keySymbol},
          {"keyRows", view.keyRows},
          {"askingForKey", view.state.askingForKey},
          {"apikeyValid", view.apikeyValid},
          {"maskedKey", optionalText(view.maskedKey)},
          {"keyStored", view.keyStored},
          {"checkedKeyInvalid", view.state.checkedKeyInvalid},
          {"showAPIKeyValidAlert", view.state.showAPIKeyValidAlert},
          {"allowStory", view.allowStory},
          {"storySymbol", view.storySymbol},
          {"storyProbability", view.storyProbability},
          {"probabilityText", view.probabilityText},
          {"storyTheme", view.storyTheme},
          {"isEditing", view.state.isEditing},
          {"showMaxInputAlert", view.state.showMaxInputAlert},
          {"alertMessage", view.state.alertMessage}};
}

// `guide` comes from the configured links and not from the view, so it is passed in separately.
json voiceJson(const VoiceSettingsView& view, const std::optional<std::string>& guide) {
  json voices = json::array();
  for (const VoiceRow& row : view.voices) {
    voices.push_back({{"name", row.name}, {"voiceID", row.voiceID}, {"selected", row.selected}});
  }
  // The alert's title and text are sent as one object only while its flag is set; otherwise
  // "alert" is null, so the page needs no separate flag.
  return {{"useHighQualitySpeech", view.useHighQualitySpeech},
          {"voices", std::move(voices)},
          {"showPasteVoiceIdTextField", view.state.showPasteVoiceIdTextField},
          {"customeinputVoiceId", view.customeinputVoiceId},
          {"customVoiceRow", view.customVoiceRow},
          {"showVoiceParameterSlider", view.state.showVoiceParameterSlider},
          {"voiceStability", view.voiceStability},
          {"stabilityText", view.stabilityText},
          {"voiceSimilarityBoost", view.voiceSimilarityBoost},
          {"similarityText", view.similarityText},
          {"guideAddress", optionalText(guide)},
          {"alert", view.state.showVoiceIdUpdateAlert
                        ? json{{"title", view.alertTitle}, {"message", view.alertMessage}}
                        : json(nullptr)}};
}

// Sends the texts in effect and the drafts side by side, for example "traits" from the view and
// "tempTraits" from the screen's state, so an unfinished edit is still there when the page renders
// again.
json characterJson(const CharacterSettingsView& view) {
  json milestones = json::array();
  for (const MilestoneRow& row : view.milestones) {
    milestones.push_back({{"date", row.dateText}, {"story", row.storyText}, {"divider", row.divider}});
  }
  const CharacterSettingsState& s = view.state;
  return {{"agentName", view.agentName},
          {"isFemale", view.isFemale},
          {"genderLabel", view.genderLabel},
          {"genderSymbol", view.genderSymbol},
          {"changedAgentName", s.changedAgentName},
          {"nameChanged", view.nameChanged},
          {"nameRefusal", view.nameRefusal ? json(*view.nameRefusal) : json(nullptr)},
          {"traits", view.traits},
          {"isEditingTraits", s.isEditingTraits},
          {"tempTraits", s.tempTraits},
          {"agentSetting", view.agentSetting},
          {"isEditingAgentSettings", s.isEditingAgentSettings},
          {"tempSettings", s.tempSettings},
          {"agentSummary", view.agentSummary},
          {"userSummary", view.userSummary},
          {"userName", view.userName},
          {"userSetting", view.userSetting},
          {"isEditingUserSetting", s.isEditingUserSetting},
          {"tempUserSetting", s.tempUserSetting},
          {"milestones", std::move(milestones)},
          {"showAlert", s.showAlert},
          {"alertMessage", s.alertMessage},
          {"showingResetAlert", s.showingResetAlert}};
}

}  // namespace

SettingsScreens::SettingsScreens(platform::PreferenceStore& prefs, platform::RandomSource& random,
                                 platform::Log& log, SettingsEffects& effects, AppLinks links, bool lockRequired)
    : prefs_(prefs),
      random_(random),
      log_(log),
      effects_(effects),
      links_(std::move(links)),
      lockRequired_(lockRequired) {}

// These prefixes must cover the names in the route table: an intent added there under a new prefix
// would not be claimed here. The dot is part of the match, so "basics.opened" is not taken for
// "basic.".
bool SettingsScreens::handles(std::string_view intentName) {
  for (const std::string_view prefix : {"hub.", "basic.", "character.", "voice.", "advanced.", "feedback."}) {
    if (intentName.starts_with(prefix)) return true;
  }
  return false;
}

// This intent's argument is the text of a key typed by the user, so its arguments need more care
// than those of the other intents.
bool SettingsScreens::isSecretIntent(std::string_view intentName) { return intentName == "advanced.checkKey"; }

// An intent can be refused at three points: its name has no route, its arguments do not parse, or
// the update function turns it down. In each case the error is returned before a new state is
// stored or a step is run.
platform::Status SettingsScreens::handle(std::string_view intentName, const json& arguments) {
  const auto* route = findRoute(intentName);
  if (route == nullptr) return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
  auto intent = route->second(arguments);
  if (!intent) return args::refusedIntent(intentName, intent.error());
  // Calls dispatch() with the intent group held in the variant, or with Opened, so the choice of
  // screen is made by type and not by name again.
  return std::visit([this](const auto& typed) { return dispatch(typed); }, intent.value());
}

template <typename Intent>
platform::Status SettingsScreens::dispatch(const Intent& intent) {
  // `if constexpr` is needed because each update function takes a different type, and the branches
  // not chosen would not compile. The last branch takes whatever is left, which is the character
  // group; a type added to AnyIntent needs its own branch before it.
  if constexpr (std::is_same_v<Intent, Opened>) {
    // The hub, feedback and basic screens keep no state here, so opening them changes nothing.
    if (intent.screen == "advanced") advanced_ = {};
    if (intent.screen == "voice") voice_ = {};
    if (intent.screen == "character") {
      CharacterSettingsState fresh;
      // The locale and time zone arrive through "character.setLocale" and not with "opened", so
      // they are carried over; a plain reset would lose them until the page sent them again.
      fresh.localeTag = character_.localeTag;
      fresh.timeZone = character_.timeZone;
      character_ = std::move(fresh);
      // Goes through the character branch below as a normal intent, so the screen can change its
      // fresh state and ask for steps as it appears.
      return dispatch(CharacterSettingsIntent(character::Appeared{}));
    }
    return platform::okStatus();
  } else if constexpr (std::is_same_v<Intent, BasicSettingsIntent>) {
    // This screen has only stored values, so its update function gives back bare steps and no
    // state.
    auto steps = updateBasicSettings(intent);
    if (!steps) return steps.error();
    run(steps.value());
  } else if constexpr (std::is_same_v<Intent, AdvancedSettingsIntent>) {
    AdvancedSettingsValues values = AdvancedSettingsValues::read(prefs_);
    // Whether the lock is required was given to the constructor, so it is put over the value
    // read() filled in before the update function sees it.
    values.lockRequired = lockRequired_;
    auto next = updateAdvancedSettings(advanced_, values, intent);
    if (!next) return next.error();
    // The state is moved in before the steps run. Only `state` is moved out of the result, so its
    // `steps` are still whole on the next line.
    advanced_ = std::move(next.value().state);
    run(next.value().steps);
  } else if constexpr (std::is_same_v<Intent, VoiceSettingsIntent>) {
    auto next = updateVoiceSettings(voice_, VoiceSettingsValues::read(prefs_), intent);
    if (!next) return next.error();
    voice_ = std::move(next.value().state);
    run(next.value().steps);
  } else {
    // The values are read anew for each intent, so the update function works from what is stored
    // now and not from what the page last showed.
    auto next = updateCharacterSettings(character_, CharacterSettingsValues::read(prefs_, random_), intent);
    if (!next) return next.error();
    character_ = std::move(next.value().state);
    run(next.value().steps);
  }
  return platform::okStatus();
}

// Carries out the steps front to back. A preference step that fails is written to the log and the
// following steps still run; handle() returns ok all the same, so the log is where such a failure
// shows.
void SettingsScreens::run(const Steps& steps) {
  // One overload for each kind of step. std::visit has to accept them all, so a kind added to Step
  // without an overload here does not compile.
  struct Runner {
    SettingsScreens& self;
    void operator()(const step::Write& write) const {
      if (auto stored = self.prefs_.setValue(write.key, write.value); !stored) {
        // The line names the key and the error but not the value, which may be private text.
        self.log_.line("Error: cannot save \"" + write.key + "\": " + stored.error().description);
      }
    }
    void operator()(const step::Remove& remove) const {
      if (auto removed = self.prefs_.remove(remove.key); !removed) {
        self.log_.line("Error: cannot remove \"" + remove.key + "\": " + removed.error().description);
      }
    }
    void operator()(const step::RemoveKeptAside& copies) const {
      auto keys = self.prefs_.keys();
      // Without the list of keys the copies cannot be found, so they stay and the log says so. The
      // return ends this step only.
      if (!keys) {
        self.log_.line("Error: cannot list the copies kept of \"" + copies.key + "\": " + keys.error().description);
        return;
      }
      for (const std::string& key : keys.value()) {
        // Each copy goes through the Remove overload, so one that cannot be removed is logged
        // under its own key and the search goes on.
        if (store::isKeptAsideCopyOf(key, copies.key)) (*this)(step::Remove{key});
      }
    }
    void operator()(const step::EraseRemnants&) const {
      // The result is kept and not reported at once, because the next call erases the log's
      // earlier lines. An error written before it would vanish with them; written after it, the
      // error stays readable below the notice.
      auto erased = self.prefs_.eraseRemnants();
      self.log_.eraseEarlierLines(kConsoleErasedLine);
      if (!erased) {
        self.log_.line("Error: removed values may still be readable in the preference file: " +
                       erased.error().description);
      }
    }
    void operator()(const step::ClearConversation&) const { self.effects_.clearConversation(); }
    void operator()(const step::ReloadConversation&) const { self.effects_.reloadConversation(); }
    void operator()(const step::SwitchAppIcon& icon) const { self.effects_.switchAppIcon(icon.alternate); }
    void operator()(const step::PlayVoiceSample& sample) const {
      self.effects_.playVoiceSample(sample.voiceID, sample.agentGender);
    }
    void operator()(const step::Log& line) const { self.log_.line(line.line); }
  };
  // Steps must stay in list order, since a later one may rely on an earlier one: a reload of the
  // conversation reads what the writes before it have stored.
  for (const Step& step : steps) std::visit(Runner{*this}, step);
}

// Covers all six screens whichever one is open. Stored values come from the preferences at this
// moment, so a change made elsewhere shows in the next snapshot, while edits in progress come from
// the states kept here.
json SettingsScreens::snapshot() const {
  return {
      {"hub", hubJson(viewSettingsHub(prefs_, links_))},
      {"basic", basicJson(viewBasicSettings(BasicSettingsValues::read(prefs_)))},
      {"character", characterJson(viewCharacterSettings(character_, CharacterSettingsValues::read(prefs_, random_)))},
      {"voice", voiceJson(viewVoiceSettings(voice_, VoiceSettingsValues::read(prefs_)), links_.voiceGuide)},
      {"advanced", advancedJson(viewAdvancedSettings(advanced_, AdvancedSettingsValues::read(prefs_)))},
      {"feedback", feedbackJson(viewFeedback(links_))},
  };
}

}  // namespace velmora::ui::settings
