// What a settings screen's `update` asks the world to do, in order: write or
// remove preferences (and the traces of removed ones), clear and reload the
// conversation the screens share,
// switch the page's icon, play a voice sample, write a console line. The
// order is part of each screen's contract (a rename writes the name before
// it clears the summaries; a reset removes the memories before the
// conversation), so the steps are a list, carried out front to back.
//
// Plain values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/preference_field.h"

namespace velmora::ui::settings {

namespace step {
// Stores `value` under `key` (its stored form: enums as raw values).
struct Write {
  std::string key;
  platform::PrefValue value;
  bool operator==(const Write&) const = default;
};
// Removes the value under `key`.
struct Remove {
  std::string key;
  bool operator==(const Remove&) const = default;
};
// Removes the copies kept aside of the document under `key` (undecodable
// versions the store saved from being overwritten).
struct RemoveKeptAside {
  std::string key;
  bool operator==(const RemoveKeptAside&) const = default;
};
// Nothing removed stays readable: the preference files are rewritten
// without it, and the console's earlier lines, which quote the
// conversation, are erased (its first line then says so).
struct EraseRemnants {
  bool operator==(const EraseRemnants&) const = default;
};
// The shared conversation's in-memory list becomes empty (nothing saved).
struct ClearConversation {
  bool operator==(const ClearConversation&) const = default;
};
// The shared conversation reloads what is stored under the current name.
struct ReloadConversation {
  bool operator==(const ReloadConversation&) const = default;
};
// The page switches to the alternate icon or back to the primary one.
struct SwitchAppIcon {
  bool alternate = false;
  bool operator==(const SwitchAppIcon&) const = default;
};
// Stores the voice as "voiceID" and plays its sample.
struct PlayVoiceSample {
  std::string voiceID;
  std::string agentGender;
  bool operator==(const PlayVoiceSample&) const = default;
};
struct Log {
  std::string line;
  bool operator==(const Log&) const = default;
};
}  // namespace step

using Step = std::variant<step::Write, step::Remove, step::RemoveKeptAside, step::EraseRemnants,
                          step::ClearConversation, step::ReloadConversation, step::SwitchAppIcon,
                          step::PlayVoiceSample, step::Log>;
using Steps = std::vector<Step>;

// A write of a typed key from the preference table.
template <typename T>
step::Write writeStep(const velmora::settings::PrefKey<T>& key, const velmora::settings::PreferenceValueT<T>& value) {
  return {std::string(key.name), velmora::settings::storedForm<T>(value)};
}

// A key of the table read with the default this screen declares instead of
// the table's (the key's name is never retyped).
template <typename T>
constexpr velmora::settings::PrefKey<T> withDefault(const velmora::settings::PrefKey<T>& key, T fallback) {
  return {key.name, fallback};
}

// The common part of a screen's updater: the transition being built (a
// `state` and its `steps`) and the ways to finish it.
template <typename Transition>
class TransitionBuilder {
 protected:
  using Outcome = platform::Result<Transition>;

  explicit TransitionBuilder(Transition start) : next_(std::move(start)) {}

  auto& state() { return next_.state; }
  void emit(Step step) { next_.steps.push_back(std::move(step)); }
  Outcome done() { return std::move(next_); }
  template <typename T, typename V>
  Outcome write(const velmora::settings::PrefKey<T>& key, const V& value) {
    emit(writeStep(key, value));
    return done();
  }

 private:
  Transition next_;
};

}  // namespace velmora::ui::settings
