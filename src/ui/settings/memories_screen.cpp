/*
 * Serves the memories page: it lists, searches and forgets the current character's memories and
 * shows which ones a reply recalled. handle looks the intent up in a route table and runs it on
 * state_, going back to the earlier state if the route fails; snapshot then reads the archive and
 * renders the state as JSON. A search by meaning finishes later: its answer is posted to the main
 * queue, accepted only if its ticket is still the current one, and announced through changed_. The
 * store keys are asked from the agent's settings at each use, which is how results of a character
 * since left are noticed.
 */
#include "ui/settings/memories_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/recall_log.h"
#include "platform/text.h"
#include "services/embedding_data.h"
#include "ui/input/intent_args.h"

namespace velmora::ui::settings {
namespace {

namespace args = input::args;
using engine::MemoryArchive;
using nlohmann::json;

// Scores and importance as the screen shows them: two decimals.
std::string scoreText(float value) {
  // snprintf rounds to two decimals, so 0.876 gives "0.88", and cuts off a text too long for the
  // buffer instead of writing past it.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

// A missing score becomes null and not "0.00", which keeps "not scored" apart from a score of
// zero.
json optionalScore(const std::optional<float>& value) { return value ? json(scoreText(*value)) : json(nullptr); }

std::string dateText(double referenceSeconds) {
  return platform::text::minuteStamp(services::fromReferenceSeconds(referenceSeconds));
}

json entryJson(const MemoryArchive::Entry& entry) {
  return {{"id", entry.id},
          {"date", dateText(entry.createdAt)},
          {"text", entry.context},
          {"importance", scoreText(entry.importance)}};
}

// Builds on entryJson, so a field added there appears in the plain list, the matches and the
// memory waiting to be forgotten alike.
json matchJson(const MemoryArchive::Match& match) {
  json item = entryJson(match);
  item["recency"] = scoreText(match.recency);
  item["relevance"] = scoreText(match.relevance);
  item["score"] = scoreText(match.score);
  return item;
}

json recalledJson(const engine::RecalledMemory& memory) {
  return {{"id", memory.id},
          {"date", dateText(memory.createdAt)},
          {"text", memory.context},
          {"importance", scoreText(memory.importance)},
          {"newest", memory.newest},
          {"recency", optionalScore(memory.recency)},
          {"relevance", optionalScore(memory.relevance)},
          {"score", optionalScore(memory.score)}};
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// Ties an intent name to its action. An action reports refusal through its status and needn't undo
// its changes to state_, since handle does that.
struct MemoriesScreen::Route {
  std::string_view name;
  std::function<platform::Status(MemoriesScreen&, const json&)> run;
};

// The table is built on the first call and lives until the program ends, so the returned pointer
// stays valid. A new intent needs a row here, with a name starting with "memories." or handles()
// won't claim it.
const MemoriesScreen::Route* MemoriesScreen::findRoute(std::string_view intentName) {
  static const Route kRoutes[] = {
      {"memories.opened",
       [](MemoriesScreen& s, const json&) {
         // Everything starts afresh except the reply being explained, so a "why" chosen before the
         // page opened survives. Dropping the search also means that an answer still on its way is
         // ignored.
         MemoriesState fresh;
         fresh.whyReplyId = std::move(s.state_.whyReplyId);
         s.state_ = std::move(fresh);
         return platform::okStatus();
       }},
      {"memories.searchWords",
       [](MemoriesScreen& s, const json& a) -> platform::Status {
         auto text = args::text(a, "text");
         if (!text) return text.error();
         // Only notes the words; the filtering happens in snapshot. The list goes back to one
         // page, and results by meaning are closed.
         s.state_.words = std::move(text).value();
         s.state_.shown = kMemoriesPage;
         s.state_.meaning.reset();
         return platform::okStatus();
       }},
      {"memories.searchMeaning",
       [](MemoriesScreen& s, const json& a) -> platform::Status {
         auto text = args::text(a, "text");
         if (!text) return text.error();
         return s.searchByMeaning(std::move(text).value());
       }},
      {"memories.clearSearch",
       [](MemoriesScreen& s, const json&) {
         s.state_.words.clear();
         s.state_.shown = kMemoriesPage;
         s.state_.meaning.reset();
         return platform::okStatus();
       }},
      {"memories.more",
       [](MemoriesScreen& s, const json&) {
         // The list is read from its start each time, so a larger count extends what is shown
         // instead of moving to a second page.
         s.state_.shown += kMemoriesPage;
         return platform::okStatus();
       }},
      {"memories.requestForget",
       [](MemoriesScreen& s, const json& a) -> platform::Status {
         auto id = args::text(a, "id");
         if (!id) return id.error();
         return s.requestForget(id.value());
       }},
      {"memories.cancelForget",
       [](MemoriesScreen& s, const json&) {
         s.state_.forgetting.reset();
         return platform::okStatus();
       }},
      {"memories.confirmForget", [](MemoriesScreen& s, const json&) { return s.confirmForget(); }},
      {"memories.why",
       [](MemoriesScreen& s, const json& a) -> platform::Status {
         auto id = args::text(a, "replyId");
         if (!id) return id.error();
         return s.openWhy(id.value());
       }},
      {"memories.closeWhy",
       [](MemoriesScreen& s, const json&) {
         s.state_.whyReplyId.reset();
         return platform::okStatus();
       }},
  };
  for (const Route& route : kRoutes) {
    if (route.name == intentName) return &route;
  }
  return nullptr;
}

MemoriesScreen::MemoriesScreen(const platform::Platform& platform, engine::GenerativeAgent& agent)
    : platform_(platform), agent_(agent) {}

MemoriesScreen::~MemoriesScreen() = default;

bool MemoriesScreen::handles(std::string_view intentName) { return intentName.starts_with("memories."); }

void MemoriesScreen::observe(std::function<void()> changed) { changed_ = std::move(changed); }

platform::Status MemoriesScreen::handle(std::string_view intentName, const json& arguments) {
  const Route* route = findRoute(intentName);
  if (route == nullptr) return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
  // Copied before the notice is cleared, so a refused intent leaves even the old notice in place.
  // Only state_ is restored: changes made outside it, such as the ticket counter, stay.
  const MemoriesState before = state_;
  state_.notice.reset();
  // Arguments that aren't a JSON object are replaced by an empty one, so the routes can look
  // fields up by name.
  platform::Status handled = route->run(*this, arguments.is_object() ? arguments : json::object());
  if (!handled) {
    state_ = before;
    return args::refusedIntent(intentName, handled.error());
  }
  return handled;
}

// Each search takes a new ticket and replaces the previous one's results. The text also becomes
// the word filter, so the plain list narrows along with it.
platform::Status MemoriesScreen::searchByMeaning(std::string text) {
  if (platform::text::isBlank(text)) return platform::Error::own("say what to look for");
  const std::string key = agent_.settings().memoriesKey();
  const std::uint64_t ticket = ++lastTicket_;
  state_.words = text;
  state_.shown = kMemoriesPage;
  state_.meaning = MemoriesState::Meaning{text, key, ticket, true, std::nullopt, {}};
  // The answer may come on the store queue, or at once: either way it is
  // taken on the main queue after this intent's state.
  auto answered = [this, ticket, alive = std::weak_ptr<bool>(alive_)](
                      platform::Result<std::vector<MemoryArchive::Match>> found) {
    platform_.mainQueue.post([this, ticket, alive, found = std::move(found)]() mutable {
      // The alive check must come first, because the other conditions read members of the screen.
      // The ticket check drops late answers: if search 5 began while 4 was running, the answer to
      // 4 is ignored and 5 keeps searching.
      if (alive.expired() || !state_.meaning || state_.meaning->ticket != ticket) return;
      state_.meaning->searching = false;
      if (found) {
        state_.meaning->matches = std::move(found).value();
      } else {
        // A failure ends the search as well; the page then gets the error text with an empty list
        // of matches.
        state_.meaning->error = found.error().description;
      }
      if (changed_) changed_();
    });
  };
  agent_.memoryStream().findByMeaning(text, key, kMeaningMatches, std::move(answered));
  return platform::okStatus();
}

platform::Status MemoriesScreen::requestForget(const std::string& id) {
  // Empty words and the largest possible count ask for all entries, so a memory can be chosen even
  // if the current filter or page doesn't show it.
  const auto all = agent_.memoryStream().archive().memoryPage(agent_.settings().memoriesKey(), "", 0, SIZE_MAX);
  const std::vector<MemoryArchive::Entry> none;
  // Both choices are const objects of the same type, so this binds to one of them without copying
  // the list. It is also why `none` is a named variable: it has to live as long as the reference.
  const std::vector<MemoryArchive::Entry>& entries = all ? all->entries : none;
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const MemoryArchive::Entry& entry) { return entry.id == id; });
  if (found == entries.end()) return platform::Error::own("no memory has the id \"" + id + "\"");
  // Kept as a copy, since the page it was found in goes away on return. The confirmation can show
  // its text without another read.
  state_.forgetting = *found;
  return platform::okStatus();
}

// If the agent reports an error, the memory stays pending and the user can confirm again or
// cancel. A result of false is not an error: the question closes and a notice explains it.
platform::Status MemoriesScreen::confirmForget() {
  if (!state_.forgetting) return platform::Error::own("no memory is waiting to be forgotten");
  const std::string id = state_.forgetting->id;
  auto forgotten = agent_.forgetMemory(id);
  if (!forgotten) return forgotten.error();
  state_.forgetting.reset();
  if (!forgotten.value()) state_.notice = "This memory was already forgotten.";
  // The matches are copies held in the state, so the forgotten one has to be taken out by hand.
  // The plain list needs nothing, as snapshot reads it from the archive.
  if (state_.meaning) {
    std::erase_if(state_.meaning->matches, [&](const MemoryArchive::Match& match) { return match.id == id; });
  }
  return platform::okStatus();
}

// Only the id is kept. The recall is looked up again for each snapshot, so "why" becomes null if
// the record has since gone.
platform::Status MemoriesScreen::openWhy(const std::string& replyId) {
  if (replyId.empty() || !engine::findRecall(platform_.prefs, agent_.settings().recallsKey(), replyId)) {
    return platform::Error::own("no reply with the id \"" + replyId + "\" has recorded its memories");
  }
  state_.whyReplyId = replyId;
  return platform::okStatus();
}

// The cached ids are rebuilt when the key changes, as after a switch of character, or when the
// value's revision does. The returned reference points into the cache, so copy the list if it must
// outlast the next call.
const std::vector<std::string>& MemoriesScreen::explainableReplies() const {
  const std::string key = agent_.settings().recallsKey();
  // Read before the value on purpose: if a write falls between the two, the cache carries the
  // older revision and is rebuilt next time, instead of keeping old ids under the new one.
  const std::uint64_t revision = platform_.prefs.revision(key);
  if (!explainable_ || explainable_->key != key || explainable_->revision != revision) {
    std::vector<std::string> ids;
    auto stored = platform_.prefs.read(key);
    for (const engine::ReplyRecall& recall : engine::recallsFrom(stored ? stored.value() : std::nullopt)) {
      ids.push_back(recall.replyId);
    }
    explainable_ = ExplainableCache{key, revision, std::move(ids)};
  }
  return explainable_->replyIds;
}

// For example, with 120 memories, 35 of them matching "tea", and 20 shown, this gives total 120,
// matching 35, 20 items and hasMore true.
json MemoriesScreen::snapshot() const {
  const std::string key = agent_.settings().memoriesKey();
  MemoryArchive& archive = agent_.memoryStream().archive();
  // The revision, not the value: the document (vectors and all) is read
  // only when it changed, by the archive's cached copy.
  const bool stored = platform_.prefs.revision(key) != 0;
  const auto page = stored ? archive.memoryPage(key, state_.words, 0, state_.shown) : std::nullopt;
  // Without words the page's count is the total; only a narrowed list needs
  // the archive counted again.
  const auto everything =
      stored && !state_.words.empty() ? archive.memoryPage(key, "", 0, 0) : page;

  json items = json::array();
  if (page) {
    for (const MemoryArchive::Entry& entry : page->entries) items.push_back(entryJson(entry));
  }
  const std::size_t matching = page ? page->matching : 0;
  const bool hasMore = items.size() < matching;

  json meaning = nullptr;
  // Results found under another memories key belong to a different character, so they are left out
  // instead of being shown under the current name.
  if (state_.meaning && state_.meaning->memoriesKey == key) {
    json matches = json::array();
    for (const MemoryArchive::Match& match : state_.meaning->matches) matches.push_back(matchJson(match));
    meaning = {{"text", state_.meaning->text},
               {"searching", state_.meaning->searching},
               {"error", optionalText(state_.meaning->error)},
               {"matches", std::move(matches)}};
  }

  json why = nullptr;
  if (state_.whyReplyId) {
    if (auto recall = engine::findRecall(platform_.prefs, agent_.settings().recallsKey(), *state_.whyReplyId)) {
      json memories = json::array();
      for (const engine::RecalledMemory& memory : recall->memories) memories.push_back(recalledJson(memory));
      why = {{"replyId", recall->replyId}, {"date", dateText(recall->at)}, {"memories", std::move(memories)}};
    }
  }

  // "unreadable" separates two cases that both give an empty list: nothing stored yet, and a
  // stored document for which the archive returned no page.
  return {{"agentName", agent_.settings().agentName.get()},
          {"total", everything ? everything->matching : 0},
          {"unreadable", stored && !everything},
          {"words", state_.words},
          {"matching", matching},
          {"items", std::move(items)},
          {"hasMore", hasMore},
          {"meaning", std::move(meaning)},
          {"forget", state_.forgetting ? entryJson(*state_.forgetting) : json(nullptr)},
          {"notice", optionalText(state_.notice)},
          {"why", std::move(why)},
          {"explainable", explainableReplies()}};
}

}  // namespace velmora::ui::settings
