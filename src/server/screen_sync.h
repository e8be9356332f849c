// ScreenSync: keeps every open page in step with the server's named screens
// (the conversation, onboarding, settings) and the message list, and routes
// the pages' intents to them by name: "<screen>.<intent>" goes to the
// screen that handles it; "app.opened" and "messages.loadEarlier" are the
// page's own and the list's. It knows no screen by itself.
//
// The state message carries the root (ui/setup/app_shell.h: onboarding until
// it is completed, then the conversation) and the snapshot of each screen
// shown under that root; the snapshot of the screen the list belongs to
// carries the list's length and revision.
//
// A page that opens gets the current state and the newest messages of the
// list; it asks for earlier ones a page at a time (messages.loadEarlier) as
// its user scrolls back. Every page gets every upsert, also of messages it
// does not hold yet (it leaves those aside).
// After every handled intent, and whenever a screen says it changed on its
// own (a reply arrives, the status line changes, the recorder ticks, a new
// picture is stored), each page gets the new state if it differs from the
// last one sent, and the list's changes as one "messages" frame: a reset
// when the list was replaced, otherwise upserts of the messages added or
// changed — a typed turn never re-sends the list.
//
// A page that has shown its content (app.opened) logs "app_open" in the
// analytics log.
//
// Threads: main queue only, except beginsCapture(). The screens, list, hub
// and analytics log must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "server/held_messages.h"
#include "server/named_screen.h"
#include "server/page_hub.h"
#include "server/page_intents.h"
#include "ui/setup/app_shell.h"

namespace velmora::server {

class ScreenSync {
 public:
  // `analytics`: null when the log could not be opened (nothing is logged).
  ScreenSync(const platform::Platform& platform, std::vector<NamedScreen*> screens, MessageList& list, PageHub& hub,
             ui::setup::AnalyticsLog* analytics);
  ScreenSync(const ScreenSync&) = delete;
  ScreenSync& operator=(const ScreenSync&) = delete;

  void pageOpened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection);
  void pageClosed(PageId page);
  // Whether the page's microphone audio after this intent may belong to a
  // new capture. Any thread.
  bool beginsCapture(std::string_view intentName) const;
  // Handles one intent of `page`, brings every page up to date and answers
  // the page with an ack, or with an error when the intent is refused (a
  // screen's refusal, a name no screen handles).
  void handle(PageId page, const PageIntent& intent);
  // Brings every page up to date soon (coalesced; for changes made outside
  // an intent).
  void refreshSoon();

 private:
  void refresh();
  std::string stateNumbered(std::uint64_t rev);
  ui::setup::RootScreen root() const;
  void sendMessageChanges();
  // Carries out the intent of `page`; the reason when it is refused.
  std::optional<std::string> act(PageId page, const PageIntent& intent);
  std::optional<std::string> sendEarlier(PageId page, const nlohmann::json& arguments);
  std::optional<std::string> logAppOpened();

  platform::Platform platform_;
  const std::vector<NamedScreen*> screens_;
  MessageList& list_;
  PageHub& hub_;
  ui::setup::AnalyticsLog* const analytics_;

  std::uint64_t stateRev_ = 0;
  std::string lastState_;  // the state last sent, without its rev
  std::uint64_t messagesRev_ = 0;
  HeldMessages held_;
  bool refreshPosted_ = false;
  bool pageEverOpened_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::server
