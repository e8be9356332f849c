#include "server/screen_sync.h"

#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

#include "server/page_messages.h"
#include "settings/preference_field.h"
#include "ui/input/intent_args.h"

namespace velmora::server {
namespace {

namespace keys = settings::keys;
namespace args = ui::input::args;
using settings::readPreference;

// Messages per list frame: the tail a page opens on, and each earlier page it
// asks for. 200 items are about 70 KB of JSON, ten to fifteen phone screens:
// quick to encode, parse and lay out, and enough that a fling towards the
// start rarely reaches the held start before the next page has come.
constexpr std::size_t kListPage = 200;

constexpr std::string_view kAppOpened = "app.opened";
constexpr std::string_view kLoadEarlier = "messages.loadEarlier";

}  // namespace

ScreenSync::ScreenSync(const platform::Platform& platform, std::vector<NamedScreen*> screens, MessageList& list,
                       PageHub& hub, ui::setup::AnalyticsLog* analytics)
    : platform_(platform), screens_(std::move(screens)), list_(list), hub_(hub), analytics_(analytics) {
  for (NamedScreen* screen : screens_) screen->observe([this] { refreshSoon(); });
}

void ScreenSync::pageOpened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection) {
  // The pages already open are brought up to date first, so the new one
  // starts from the same list as they do. The list goes before the state:
  // a page shows the conversation when its state arrives, and then shows it
  // with its messages in one render instead of laying it out twice.
  if (!std::exchange(pageEverOpened_, true)) {
    // The conversation loads its list when it first appears, which is after
    // this first page has its state; loaded now (its appearance then finds
    // it unchanged), the first page gets its messages with its state too.
    list_.load();
  }
  refresh();
  hub_.opened(page, std::move(connection));
  hub_.sendTo(page, held_.tail(messagesRev_, kListPage));
  hub_.sendTo(page, stateNumbered(stateRev_));
}

void ScreenSync::pageClosed(PageId page) { hub_.closed(page); }

bool ScreenSync::beginsCapture(std::string_view intentName) const {
  return std::any_of(screens_.begin(), screens_.end(),
                     [&](const NamedScreen* screen) { return screen->beginsCapture(intentName); });
}

void ScreenSync::handle(PageId page, const PageIntent& intent) {
  hub_.makeActive(page);
  const std::optional<std::string> refusal = act(page, intent);
  refresh();
  hub_.sendTo(page, refusal ? errorMessage(intent.id, *refusal) : ackMessage(intent.id));
}

std::optional<std::string> ScreenSync::act(PageId page, const PageIntent& intent) {
  const auto arguments = nlohmann::json::parse(intent.arguments, nullptr, false);
  if (intent.name == kAppOpened) return logAppOpened();
  if (intent.name == kLoadEarlier) return sendEarlier(page, arguments);
  const auto screen = std::find_if(screens_.begin(), screens_.end(),
                                   [&](const NamedScreen* named) { return named->handles(intent.name); });
  if (screen == screens_.end()) return "unknown intent \"" + intent.name + "\"";
  if (auto handled = (*screen)->handle(intent.name, arguments); !handled) return handled.error().description;
  return std::nullopt;
}

std::optional<std::string> ScreenSync::logAppOpened() {
  if (analytics_ == nullptr) return std::nullopt;
  if (auto logged = analytics_->logEvent(ui::setup::kAppOpenEvent); !logged) {
    platform_.log.line("Error: cannot log \"" + std::string(ui::setup::kAppOpenEvent) +
                       "\": " + logged.error().description);
  }
  return std::nullopt;
}

// Answered from the list as the pages were last sent it. A page whose list
// was replaced after it asked leaves the answer aside: it does not end where
// the page's messages begin.
std::optional<std::string> ScreenSync::sendEarlier(PageId page, const nlohmann::json& arguments) {
  auto before = args::count(arguments, "before", "a message index");
  if (!before) return args::refusedIntent(kLoadEarlier, before.error()).description;
  if (before.value() == 0 || before.value() > held_.size()) {
    return std::string(kLoadEarlier) + ": \"before\" must be between 1 and " + std::to_string(held_.size()) +
           ", not " + std::to_string(before.value());
  }
  hub_.sendTo(page, held_.earlier(messagesRev_, before.value(), kListPage));
  return std::nullopt;
}

void ScreenSync::refreshSoon() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  platform_.mainQueue.post([this, weak = std::weak_ptr<bool>(alive_)] {
    if (weak.expired()) return;
    refreshPosted_ = false;
    refresh();
  });
}

void ScreenSync::refresh() {
  sendMessageChanges();
  std::string unnumbered = stateNumbered(0);
  if (unnumbered == lastState_) return;
  lastState_ = std::move(unnumbered);
  hub_.sendToAll(stateNumbered(++stateRev_));
}

std::string ScreenSync::stateNumbered(std::uint64_t rev) {
  const ui::setup::RootScreen shown = root();
  nlohmann::json screens = nlohmann::json::object();
  for (const NamedScreen* screen : screens_) {
    const auto under = screen->root();
    if (under && *under != shown) continue;
    nlohmann::json snapshot = screen->snapshot();
    if (screen->key() == list_.screenKey()) {
      snapshot["messageCount"] = held_.size();
      snapshot["messagesRev"] = messagesRev_;
    }
    screens[std::string(screen->key())] = std::move(snapshot);
  }
  return stateMessage(rev, shown, screens);
}

// Pages reach the server only past its door, so a page's session has passed
// the lock by the time it asks for state.
ui::setup::RootScreen ScreenSync::root() const {
  return ui::setup::rootScreen(readPreference(platform_.prefs, keys::shouldLockApp), true,
                               readPreference(platform_.prefs, keys::showMessengerView))
      .screen;
}

void ScreenSync::sendMessageChanges() {
  store::MessageListChanges changes = list_.takeChanges();
  if (changes.replaced) {
    // A list loaded again as the pages hold it (a page's screen appearing)
    // is not sent again.
    if (held_.replace(list_.messages())) hub_.sendToAll(held_.tail(++messagesRev_, kListPage));
    return;
  }
  if (changes.changed.empty()) return;
  hub_.sendToAll(held_.upsert(changes.changed, ++messagesRev_));
}

}  // namespace velmora::server
