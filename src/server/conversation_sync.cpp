/*
 * Mirrors the conversation screen to the open pages and passes their intents back to it. Changes
 * seen by the observers are bundled into one posted refresh, while an opening page or an intent
 * refreshes at once. A refresh sends message changes first and then the state, if its JSON differs
 * from the last one broadcast; list and state have separate revision numbers, raised with each
 * broadcast. An opening page gets the state and the whole list under the current revisions. The
 * message index, used by both the list updates and the snapshot, maps each id to its place in the
 * list.
 */
#include "server/conversation_sync.h"

#include <algorithm>

#include "server/file_routes.h"
#include "server/page_messages.h"
#include "settings/preference_field.h"
#include "ui/chat/conversation_view.h"

namespace velmora::server {
namespace {

namespace keys = settings::keys;
using settings::readPreference;

}  // namespace

ConversationSync::ConversationSync(const platform::Platform& platform, ui::chat::ConversationScreen& screen,
                                   PageHub& hub, ui::chat::AvatarImages& pictures, PageMicrophone& microphone)
    : platform_(platform), screen_(screen), hub_(hub), pictures_(pictures), microphone_(microphone) {
  screen_.observe([this](const ui::chat::ConversationState&) { refreshSoon(); });
  // Takes a value of any type and ignores it, since a refresh rereads the screen anyway.
  auto changed = [this](const auto&) { refreshSoon(); };
  engine::GenerativeAgent& agent = screen_.agent();
  const audio::AudioRecorder& recorder = screen_.recorder();
  observations_ = {
      agent.statusText.observe(changed),           agent.currentMood.observe(changed),
      recorder.isRecording().observe(changed),     recorder.invalidRecording().observe(changed),
      recorder.recordingProgress().observe(changed),
  };
}

void ConversationSync::pageOpened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection) {
  // The pages already open are brought up to date first, so the new one
  // starts from the same list as they do.
  refresh();
  // Joins the hub only after the refresh, so the page is not sent that refresh's broadcast on top
  // of the full state and list below.
  hub_.opened(page, std::move(connection));
  hub_.sendTo(page, stateMessage(stateRev_, RootScreen::conversation, snapshot()));
  hub_.sendTo(page, messagesReset(messagesRev_, screen_.messageStore().messages()));
}

void ConversationSync::pageClosed(PageId page) { hub_.closed(page); }

void ConversationSync::handle(PageId page, const PageIntent& intent) {
  hub_.makeActive(page);
  const std::optional<std::string> refusal = act(intent);
  // Comes before the answer, so the changes made while acting on the intent are sent ahead of its
  // ack or error.
  refresh();
  hub_.sendTo(page, refusal ? errorMessage(intent.id, *refusal) : ackMessage(intent.id));
}

std::optional<std::string> ConversationSync::act(const PageIntent& intent) {
  if (const auto* screenIntent = std::get_if<ui::chat::Intent>(&intent.action)) {
    if (const auto* answer = std::get_if<ui::chat::intent::MicrophoneAnswer>(screenIntent)) {
      // Set before the dispatch below, which passes the same answer on, so the screen handles it
      // with the availability already updated.
      microphone_.setAvailable(answer->granted);
    }
    screen_.dispatch(*screenIntent);
    return std::nullopt;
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
  // std::get throws if the action holds another type, so a new kind of action needs its own branch
  // above this line.
  const auto& about = std::get<MessageIntent>(intent.action);
  // A local copy, so the found message stays valid during the dispatch even if the store's list
  // changes.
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

void ConversationSync::refreshSoon() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  // The flag lets a burst of changes share one task. The task may outlive this object, so the weak
  // pointer must be checked before any member is touched.
  platform_.mainQueue.post([this, weak = std::weak_ptr<bool>(alive_)] {
    if (weak.expired()) return;
    // Cleared before the refresh, so a change reported while it runs posts another task instead of
    // being dropped.
    refreshPosted_ = false;
    refresh();
  });
}

void ConversationSync::refresh() {
  // Must come first: the snapshot carries the message count and list revision that this call
  // updates.
  sendMessageChanges();
  const ConversationSnapshot current = snapshot();
  // Encoded with revision 0, so the text depends on the content alone. At revision 7, an unchanged
  // snapshot gives the same text and sends nothing; a changed one goes out as 8.
  std::string unnumbered = stateMessage(0, RootScreen::conversation, current);
  if (unnumbered == lastState_) return;
  lastState_ = std::move(unnumbered);
  hub_.sendToAll(stateMessage(++stateRev_, RootScreen::conversation, current));
}

ConversationSnapshot ConversationSync::snapshot() {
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
  snapshot.messageCount = messageIndex_.size();
  snapshot.messagesRev = messagesRev_;
  return snapshot;
}

void ConversationSync::sendMessageChanges() {
  ui::chat::MessageListChanges changes = screen_.takeMessageChanges();
  // A replaced list rebuilds the index from the store and is sent whole, so single changes
  // reported with it need no upsert.
  if (changes.replaced) {
    const std::vector<store::Message> messages = screen_.messageStore().messages();
    messageIndex_.clear();
    for (std::size_t i = 0; i < messages.size(); ++i) messageIndex_.emplace(messages[i].id, i);
    hub_.sendToAll(messagesReset(++messagesRev_, messages));
    return;
  }
  if (changes.changed.empty()) return;
  // The entries point into changes.changed, which must stay alive until the upsert message is
  // built.
  std::vector<IndexedMessage> upserts;
  for (const store::Message& message : changes.changed) {
    // A message not seen before was appended.
    const auto [position, added] = messageIndex_.try_emplace(message.id, messageIndex_.size());
    // With three ids held, an unseen one gets index 3 and the next unseen one 4; a known id keeps
    // the index it had.
    upserts.push_back({position->second, &message});
  }
  hub_.sendToAll(messagesUpsert(++messagesRev_, upserts));
}

// The name "Night Owl" with version 3 gives "/pictures/Night%20Owl?v=3". A new version makes a new
// URL, so a browser does not reuse the image it loaded under the old one.
std::optional<std::string> ConversationSync::pictureUrl(std::string_view name) {
  const auto picture = pictures_.loadImage(name);
  if (!picture) return std::nullopt;
  return "/pictures/" + percentEncoded(name) + "?v=" + std::to_string(picture->version);
}

}  // namespace velmora::server
