// The engine's own constants and the status pool's keys, and the settings'
// types as the engine names them (they live in settings/, below every layer
// that reads them).
//
// Plain constants; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/observable.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "settings/setting_types.h"

namespace velmora::engine {

using settings::Language;
using settings::LLMModel;
using settings::MemoryLength;
using settings::Mode;
using settings::PreferenceField;
using settings::PrefKey;
using settings::allCases;
using settings::fromRawValue;
using settings::rawValue;
using platform::Observable;
using platform::ObservationToken;
using settings::readPreference;
namespace keys = settings::keys;

// Marks a reply that is the story's narration rather than the character's
// words: the engine delivers it before the text, the conversation screen
// strips it and stores the text as a system message.
inline constexpr std::string_view kNarrationPrefix = "SYSTEM:";

// The model of the engine's small side requests: summary, mood and
// importance rating, whatever model the user chose for replies.
inline constexpr std::string_view kSideRequestModel = "gpt-3.5-turbo";

// Keys of the status pool.
enum class AgentStatus { think = 0, recall = 1, speak = 2 };

}  // namespace velmora::engine

namespace velmora::settings {

template <>
struct RawValues<engine::AgentStatus> {
  static constexpr std::array<std::pair<engine::AgentStatus, std::int64_t>, 3> cases{{
      {engine::AgentStatus::think, 0},
      {engine::AgentStatus::recall, 1},
      {engine::AgentStatus::speak, 2},
  }};
};

}  // namespace velmora::settings
