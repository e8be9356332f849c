// `velmora memories`: the current character's memories.
//   list [--limit N]       newest first: creation minute, importance, text
//   search TEXT [--top N]  embeds TEXT through the model gateway (own-key rule
//                          applied) and prints the best matches with their
//                          scores, as a reply turn would rank them
// Exits with 1 when nothing is stored, the stored memories do not decode, the
// own key is not usable or the embedding fails.
#include <CLI/CLI.hpp>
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

namespace velmora::app {
namespace {

struct ListArguments {
  std::optional<std::size_t> limit;
};

struct SearchArguments {
  std::string text;
  std::optional<std::size_t> top;
};

int listMemories(AppContext& context, const ListArguments& arguments) {
  // Listing reads only the store, so the agent needs no gateway address.
  engine::GenerativeAgent agent(context.platform(), "");
  auto memories = agent.memoryStream.archive().loadMemories(agent.memoriesKey());
  if (!memories) {
    context.err() << "memories: nothing readable is stored under " << agent.memoriesKey() << '\n';
    return 1;
  }
  std::stable_sort(memories->begin(), memories->end(),
                   [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
  const std::size_t shown = std::min(arguments.limit.value_or(memories->size()), memories->size());
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& memory = (*memories)[i];
    context.out() << platform::text::minuteStamp(memory.createdAt) << "  " << engine::numberText(memory.importance)
                  << "  " << memory.context << '\n';
  }
  return 0;
}

int searchMemories(AppContext& context, const SearchArguments& arguments) {
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "memories search: cannot reach a gateway: " << gateways.error().description << '\n';
    return 1;
  }
  engine::GenerativeAgent agent(context.platform(), gateways.value().model);
  const services::OwnKeyDecision key = agent.ownKeyForRequest();
  if (key.kind == services::OwnKeyDecision::Kind::Stop) {
    context.err() << "memories search: \"useMyKey\" is on and \"myAPIKey\" is not a usable key\n";
    return 1;
  }

  std::promise<services::EmbeddingResult> embedded;
  auto answer = embedded.get_future();
  agent.openAIEmbeddingAPI.requestEmbedding(
      arguments.text, key.apiKey(), 0.0f,
      [&embedded](services::EmbeddingResult result) { embedded.set_value(std::move(result)); });
  const services::EmbeddingResult query = answer.get();
  if (!query) {
    context.err() << "memories search: " << query.error().description << '\n';
    return 1;
  }

  const std::size_t top = arguments.top.value_or(static_cast<std::size_t>(agent.memoryWindow().topMatchMemory));
  auto matches = agent.memoryStream.archive().rankMemories(query.value().vector, agent.memoriesKey(), top);
  if (!matches) {
    context.err() << "memories search: nothing readable is stored under " << agent.memoriesKey() << '\n';
    return 1;
  }
  for (const auto& match : *matches) {
    context.out() << "score " << engine::numberText(match.score) << "  relevance "
                  << engine::numberText(match.relevance) << "  importance " << engine::numberText(match.importance)
                  << "  " << match.context << '\n';
  }
  return 0;
}

}  // namespace

void addMemoriesCommand(CLI::App& cli, AppContext& context) {
  CLI::App* command = cli.add_subcommand("memories", "List or search the character's memories");
  command->require_subcommand(1);

  auto list = std::make_shared<ListArguments>();
  CLI::App* listCommand = command->add_subcommand("list", "Print the memories, newest first");
  listCommand->add_option("--limit", list->limit, "Print at most this many");
  listCommand->callback([&context, list] { context.select([&context, list] { return listMemories(context, *list); }); });

  auto search = std::make_shared<SearchArguments>();
  CLI::App* searchCommand = command->add_subcommand("search", "Print the memories that best match a text");
  searchCommand->add_option("text", search->text, "The text to match")->required();
  searchCommand->add_option("--top", search->top, "How many matches (default: what a reply turn uses)");
  searchCommand->callback(
      [&context, search] { context.select([&context, search] { return searchMemories(context, *search); }); });
}

}  // namespace velmora::app
