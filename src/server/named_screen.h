// NamedScreen: a screen the page drives with named intents
// ("conversation.sendTypedMessage", "onboarding.complete", "basic.setVolume")
// and whose view state is one JSON object of the state message, under the
// screen's key. A screen may also change by itself (a reply arrives) and
// say so, and the page's microphone audio after some of its intents may
// belong to a new capture. MessageList: the message list a screen shows,
// which the pages hold a stretch of (ScreenSync sends it).
//
// Threads: main queue only, except beginsCapture(), which reads constant
// tables and may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "store/message.h"
#include "ui/setup/app_shell.h"

namespace velmora::server {

class NamedScreen {
 public:
  virtual ~NamedScreen() = default;
  // The state message's field for this screen ("onboarding").
  virtual std::string_view key() const = 0;
  // The root under which the page shows it; nullopt: the page keeps it
  // ready under every root.
  virtual std::optional<ui::setup::RootScreen> root() const = 0;
  virtual bool handles(std::string_view intentName) const = 0;
  // An error, with nothing changed, for a malformed or refused intent.
  virtual platform::Status handle(std::string_view intentName, const nlohmann::json& args) = 0;
  virtual nlohmann::json snapshot() const = 0;
  // Any thread.
  virtual bool beginsCapture(std::string_view intentName) const = 0;
  // `changed` is called whenever the snapshot may have changed outside an
  // intent.
  virtual void observe(std::function<void()> changed) = 0;
};

class MessageList {
 public:
  virtual ~MessageList() = default;
  // The screen whose state carries the list's length and revision.
  virtual std::string_view screenKey() const = 0;
  // The list as stored; before the first page asks for it.
  virtual void load() = 0;
  virtual std::vector<store::Message> messages() const = 0;
  // The changes since the last call.
  virtual store::MessageListChanges takeChanges() = 0;
};

// A NamedScreen over a controller with static handles(), handle() and
// snapshot(); and, where it has them, static beginsCapture() and observe().
template <typename Controller>
class ControllerScreen final : public NamedScreen {
 public:
  ControllerScreen(std::string_view key, std::optional<ui::setup::RootScreen> root, Controller& controller)
      : key_(key), root_(root), controller_(controller) {}

  std::string_view key() const override { return key_; }
  std::optional<ui::setup::RootScreen> root() const override { return root_; }
  bool handles(std::string_view intentName) const override { return Controller::handles(intentName); }
  platform::Status handle(std::string_view intentName, const nlohmann::json& args) override {
    return controller_.handle(intentName, args);
  }
  nlohmann::json snapshot() const override { return controller_.snapshot(); }
  bool beginsCapture(std::string_view intentName) const override {
    if constexpr (requires { Controller::beginsCapture(intentName); }) {
      return Controller::beginsCapture(intentName);
    } else {
      return false;
    }
  }
  void observe(std::function<void()> changed) override {
    if constexpr (requires { controller_.observe(changed); }) controller_.observe(std::move(changed));
  }

 private:
  const std::string_view key_;
  const std::optional<ui::setup::RootScreen> root_;
  Controller& controller_;
};

// The MessageList of a screen with loadMessages(), messages() and
// takeMessageChanges().
template <typename Screen>
class ScreenMessageList final : public MessageList {
 public:
  ScreenMessageList(std::string_view screenKey, Screen& screen) : screenKey_(screenKey), screen_(screen) {}

  std::string_view screenKey() const override { return screenKey_; }
  void load() override { screen_.loadMessages(); }
  std::vector<store::Message> messages() const override { return screen_.messages(); }
  store::MessageListChanges takeChanges() override { return screen_.takeMessageChanges(); }

 private:
  const std::string_view screenKey_;
  Screen& screen_;
};

}  // namespace velmora::server
