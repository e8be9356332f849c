// ScreenSync: keeps every open page in step with the server's screens — the
// one conversation screen and the named screens (onboarding, settings) — and
// hands the pages' intents to them.
//
// The state message carries the root (ui/setup/app_shell.h: onboarding until
// it is completed, then the conversation), the conversation's view state and
// the state of each named screen shown under that root.
//
// A page that opens gets the current view state and the newest messages of
// the list; it asks for earlier ones a page at a time (loadEarlier) as its
// user scrolls back. Every page gets every upsert, also of messages it does
// not hold yet (it leaves those aside).
// After every handled intent, and whenever something the view shows changes
// on its own (a reply arrives, the status line or the mood changes, the
// recorder ticks, a new picture is stored), each page gets the new state if
// it differs from the last one sent, and the message list's changes as one
// "messages" frame: a reset when the list was reloaded, otherwise upserts of
// the messages added or changed — a typed turn never re-sends the list.
//
// A page that has shown its content (appOpened) logs "app_open" in the
// analytics log.
//
// Threads: main queue only. The screen, hub, pictures, microphone and
// analytics log must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/held_messages.h"
#include "server/named_screen.h"
#include "server/page_hub.h"
#include "server/page_intents.h"
#include "server/page_messages.h"
#include "server/page_microphone.h"
#include "ui/chat/avatar_images.h"
#include "ui/chat/conversation_screen.h"
#include "ui/setup/app_shell.h"

namespace velmora::server {

class ScreenSync {
 public:
  // `named`: the named screens, which must outlive this object.
  // `analytics`: null when the log could not be opened (nothing is logged).
  ScreenSync(const platform::Platform& platform, ui::chat::ConversationScreen& screen,
             std::vector<NamedScreen*> named, PageHub& hub, ui::chat::AvatarImages& pictures,
             PageMicrophone& microphone, ui::setup::AnalyticsLog* analytics);
  ScreenSync(const ScreenSync&) = delete;
  ScreenSync& operator=(const ScreenSync&) = delete;

  void pageOpened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection);
  void pageClosed(PageId page);
  // Handles one intent of `page`, brings every page up to date and answers
  // the page with an ack, or with an error when the intent is refused (a
  // message id that does not exist, a named screen's refusal, a name no
  // screen handles).
  void handle(PageId page, const PageIntent& intent);
  // Brings every page up to date soon (coalesced; for changes made outside
  // an intent).
  void refreshSoon();
  // The screen's message list was replaced outside the screen (emptied by a
  // reset, reloaded after a rename): pages get the list's tail again.
  void messagesReplaced();

  // The URL of a person's picture, with its version, or nullopt.
  std::optional<std::string> pictureUrl(std::string_view name);

 private:
  void refresh();
  std::string stateNumbered(std::uint64_t rev);
  ConversationSnapshot snapshot();
  ui::setup::RootScreen root() const;
  void sendMessageChanges();
  // Carries out the intent of `page`; the reason when it is refused.
  std::optional<std::string> act(PageId page, const PageIntent& intent);
  std::optional<std::string> sendEarlier(PageId page, const EarlierMessages& asked);
  std::optional<std::string> actOnMessage(const PageIntent& intent, const MessageIntent& about);
  std::optional<std::string> actOnNamedScreen(const NamedIntent& intent);

  platform::Platform platform_;
  ui::chat::ConversationScreen& screen_;
  const std::vector<NamedScreen*> named_;
  PageHub& hub_;
  ui::chat::AvatarImages& pictures_;
  PageMicrophone& microphone_;
  ui::setup::AnalyticsLog* const analytics_;

  std::uint64_t stateRev_ = 0;
  std::string lastState_;  // the conversation part last sent, without its rev
  std::uint64_t messagesRev_ = 0;
  HeldMessages held_;
  bool refreshPosted_ = false;
  bool listReplaced_ = false;  // messagesReplaced() since the last refresh
  bool pageEverOpened_ = false;
  std::vector<platform::ObservationToken> observations_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::server
