/*
 * Turns named intents with JSON arguments into typed onboarding intents, runs them on the state it
 * keeps and stores the resulting writes. A route table maps each name to a parser, and the parsed
 * intent goes to dispatch, which reads the preferences afresh and asks updateOnboarding for the
 * next state. That state is kept only once its writes are stored. The snapshot combines the same
 * state with freshly read preferences into the page's JSON.
 */
#include "ui/setup/onboarding_controller.h"

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "ui/input/intent_args.h"
#include "ui/input/language_choices.h"

namespace velmora::ui::setup {
namespace {

namespace args = input::args;
using nlohmann::json;
using Parser = std::function<platform::Result<OnboardingIntent>(const json&)>;

// For intents without arguments; the JSON is not looked at, so extra fields do not cause a
// refusal.
template <typename Intent>
Parser plain() {
  return [](const json&) -> platform::Result<OnboardingIntent> { return OnboardingIntent(Intent{}); };
}

// The lambda keeps the name as a view, so it must outlive the route table, as the string literals
// below do. A failed read returns its error before an intent is built.
template <typename Intent, typename Read>
Parser one(std::string_view name, Read read) {
  return [name, read](const json& a) -> platform::Result<OnboardingIntent> {
    auto value = read(a, name);
    if (!value) return value.error();
    return OnboardingIntent(Intent{std::move(value).value()});
  };
}

auto fieldText(const json& a, std::string_view name) { return args::text(a, name); }
// Passes its own byte limit for the raw argument; setRoleSetting applies kRoleSettingLimit to the
// text afterwards.
auto editorText(const json& a, std::string_view name) { return args::text(a, name, args::kMaxEditorBytes); }

const Parser* findRoute(std::string_view name) {
  // Built once, on the first call, and kept for the life of the program, so the returned pointer
  // stays valid. A new intent needs a route here as well as an overload in Updater.
  static const std::pair<std::string_view, Parser> kRoutes[] = {
      {"onboarding.setDeviceLanguage", one<onboarding::SetDeviceLanguage>("languageTag", fieldText)},
      {"onboarding.indexSettled", one<onboarding::IndexSettled>("index", args::integer)},
      {"onboarding.tapCard", one<onboarding::TapCard>("index", args::integer)},
      {"onboarding.confirmCharacter", plain<onboarding::ConfirmCharacter>()},
      {"onboarding.back", plain<onboarding::Back>()},
      {"onboarding.setLanguage", one<onboarding::SetLanguage>("language", args::language)},
      {"onboarding.nameEdited", one<onboarding::NameEdited>("text", fieldText)},
      {"onboarding.showAvatar", plain<onboarding::ShowAvatar>()},
      {"onboarding.roleSettingEdited", one<onboarding::RoleSettingEdited>("text", editorText)},
      {"onboarding.dismissAlert", plain<onboarding::DismissAlert>()},
      {"onboarding.complete", plain<onboarding::Complete>()},
  };
  for (const auto& [routeName, parser] : kRoutes) {
    if (routeName == name) return &parser;
  }
  return nullptr;
}

}  // namespace

OnboardingController::OnboardingController(platform::PreferenceStore& prefs, platform::Log& log)
    : prefs_(prefs), log_(log) {}

// Checks the prefix alone: "onboarding.other" is claimed here and then refused by handle as
// unknown.
bool OnboardingController::handles(std::string_view intentName) { return intentName.starts_with("onboarding."); }

platform::Status OnboardingController::handle(std::string_view intentName, const json& arguments) {
  const Parser* parser = findRoute(intentName);
  if (parser == nullptr) return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
  auto intent = (*parser)(arguments);
  if (!intent) return args::refusedIntent(intentName, intent.error());
  return dispatch(intent.value());
}

platform::Status OnboardingController::dispatch(const OnboardingIntent& intent) {
  // state_ is passed as a copy, so a refused intent leaves it as it was.
  auto next = updateOnboarding(state_, OnboardingValues::read(prefs_), intent);
  if (!next) return next.error();
  // When storing fails the state does not advance, though writes made before the failing one
  // remain in the store.
  if (auto stored = applyPreferenceWrites(prefs_, next.value().writes); !stored) {
    log_.line("Error: " + stored.error().description);
    return stored;
  }
  // Completion starts the state over, so a later onboarding begins at the first card with an empty
  // nickname.
  state_ = next.value().completed ? OnboardingState{} : std::move(next.value().state);
  return platform::okStatus();
}

json OnboardingController::snapshot() const {
  const OnboardingView view = viewOnboarding(state_, OnboardingValues::read(prefs_));
  json cards = json::array();
  for (const CardView& card : view.cards) {
    cards.push_back({{"name", card.name}, {"traits", card.traits}, {"setting", card.setting}});
  }
  const OnboardingState& s = view.state;
  // Any stage other than chooseCharacter is sent as "userInformation"; a third stage would need
  // its own name here.
  return {{"stage", s.stage == OnboardingStage::chooseCharacter ? "chooseCharacter" : "userInformation"},
          {"cards", std::move(cards)},
          {"currentIndex", s.currentIndex},
          {"characterName", s.choice.characterName},
          {"isFemale", s.choice.isFemale},
          {"traits", s.choice.traits},
          {"settings", s.choice.settings},
          {"language", settings::rawValue(view.language)},
          {"languages", input::languageChoices()},
          {"userName", s.userName},
          {"checkmark", view.checkmark},
          {"nameReminder", view.nameReminder},
          {"shouldShowAvatar", s.shouldShowAvatar},
          {"userSetting", view.userSetting},
          {"roleSettingHint", view.roleSettingHint},
          {"showAlert", s.showAlert},
          {"alertMessage", s.alertMessage},
          {"completeLabel", view.completeLabel},
          {"completeEnabled", view.completeEnabled}};
}

}  // namespace velmora::ui::setup
