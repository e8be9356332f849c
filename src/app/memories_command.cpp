// `velmora memories`: the current character's memories.
//   list [--limit N]       newest first: creation minute, importance, text
//   search TEXT [--top N]  embeds TEXT through the model gateway (own-key rule
//                          applied) and prints the best matches with their
//                          scores, as a reply turn would rank them
// With nothing stored yet both say so and exit with 0; they exit with 1 when
// the stored memories do not decode, the own key is not usable or the
// embedding fails.
#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "engine/generative_agent.h"
#include "engine/number_text.h"
#include "platform/text.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

constexpr int kFailed = 1;

struct ListArguments {
  std::optional<std::size_t> limit;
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
  auto memories = agent.memoryStream().archive().loadMemories(agent.settings().memoriesKey());
  if (!memories) return unreadable(context, "memories", agent);
  std::stable_sort(memories->begin(), memories->end(),
                   [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
  const std::size_t shown = std::min(arguments.limit.value_or(memories->size()), memories->size());
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& memory = (*memories)[i];
    context.out() << platform::text::minuteStamp(memory.createdAt) << "  " << engine::numberText(memory.importance)
                  << "  " << printableText(memory.context) << '\n';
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
  const services::OwnKeyDecision key = agent.settings().ownKeyForRequest();
  if (key.kind == services::OwnKeyDecision::Kind::Stop) {
    context.err() << "memories search: \"useMyKey\" is on and \"myAPIKey\" is not a usable key\n";
    return kFailed;
  }

  std::promise<services::EmbeddingResult> embedded;
  auto answer = embedded.get_future();
  agent.openAIEmbeddingAPI().requestEmbedding(
      arguments.text, key.apiKey(), 0.0f,
      [&embedded](services::EmbeddingResult result) { embedded.set_value(std::move(result)); });
  const services::EmbeddingResult query = answer.get();
  if (!query) {
    context.err() << "memories search: " << query.error().description << '\n';
    return kFailed;
  }

  const std::size_t top =
      arguments.top.value_or(static_cast<std::size_t>(agent.settings().memoryWindow().topMatchMemory));
  auto matches = agent.memoryStream().archive().rankMemories(query.value().vector, agent.settings().memoriesKey(), top);
  if (!matches) return unreadable(context, "memories search", agent);
  for (const auto& match : *matches) {
    context.out() << "score " << engine::numberText(match.score) << "  relevance "
                  << engine::numberText(match.relevance) << "  importance " << engine::numberText(match.importance)
                  << "  " << printableText(match.context) << '\n';
  }
  return 0;
}

}  // namespace

void addMemoriesCommand(CommandSpec& root, AppContext& context) {
  CommandSpec& memories = root.subcommand("memories", "List or search the character's memories");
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
}

}  // namespace velmora::app
