// `velmora ask`: one raw chat request with the engine's settings ("model",
// "modelTemperature", "allowNSFW", "selectedNSFWMode") and its own-key rule,
// printing the answer. When the own-key rule stops the request or no answer
// comes, it says why in one line and exits with 1.
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "app/gateway_watch.h"
#include "engine/generative_agent.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

// Registers the `ask` command and runs it: parsed options land in a shared block, which the action
// passes to a function that sends the prompt and waits on a future for the reply. The agent's HTTP
// requests go through a watch on the model gateway, and its record supplies the reason when the
// answer comes back empty. Every failure here prints one line and returns 1.
struct AskArguments {
  std::optional<std::string> model;
  // Empty means not given, so `--temperature 0` sends 0 and does not fall back to the preference.
  std::optional<double> temperature;
  std::string prompt;
};

int ask(AppContext& context, const AskArguments& arguments) {
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "ask: cannot start the built-in gateway: " << gateways.error().description << '\n';
    return 1;
  }
  const platform::Platform base = context.platform();
  GatewayWatch watch(base.http, gateways.value().model);
  // The watch takes the place of the base HTTP client; it is declared before the agent so that it
  // outlives it.
  const platform::Platform platform{base.clock, base.random, base.mainQueue, watch,
                                    base.prefs, base.paths,  base.log,       base.storeQueue};
  engine::GenerativeAgent agent(platform, gateways.value().model);
  std::promise<std::string> answer;
  std::future<std::string> answered = answer.get_future();
  const bool sent = agent.requestChat(arguments.prompt, arguments.model.value_or(agent.settings().model.get()),
                                      arguments.temperature.value_or(agent.settings().modelTemperature.get()),
                                      [&answer](std::string text) { answer.set_value(std::move(text)); });
  // Leaves before the wait below, which would block for as long as no callback fulfils the
  // promise.
  if (!sent) {
    context.err() << "no answer: \"useMyKey\" is on and \"myAPIKey\" is not a usable key\n";
    return 1;
  }
  // Blocks until the callback has run; it refers to the local promise, so returning sooner would
  // leave that reference dangling.
  const std::string text = answered.get();
  if (text.empty()) {
    context.err() << "no answer: " << noReplyReason(watch.record(), gateways.value().model) << '\n';
    return 1;
  }
  context.out() << printableText(text) << '\n';
  return 0;
}

}  // namespace

void addAskCommand(CommandSpec& root, AppContext& context) {
  // The options are bound to this block's fields, and the action's copy of the pointer keeps them
  // alive after this function returns.
  auto arguments = std::make_shared<AskArguments>();
  CommandSpec& command = root.subcommand("ask", "Send one prompt to the chat model and print the answer");
  command.option("--model", arguments->model, "Model name (default: the \"model\" preference)");
  command.option("--temperature", arguments->temperature,
                 "Sampling temperature (default: the \"modelTemperature\" preference)");
  command.argument("prompt", arguments->prompt, "The whole prompt, sent as one user message");
  command.action([&context, arguments] { return ask(context, *arguments); });
}

}  // namespace velmora::app
