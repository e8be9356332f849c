// `velmora memories`: the current character's memories.
//   list [--limit N]       newest first: id, creation minute, importance, text
//   search TEXT [--top N]  embeds TEXT through the model gateway (own-key rule
//                          applied) and prints the best matches with their
//                          scores, as a reply turn would rank them
//   forget ID [--yes]      removes the memory with that id (as `list` shows
//                          it); asks first on a terminal (any answer but
//                          yes keeps it), and without one needs --yes
//                          (refusing with 2 otherwise)
//   why                    the memories the newest reply's prompt carried:
//                          the newest ones taken by date, then the search's
//                          matches with their recency, relevance, importance
//                          and score
// With nothing stored yet list and search say so and exit with 0; they exit
// with 1 when the stored memories do not decode, the own key is not usable or
// the embedding fails. An id no memory has is an error with exit code 2.
#include <algorithm>
#include <cstdint>
#include <future>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "engine/generative_agent.h"
#include "engine/number_text.h"
#include "engine/recall_log.h"
#include "platform/text.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

struct ListArguments {
  std::optional<std::size_t> limit;
};

struct ForgetArguments {
  std::string id;
  bool yes = false;
};

struct SearchArguments {
  std::string text;
  std::optional<std::size_t> top;
};

// True when the character has memories to read; says so when there are
// none yet.
bool hasMemories(AppContext& context, const engine::GenerativeAgent& agent) {
  if (context.platform().prefs.value(agent.settings().memoriesKey())) return true;
  context.out() << "No memories with " << printableText(agent.settings().agentName.get())
                << " yet: they form as you talk (a summary every eight or so replies).\n";
  return false;
}

int unreadable(AppContext& context, std::string_view command, const engine::GenerativeAgent& agent) {
  context.err() << command << ": the stored memories of " << printableText(agent.settings().agentName.get())
                << " cannot be read\n";
  return kFailed;
}

int listMemories(AppContext& context, const ListArguments& arguments) {
  // Listing reads only the store, so the agent needs no gateway address.
  engine::GenerativeAgent agent(context.platform(), "");
  if (!hasMemories(context, agent)) return 0;
  const auto page = agent.memoryStream().archive().memoryPage(agent.settings().memoriesKey(), "", 0,
                                                              arguments.limit.value_or(SIZE_MAX));
  if (!page) return unreadable(context, "memories", agent);
  for (const auto& memory : page->entries) {
    context.out() << memory.id << "  " << platform::text::minuteStamp(services::fromReferenceSeconds(memory.createdAt))
                  << "  " << engine::numberText(memory.importance) << "  " << printableText(memory.context) << '\n';
  }
  return 0;
}

int searchMemories(AppContext& context, const SearchArguments& arguments) {
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "memories search: cannot start the built-in gateway: " << gateways.error().description << '\n';
    return kFailed;
  }
  engine::GenerativeAgent agent(context.platform(), gateways.value().model);
  if (!hasMemories(context, agent)) return 0;
  const std::size_t top =
      arguments.top.value_or(static_cast<std::size_t>(agent.settings().memoryWindow().topMatchMemory));
  std::promise<platform::Result<std::vector<engine::MemoryArchive::Match>>> found;
  auto answer = found.get_future();
  agent.memoryStream().findByMeaning(arguments.text, agent.settings().memoriesKey(), top,
                                     [&found](auto matches) { found.set_value(std::move(matches)); });
  const auto matches = answer.get();
  if (!matches) {
    context.err() << "memories search: " << printableText(matches.error().description) << '\n';
    return kFailed;
  }
  for (const auto& match : matches.value()) {
    context.out() << "score " << engine::numberText(match.score) << "  relevance "
                  << engine::numberText(match.relevance) << "  importance " << engine::numberText(match.importance)
                  << "  " << printableText(match.context) << '\n';
  }
  return 0;
}

// Asks on the terminal; true on "y" or "yes" in any letter case.
bool confirmedOnTerminal(AppContext& context, std::string_view question) {
  context.out() << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(context.in(), answer)) return false;
  const std::string lower = platform::text::lowerCased(answer);
  return lower == "y" || lower == "yes";
}

int forgetMemory(AppContext& context, const ForgetArguments& arguments) {
  engine::GenerativeAgent agent(context.platform(), "");
  engine::MemoryArchive& archive = agent.memoryStream().archive();
  const std::string key = agent.settings().memoriesKey();
  // Nothing stored, or nothing readable: no memory has the id.
  auto shown = archive.memoryPage(key, "", 0, SIZE_MAX).value_or(engine::MemoryArchive::Page{});
  const auto entry = std::find_if(shown.entries.begin(), shown.entries.end(),
                                  [&](const auto& e) { return e.id == arguments.id; });
  if (entry == shown.entries.end()) {
    context.err() << "memories forget: no memory has the id \"" << printableText(arguments.id)
                  << "\"; `velmora memories list` shows them\n";
    return kUsageError;
  }
  if (!arguments.yes) {
    if (!terminalOf(context).inputIsTerminal()) {
      context.err() << "memories forget: not asked on a terminal; add --yes to confirm\n";
      return kUsageError;
    }
    if (!confirmedOnTerminal(context, "Forget \"" + printableText(entry->context) + "\"?")) {
      context.out() << "Kept.\n";
      return 0;
    }
  }
  auto forgotten = agent.forgetMemory(arguments.id);
  if (!forgotten) {
    context.err() << "memories forget: " << forgotten.error().description << '\n';
    return kFailed;
  }
  if (!forgotten.value()) {
    context.err() << "memories forget: the memory \"" << printableText(arguments.id) << "\" was already gone\n";
    return kUsageError;
  }
  context.out() << "Forgotten.\n";
  return 0;
}

int whyRemembered(AppContext& context) {
  engine::GenerativeAgent agent(context.platform(), "");
  const std::optional<engine::ReplyRecall> recall =
      engine::findRecall(context.platform().prefs, agent.settings().recallsKey());
  if (!recall) {
    context.out() << "No reply of " << printableText(agent.settings().agentName.get())
                  << " has recorded its memories yet.\n";
    return 0;
  }
  context.out() << "The reply of " << platform::text::minuteStamp(services::fromReferenceSeconds(recall->at))
                << " remembered:\n";
  if (recall->memories.empty()) context.out() << "  nothing (no memories yet)\n";
  for (const engine::RecalledMemory& memory : recall->memories) {
    context.out() << memory.id << "  ";
    if (memory.newest) {
      context.out() << "newest by date  importance " << engine::numberText(memory.importance);
    } else {
      context.out() << "score " << engine::numberText(memory.score.value_or(0)) << " = recency "
                    << engine::numberText(memory.recency.value_or(0)) << " + relevance "
                    << engine::numberText(memory.relevance.value_or(0)) << " + importance "
                    << engine::numberText(memory.importance);
    }
    context.out() << "  " << printableText(memory.context) << '\n';
  }
  return 0;
}

}  // namespace

void addMemoriesCommand(CommandSpec& root, AppContext& context) {
  CommandSpec& memories =
      root.subcommand("memories", "List, search or forget the character's memories; why a reply remembered them");
  memories.requireSubcommand();

  auto list = std::make_shared<ListArguments>();
  CommandSpec& listCommand = memories.subcommand("list", "Print the memories, newest first");
  listCommand.option("--limit", list->limit, "Print at most this many");
  listCommand.action([&context, list] { return listMemories(context, *list); });

  auto search = std::make_shared<SearchArguments>();
  CommandSpec& searchCommand = memories.subcommand("search", "Print the memories that best match a text");
  searchCommand.argument("text", search->text, "The text to match");
  searchCommand.option("--top", search->top, "How many matches (default: what a reply turn uses)");
  searchCommand.action([&context, search] { return searchMemories(context, *search); });

  auto forget = std::make_shared<ForgetArguments>();
  CommandSpec& forgetCommand = memories.subcommand("forget", "Remove one memory for good");
  forgetCommand.argument("id", forget->id, "The memory's id, as `velmora memories list` shows it");
  forgetCommand.flag("--yes", forget->yes, "Do not ask (needed when not on a terminal)");
  forgetCommand.action([&context, forget] { return forgetMemory(context, *forget); });

  memories.subcommand("why", "Print the memories the newest reply's prompt carried, with their scores")
      .action([&context] { return whyRemembered(context); });
}

}  // namespace velmora::app
