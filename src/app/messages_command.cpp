// `velmora messages [--limit N]`: the stored conversation with the current
// character, one chat line per message ("name: current text"), in stored
// order; with --limit only the last N. Exits with 1 when the stored
// conversation cannot be read or does not decode.
#include <memory>
#include <optional>
#include <ostream>

#include "app/commands.h"
#include "settings/preference_field.h"
#include "store/message_store.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

int printMessages(AppContext& context, std::optional<std::size_t> limit) {
  platform::Platform platform = context.platform();
  store::MessageStore messages(platform.prefs, platform.log, platform.clock);
  if (auto loaded = messages.load(); !loaded) {
    context.err() << "messages: the stored conversation with "
                  << printableText(settings::readPreference(platform.prefs, settings::keys::agentName))
                  << " cannot be read: " << printableText(loaded.error().description) << '\n';
    return 1;
  }
  const std::vector<store::Message> all = messages.messages();
  const std::string text = store::chatText(store::lastMessages(all, limit.value_or(all.size())), messages.speakers());
  if (!text.empty()) context.out() << printableText(text) << '\n';
  return 0;
}

}  // namespace

void addMessagesCommand(CommandSpec& root, AppContext& context) {
  auto limit = std::make_shared<std::optional<std::size_t>>();
  CommandSpec& command = root.subcommand("messages", "Print the stored conversation, one line per message");
  command.option("--limit", *limit, "Print only the last N messages");
  command.action([&context, limit] { return printMessages(context, *limit); });
}

}  // namespace velmora::app
