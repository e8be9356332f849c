// MemoriesScreen: the current character's memories as the page shows them,
// reached from Character Settings, and "Why it remembered", the memories a
// reply's prompt carried, opened from that reply's bubble.
//
// The list is every memory newest first, fifty more at a time
// ("memories.more"), optionally narrowed to those holding every typed word;
// a search by meaning ranks the memories against the text as a reply turn
// would (the engine's embedding search), with each match's scores. Forgetting
// asks first ("memories.requestForget", then "memories.confirmForget" or
// "memories.cancelForget"); a memory forgotten meanwhile by another page or
// the terminal is said to be gone, and nothing else changes. The running
// importance sum is left as it is.
//
// Intents are named "memories.<intent>" (web/protocol.schema.json lists them);
// one that is malformed or names a memory or reply that does not exist is
// refused and changes nothing. `snapshot()` is the JSON the page renders; it
// reads the stored memories and recalls at each call, so a memory stored or
// forgotten elsewhere shows at the next state.
//
// Threads: main queue only. The meaning search's answer arrives on the store
// queue and is posted to the main queue; `observe`'s callback then says the
// snapshot changed. The platform and agent must outlive the screen; tasks it
// posted do nothing once it is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/generative_agent.h"
#include "engine/memory_archive.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace velmora::ui::settings {

// Memories per page of the list, and the most matches a search by meaning
// shows.
inline constexpr std::size_t kMemoriesPage = 50;
inline constexpr std::size_t kMeaningMatches = 20;

struct MemoriesState {
  std::string words;                 // the search field; every word must be in a memory shown
  std::size_t shown = kMemoriesPage;  // how many of the list are shown
  struct Meaning {
    std::string text;
    std::string memoriesKey;  // whose memories were searched
    std::uint64_t ticket = 0;  // the search's number; a later search supersedes it
    bool searching = true;
    std::optional<std::string> error;
    std::vector<engine::MemoryArchive::Match> matches;
  };
  std::optional<Meaning> meaning;
  // The memory waiting for "Forget" or "Cancel".
  std::optional<engine::MemoryArchive::Entry> forgetting;
  // A line shown once, until the next intent.
  std::optional<std::string> notice;
  // The reply whose "Why it remembered" sheet is open.
  std::optional<std::string> whyReplyId;
};

class MemoriesScreen {
 public:
  MemoriesScreen(const platform::Platform& platform, engine::GenerativeAgent& agent);
  ~MemoriesScreen();
  MemoriesScreen(const MemoriesScreen&) = delete;
  MemoriesScreen& operator=(const MemoriesScreen&) = delete;

  static bool handles(std::string_view intentName);  // "memories."
  platform::Status handle(std::string_view intentName, const nlohmann::json& args);
  nlohmann::json snapshot() const;
  void observe(std::function<void()> changed);

  const MemoriesState& state() const { return state_; }

 private:
  struct Route;
  static const Route* findRoute(std::string_view intentName);
  platform::Status searchByMeaning(std::string text);
  platform::Status requestForget(const std::string& id);
  platform::Status confirmForget();
  platform::Status openWhy(const std::string& replyId);
  // The ids of the replies whose recall is stored (at most the last 50),
  // read again only when the stored recalls changed.
  const std::vector<std::string>& explainableReplies() const;

  platform::Platform platform_;
  engine::GenerativeAgent& agent_;
  MemoriesState state_;
  std::uint64_t lastTicket_ = 0;
  std::function<void()> changed_;
  struct ExplainableCache {
    std::string key;
    std::uint64_t revision = 0;
    std::vector<std::string> replyIds;
  };
  mutable std::optional<ExplainableCache> explainable_;
  // Posted tasks hold it weakly: gone with the screen, they do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::ui::settings
