// `velmora reflections`: how the character's picture of itself and of the
// user changed.
//   (no subcommand)  every reflection and undo, oldest first: its id, the
//                    minute, what it was, and a short word difference of
//                    the character's and the user's characteristics
//   undo ID          restores both characteristics to what they were before
//                    reflection ID (see engine/reflection_history.h for an
//                    older one undone after a newer one); the milestones
//                    keep their lines
// An id that names no reflection is an error with exit code 2 and changes
// nothing; a history that cannot be read exits with 1.
#include <charconv>
#include <memory>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "engine/agent_settings.h"
#include "engine/reflection_history.h"
#include "engine/text_lines.h"
#include "engine/word_difference.h"
#include "platform/text.h"
#include "services/embedding_data.h"
#include "terminal/terminal_view.h"

namespace velmora::app {
namespace {

using terminal::printableText;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

std::string changeOf(const std::string& before, const std::string& after) {
  return printableText(engine::shortDifference(engine::wordDifference(before, after)));
}

int listReflections(AppContext& context) {
  engine::AgentSettings settings(context.platform().prefs, context.platform().log);
  auto history = engine::loadReflections(context.platform().prefs, settings.reflectionsKey());
  if (!history) {
    context.err() << "reflections: " << history.error().description << '\n';
    return kFailed;
  }
  if (history.value().empty()) {
    context.out() << printableText(settings.agentName.get())
                  << " has not reflected yet: that comes once enough important memories have formed.\n";
    return 0;
  }
  for (const engine::ReflectionRecord& record : history.value()) {
    context.out() << record.id << "  " << platform::text::minuteStamp(services::fromReferenceSeconds(record.at))
                  << "  ";
    if (record.kind == engine::ReflectionRecord::Kind::undo) {
      context.out() << "undo of " << record.undoes.value_or(0);
    } else {
      context.out() << "reflection";
    }
    context.out() << "  character: " << changeOf(record.agentBefore, record.agentAfter)
                  << "  you: " << changeOf(record.userBefore, record.userAfter);
    if (!record.milestone.empty()) {
      context.out() << "  milestone: " << printableText(engine::trimWhitespace(record.milestone));
    }
    context.out() << '\n';
  }
  return 0;
}

int undoReflection(AppContext& context, const std::string& idText) {
  engine::AgentSettings settings(context.platform().prefs, context.platform().log);
  std::int64_t id = 0;
  const auto [end, problem] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
  const bool isNumber = problem == std::errc() && end == idText.data() + idText.size();
  auto undone = isNumber ? engine::undoReflection(context.platform().prefs, settings.reflectionsKey(), id,
                                                  services::referenceSeconds(context.platform().clock.now()))
                         : platform::Result<engine::UndoOutcome>(engine::UndoOutcome{
                               engine::UndoOutcome::Kind::noSuchReflection, {}});
  if (!undone) {
    context.err() << "reflections undo: " << undone.error().description << '\n';
    return kFailed;
  }
  switch (undone.value().kind) {
    case engine::UndoOutcome::Kind::noSuchReflection:
      context.err() << "reflections undo: no reflection has the id \"" << printableText(idText)
                    << "\"; `velmora reflections` lists them\n";
      return kUsageError;
    case engine::UndoOutcome::Kind::isAnUndo:
      context.err() << "reflections undo: " << id << " is an undo, not a reflection\n";
      return kUsageError;
    case engine::UndoOutcome::Kind::undone:
      break;
  }
  const engine::ReflectionRecord& record = undone.value().record;
  context.out() << "Undid reflection " << id << " (recorded as " << record.id << ").\n"
                << "character: " << changeOf(record.agentBefore, record.agentAfter) << '\n'
                << "you: " << changeOf(record.userBefore, record.userAfter) << '\n';
  return 0;
}

}  // namespace

void addReflectionsCommand(CommandSpec& root, AppContext& context) {
  CommandSpec& reflections =
      root.subcommand("reflections", "List how the character's picture of itself and of you changed");
  reflections.action([&context] { return listReflections(context); });

  auto id = std::make_shared<std::string>();
  CommandSpec& undo = reflections.subcommand("undo", "Restore the characteristics from before a reflection");
  undo.argument("id", *id, "The reflection's id, as `velmora reflections` shows it");
  undo.action([&context, id] { return undoReflection(context, *id); });
}

}  // namespace velmora::app
