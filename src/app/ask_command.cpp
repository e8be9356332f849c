// `velmora ask`: one raw chat request with the engine's settings ("model",
// "modelTemperature", "allowNSFW", "selectedNSFWMode") and its own-key rule,
// printing the answer. Prints nothing, and exits with 1, when the own-key
// rule stops the request or the answer is empty.
#include <CLI/CLI.hpp>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "engine/generative_agent.h"

namespace velmora::app {
namespace {

struct AskArguments {
  std::optional<std::string> model;
  std::optional<double> temperature;
  std::string prompt;
};

int ask(AppContext& context, const AskArguments& arguments) {
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "ask: cannot reach a gateway: " << gateways.error().description << '\n';
    return 1;
  }
  engine::GenerativeAgent agent(context.platform(), gateways.value().model);
  std::promise<std::string> answer;
  std::future<std::string> answered = answer.get_future();
  const bool sent = agent.requestChat(arguments.prompt, arguments.model.value_or(agent.model.get()),
                                      arguments.temperature.value_or(agent.modelTemperature.get()),
                                      [&answer](std::string text) { answer.set_value(std::move(text)); });
  if (!sent) return 1;
  std::string text = answered.get();
  if (text.empty()) return 1;
  context.out() << text << '\n';
  return 0;
}

}  // namespace

void addAskCommand(CLI::App& cli, AppContext& context) {
  auto arguments = std::make_shared<AskArguments>();
  CLI::App* command = cli.add_subcommand("ask", "Send one prompt to the chat model and print the answer");
  command->add_option("--model", arguments->model, "Model name (default: the \"model\" preference)");
  command->add_option("--temperature", arguments->temperature,
                      "Sampling temperature (default: the \"modelTemperature\" preference)");
  command->add_option("prompt", arguments->prompt, "The whole prompt, sent as one user message")->required();
  command->callback([&context, arguments] { context.select([&context, arguments] { return ask(context, *arguments); }); });
}

}  // namespace velmora::app
