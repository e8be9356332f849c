// ConversationSnapshot: everything the conversation screen's part of the
// page's state shows, and its JSON (the "conversation" object of a state
// message; docs/WEB_PROTOCOL.md describes every field). The message list's
// length and revision join it from whoever holds the pages' list.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "settings/setting_types.h"
#include "ui/chat/conversation.h"
#include "ui/chat/conversation_view.h"

namespace velmora::ui::chat {

struct ConversationSnapshot {
  ConversationState state;
  ConversationView view;
  settings::Mode mode = settings::Mode::chathistory;
  std::string agentName;
  std::optional<std::string> agentPicture;  // the picture's URL
  bool backgroundPhoto = true;
  std::string statusText;
  std::string currentMood;
  bool invalidRecording = false;
  double recordingProgress = 0;
  bool isHapticsOn = true;
  // Why the latest save of the conversation failed; nullopt once a save
  // succeeds.
  std::optional<std::string> saveError;
};

nlohmann::json snapshotJson(const ConversationSnapshot& snapshot);

}  // namespace velmora::ui::chat
