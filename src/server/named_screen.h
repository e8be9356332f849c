// NamedScreen: a screen the page drives with named intents
// ("onboarding.complete", "basic.setVolume") and whose view state is one
// JSON object of the state message, under the screen's key. The onboarding
// and settings screens are such screens; the conversation has its own path
// (ScreenSync).
//
// Threads: main queue only.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "ui/setup/app_shell.h"

namespace velmora::server {

class NamedScreen {
 public:
  virtual ~NamedScreen() = default;
  // The state message's field for this screen ("onboarding").
  virtual std::string_view key() const = 0;
  // The root under which the page shows it.
  virtual ui::setup::RootScreen root() const = 0;
  virtual bool handles(std::string_view intentName) const = 0;
  // An error, with nothing changed, for a malformed or refused intent.
  virtual platform::Status handle(std::string_view intentName, const nlohmann::json& args) = 0;
  virtual nlohmann::json state() const = 0;
};

// A NamedScreen over a controller with static handles(), handle() and state().
template <typename Controller>
class ControllerScreen final : public NamedScreen {
 public:
  ControllerScreen(std::string_view key, ui::setup::RootScreen root, Controller& controller)
      : key_(key), root_(root), controller_(controller) {}

  std::string_view key() const override { return key_; }
  ui::setup::RootScreen root() const override { return root_; }
  bool handles(std::string_view intentName) const override { return Controller::handles(intentName); }
  platform::Status handle(std::string_view intentName, const nlohmann::json& args) override {
    return controller_.handle(intentName, args);
  }
  nlohmann::json state() const override { return controller_.state(); }

 private:
  const std::string_view key_;
  const ui::setup::RootScreen root_;
  Controller& controller_;
};

}  // namespace velmora::server
