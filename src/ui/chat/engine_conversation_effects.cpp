/*
 * Carries out the conversation's effects on the message store, the engine and the preferences. A
 * new message passes through the store and a save, whose outcome is kept for lastSave(), and then
 * reaches the messageChanged hook. A reply request goes on to the engine, with streaming decided
 * at that moment.
 */
#include "ui/chat/engine_conversation_effects.h"

#include <algorithm>
#include <vector>

#include "settings/preference_field.h"

namespace velmora::ui::chat {

namespace {
namespace keys = settings::keys;
using settings::readPreference;

// The conversation screen starts without ambience on a fresh installation,
// although the audio player's own reading of the key defaults to on.
constexpr settings::PrefKey<bool> kScreenEnableBackgroundSound{keys::enableBackgroundSound.name, false};
}  // namespace

EngineConversationEffects::EngineConversationEffects(const platform::Platform& platform,
                                                     engine::GenerativeAgent& agent,
                                                     store::MessageStore& messageStore)
    : platform_(platform), agent_(agent), messageStore_(messageStore) {}

// Reads every value afresh on each call, so a changed preference shows up the next time. Most
// values come through the agent's settings; the others are read straight from the preference
// store, the ambience with this screen's own default.
ConversationSettings EngineConversationEffects::settings() {
  const platform::PreferenceStore& prefs = platform_.prefs;
  ConversationSettings settings;
  settings.speakFirst = readPreference(prefs, keys::velmoraAlwaysSpeakFirst);
  settings.agentName = agent_.settings().agentName.get();
  settings.model = agent_.settings().model.get();
  settings.mode = agent_.settings().mode.get();
  settings.language = agent_.settings().language.get();
  settings.longResponseMode = agent_.settings().longResponseMode.get();
  settings.useMyKey = agent_.settings().useMyKey.get();
  settings.canPopReviewRequest = readPreference(prefs, keys::canPopReviewRequest);
  settings.totalChatCount = agent_.settings().totalChatCount.get();
  settings.enableBackgroundSound = readPreference(prefs, kScreenEnableBackgroundSound);
  settings.agentTraits = agent_.settings().agentTraits.get();
  settings.agentSetting = agent_.settings().agentSetting.get();
  settings.userSetting = agent_.settings().userSetting.get();
  return settings;
}

// The hook runs after the load, so an override that reads the store sees the new list. lastSave()
// is left as it was.
void EngineConversationEffects::loadMessages() {
  messageStore_.loadMessages();
  messagesReplaced();
}

// An empty id keeps the one makeMessage produced. The id is settled before the append, so the
// store and the hook are given the same one.
void EngineConversationEffects::addMessage(std::string content, store::MessageRole role, std::string id) {
  store::Message message = store::makeMessage(role, std::move(content), platform_.clock, platform_.random);
  // A message id is unique in its list: an id already taken keeps the fresh
  // one (its reply's recall is then not found by the message).
  if (!id.empty()) {
    const std::vector<store::Message> stored = messageStore_.messages();
    const bool taken = std::any_of(stored.begin(), stored.end(), [&](const store::Message& m) { return m.id == id; });
    if (!taken) message.id = std::move(id);
  }
  messageStore_.append(message);
  // The outcome is recorded before the hook runs, so an override that asks lastSave() learns about
  // this message's save. The hook is called even when the save failed, because the message has
  // already been appended.
  recordSave(messageStore_.saveMessages());
  messageChanged(message);
}

void EngineConversationEffects::respond(std::string input, engine::ReplyPieces pieces,
                                        std::function<void(engine::TurnOutcome)> completion) {
  // Clearing the callback is what selects a whole reply; completion is passed on either way.
  if (!agent_.settings().streamReplies.get()) pieces = nullptr;
  agent_.respond(std::move(input), std::move(completion), std::move(pieces));
}

void EngineConversationEffects::storeSetting(const std::string& key, const platform::PrefValue& value) {
  // A failed write is only logged; the caller gets no sign of it.
  if (auto written = platform_.prefs.setValue(key, value); !written) {
    platform_.log.line("Error: cannot save \"" + key + "\": " + written.error().description);
  }
}

}  // namespace velmora::ui::chat
