#include "server/screen_sync.h"

#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

#include "server/file_routes.h"
#include "server/page_messages.h"
#include "settings/preference_field.h"
#include "ui/chat/conversation_view.h"

namespace velmora::server {
namespace {

namespace keys = settings::keys;
using settings::readPreference;

// Messages per list frame: the tail a page opens on, and each earlier page it
// asks for. 200 items are about 70 KB of JSON, ten to fifteen phone screens:
// quick to encode, parse and lay out, and enough that a fling towards the
// start rarely reaches the held start before the next page has come.
constexpr std::size_t kListPage = 200;

}  // namespace

ScreenSync::ScreenSync(const platform::Platform& platform, ui::chat::ConversationScreen& screen,
                       std::vector<NamedScreen*> named, PageHub& hub, ui::chat::AvatarImages& pictures,
                       PageMicrophone& microphone, ui::setup::AnalyticsLog* analytics)
    : platform_(platform),
      screen_(screen),
      named_(std::move(named)),
      hub_(hub),
      pictures_(pictures),
      microphone_(microphone),
      analytics_(analytics) {
  screen_.observe([this](const ui::chat::ConversationState&) { refreshSoon(); });
  auto changed = [this](const auto&) { refreshSoon(); };
  engine::GenerativeAgent& agent = screen_.agent();
  const audio::AudioRecorder& recorder = screen_.recorder();
  observations_ = {
      agent.statusText.observe(changed),           agent.currentMood.observe(changed),
      recorder.isRecording().observe(changed),     recorder.invalidRecording().observe(changed),
      recorder.recordingProgress().observe(changed),
  };
}

void ScreenSync::pageOpened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection) {
  // The pages already open are brought up to date first, so the new one
  // starts from the same list as they do. The list goes before the state:
  // a page shows the conversation when its state arrives, and then shows it
  // with its messages in one render instead of laying it out twice.
  if (!std::exchange(pageEverOpened_, true)) {
    // The screen loads the conversation when it first appears, which is
    // after this first page has its state; loaded now (its appearance then
    // finds it unchanged), the first page gets its messages with its state too.
    screen_.messageStore().loadMessages();
    listReplaced_ = true;
  }
  refresh();
  hub_.opened(page, std::move(connection));
  hub_.sendTo(page, held_.tail(messagesRev_, kListPage));
  hub_.sendTo(page, stateNumbered(stateRev_));
}

void ScreenSync::pageClosed(PageId page) { hub_.closed(page); }

void ScreenSync::handle(PageId page, const PageIntent& intent) {
  hub_.makeActive(page);
  const std::optional<std::string> refusal = act(page, intent);
  refresh();
  hub_.sendTo(page, refusal ? errorMessage(intent.id, *refusal) : ackMessage(intent.id));
}

std::optional<std::string> ScreenSync::act(PageId page, const PageIntent& intent) {
  if (const auto* screenIntent = std::get_if<ui::chat::Intent>(&intent.action)) {
    if (const auto* answer = std::get_if<ui::chat::intent::MicrophoneAnswer>(screenIntent)) {
      microphone_.setAvailable(answer->granted);
    }
    // A text too long to send stays in the field; the page that sent it
    // hears why.
    std::optional<std::string> refusal;
    if (const auto* send = std::get_if<ui::chat::intent::SendTyped>(screenIntent)) {
      refusal = ui::chat::typedMessageRefusal(send->text.value_or(screen_.state().inputText));
    }
    screen_.dispatch(*screenIntent);
    return refusal;
  }
  if (const auto* report = std::get_if<AudioReport>(&intent.action)) {
    audio::AudioPlayerManager& player = screen_.audioPlayer();
    if (report->finished) {
      player.audioPlayerDidFinishPlaying(report->player, report->ok);
    } else {
      player.audioPlayerDecodeErrorDidOccur(report->player, report->error);
    }
    return std::nullopt;
  }
  if (std::holds_alternative<AppOpened>(intent.action)) {
    if (analytics_ == nullptr) return std::nullopt;
    if (auto logged = analytics_->logEvent(ui::setup::kAppOpenEvent); !logged) {
      platform_.log.line("Error: cannot log \"" + std::string(ui::setup::kAppOpenEvent) +
                         "\": " + logged.error().description);
    }
    return std::nullopt;
  }
  if (const auto* named = std::get_if<NamedIntent>(&intent.action)) return actOnNamedScreen(*named);
  if (const auto* asked = std::get_if<EarlierMessages>(&intent.action)) return sendEarlier(page, *asked);
  return actOnMessage(intent, std::get<MessageIntent>(intent.action));
}

// Answered from the list as the pages were last sent it. A page whose list
// was replaced after it asked leaves the answer aside: it does not end where
// the page's messages begin.
std::optional<std::string> ScreenSync::sendEarlier(PageId page, const EarlierMessages& asked) {
  if (asked.before == 0 || asked.before > held_.size()) {
    return "loadEarlier: \"before\" must be between 1 and " + std::to_string(held_.size()) + ", not " +
           std::to_string(asked.before);
  }
  hub_.sendTo(page, held_.earlier(messagesRev_, asked.before, kListPage));
  return std::nullopt;
}

std::optional<std::string> ScreenSync::actOnMessage(const PageIntent& intent, const MessageIntent& about) {
  const std::vector<store::Message> messages = screen_.messageStore().messages();
  const auto found = std::find_if(messages.begin(), messages.end(),
                                  [&](const store::Message& message) { return message.id == about.messageId; });
  if (found == messages.end()) return intent.name + ": no message has the id \"" + about.messageId + "\"";
  if (about.kind == MessageIntent::Kind::replay) {
    screen_.dispatch(ui::chat::intent::ReplayMessage{*found});
  } else {
    screen_.dispatch(ui::chat::intent::SaveEdit{*found, about.text});
  }
  return std::nullopt;
}

std::optional<std::string> ScreenSync::actOnNamedScreen(const NamedIntent& intent) {
  const auto screen = std::find_if(named_.begin(), named_.end(),
                                   [&](const NamedScreen* named) { return named->handles(intent.name); });
  if (screen == named_.end()) return "unknown intent \"" + intent.name + "\"";
  const auto args = nlohmann::json::parse(intent.arguments, nullptr, false);
  if (auto handled = (*screen)->handle(intent.name, args); !handled) return handled.error().description;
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

void ScreenSync::messagesReplaced() {
  listReplaced_ = true;
  refreshSoon();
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
  for (const NamedScreen* named : named_) {
    if (named->root() == shown) screens[std::string(named->key())] = named->state();
  }
  return stateMessage(rev, shown, snapshot(), screens);
}

// Pages reach the server only past its door, so a page's session has passed
// the lock by the time it asks for state.
ui::setup::RootScreen ScreenSync::root() const {
  return ui::setup::rootScreen(readPreference(platform_.prefs, keys::shouldLockApp), true,
                               readPreference(platform_.prefs, keys::showMessengerView))
      .screen;
}

ConversationSnapshot ScreenSync::snapshot() {
  const ui::chat::ConversationSettings settings = screen_.settings();
  ConversationSnapshot snapshot;
  snapshot.state = screen_.state();
  snapshot.mode = settings.mode;
  snapshot.agentName = settings.agentName;
  snapshot.agentPicture = pictureUrl(settings.agentName);
  snapshot.backgroundPhoto = readPreference(platform_.prefs, keys::backgroundPhoto);
  snapshot.view = ui::chat::viewOf(snapshot.state, {settings.mode, snapshot.backgroundPhoto, settings.longResponseMode,
                                                    snapshot.agentPicture.has_value()});
  snapshot.statusText = screen_.agent().statusText.get();
  snapshot.currentMood = screen_.agent().currentMood.get();
  snapshot.invalidRecording = screen_.recorder().invalidRecording().get();
  snapshot.recordingProgress = screen_.recorder().recordingProgress().get();
  snapshot.isHapticsOn = readPreference(platform_.prefs, keys::isHapticsOn);
  snapshot.messageCount = held_.size();
  snapshot.messagesRev = messagesRev_;
  if (const platform::Status& saved = screen_.lastSave(); !saved) snapshot.saveError = saved.error().description;
  return snapshot;
}

void ScreenSync::sendMessageChanges() {
  ui::chat::MessageListChanges changes = screen_.takeMessageChanges();
  if (changes.replaced || std::exchange(listReplaced_, false)) {
    // A list loaded again as the pages hold it (a page's screen appearing)
    // is not sent again.
    if (held_.replace(screen_.messageStore().messages())) hub_.sendToAll(held_.tail(++messagesRev_, kListPage));
    return;
  }
  if (changes.changed.empty()) return;
  hub_.sendToAll(held_.upsert(changes.changed, ++messagesRev_));
}

std::optional<std::string> ScreenSync::pictureUrl(std::string_view name) {
  const auto picture = pictures_.loadImage(name);
  if (!picture) return std::nullopt;
  return "/pictures/" + percentEncoded(name) + "?v=" + std::to_string(picture->version);
}

}  // namespace velmora::server
