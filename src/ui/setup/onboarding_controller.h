// OnboardingController: the onboarding screens as the server drives them.
// It keeps the screens' state, reads their preferences at each intent and
// snapshot, runs `updateOnboarding` and stores the writes it returns, in
// order. Intents are named "onboarding.<intent>" with a JSON object of
// arguments (web/protocol.schema.json); an unknown name, malformed arguments or
// a refused intent change nothing and come back as an error.
//
// Threads: the main queue only. The store and log must outlive it.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/result.h"
#include "ui/setup/onboarding_screen.h"

namespace velmora::ui::setup {

class OnboardingController {
 public:
  OnboardingController(platform::PreferenceStore& prefs, platform::Log& log);

  static bool handles(std::string_view intentName);  // "onboarding."
  platform::Status handle(std::string_view intentName, const nlohmann::json& args);

  // The page's view: stage, cards, front index, choice, language, nickname,
  // role setting, alert and the completion button.
  nlohmann::json snapshot() const;

 private:
  platform::Status dispatch(const OnboardingIntent& intent);

  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  OnboardingState state_;
};

}  // namespace velmora::ui::setup
