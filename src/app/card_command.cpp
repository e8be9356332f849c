// `velmora card import FILE [--gender female|male]` and `velmora card export
// FILE [--with-memories]`.
//   import  makes a character card (a PNG card, the card JSON alone, or a
//           CHARX zip; version 2 or 3) a new character of your own: its
//           gender from the card's tags, else from --gender, else asked on a
//           terminal (without a terminal and --gender it refuses, exit 2);
//           traits and setting through the free-text limit, saying what was
//           cut; its picture stored anew. `velmora use NAME` then talks
//           with it.
//   export  writes the current character as a PNG card other apps open,
//           carrying its characteristics, milestones and reflections, and
//           with --with-memories its memories and conversation too.
// A malformed or oversized card, or a name already in use, exits with 1 and
// changes nothing; its one-line reason goes to standard error.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "keep/character_card.h"
#include "platform/durable_files.h"
#include "platform/text.h"
#include "terminal/terminal_view.h"
#include "ui/input/text_limit.h"

namespace velmora::app {
namespace {

using terminal::printableText;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

struct ImportArguments {
  std::string file;
  std::optional<std::string> gender;
};

struct ExportArguments {
  std::string file;
  bool withMemories = false;
};

platform::Result<std::string> cardFileBytes(const std::string& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return platform::Error::own("cannot read " + file + ": " + ec.message());
  if (size > keep::kMaxCardFileBytes) return platform::Error::own("not a card: the file is too large for a card");
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return platform::Error::own("cannot read " + file);
  return bytes;
}

// The gender the user gives on the terminal; empty when not given.
std::string askedGender(AppContext& context, const std::string& name) {
  context.out() << "Is " << printableText(name) << " female or male? [female/male] " << std::flush;
  std::string answer;
  if (!std::getline(context.in(), answer)) return {};
  answer = platform::text::lowerCased(answer);
  if (answer == "f") return "female";
  if (answer == "m") return "male";
  return answer == "female" || answer == "male" ? answer : std::string();
}

int importCardFile(AppContext& context, const ImportArguments& arguments) {
  if (arguments.gender && *arguments.gender != "female" && *arguments.gender != "male") {
    context.err() << "card import: --gender is female or male, not \"" << printableText(*arguments.gender) << "\"\n";
    return kUsageError;
  }
  auto bytes = cardFileBytes(arguments.file);
  auto card = bytes ? keep::readCard(bytes.value()) : platform::Result<keep::Card>(bytes.error());
  if (!card) {
    context.err() << "card import: " << printableText(card.error().description) << '\n';
    return kFailed;
  }
  const platform::Platform platform = context.platform();
  ui::chat::AvatarImages images(platform.paths, {});
  std::string gender = arguments.gender.value_or("");
  if (gender.empty() && !keep::genderFromTags(card.value().tags) &&
      !(card.value().own.is_object() && card.value().own.contains("character"))) {
    if (!terminalOf(context).inputIsTerminal()) {
      context.err() << "card import: the card does not say whether " << printableText(card.value().name)
                    << " is female or male; add --gender female or --gender male\n";
      return kUsageError;
    }
    gender = askedGender(context, card.value().name);
  }
  auto imported = keep::importCard(platform.prefs, images, card.value(), gender);
  if (!imported) {
    context.err() << "card import: " << printableText(imported.error().description) << '\n';
    return imported.error().code == keep::kCardNeedsGender ? kUsageError : kFailed;
  }
  if (card.value().newerVersion) {
    context.out() << "The card is of a newer version than this app knows; what it knows was read.\n";
  }
  for (const std::string& field : imported.value().cut) {
    context.out() << ui::input::kWordLimitAlertTitle << ": the " << field << " were cut to fit ("
                  << (field == "traits" ? ui::input::kTraitsLimitMessage : ui::input::kSettingLimitMessage)
                  << ").\n";
  }
  const std::string name = printableText(imported.value().name);
  context.out() << "Imported " << name << " (" << imported.value().gender << ")"
                << (imported.value().withOwnData ? " with everything the card carried" : "")
                << ". `velmora use " << name << "` talks with " << name << ".\n";
  return 0;
}

int exportCardFile(AppContext& context, const ExportArguments& arguments) {
  const platform::Platform platform = context.platform();
  ui::chat::AvatarImages images(platform.paths, {});
  auto png = keep::exportCard(platform.prefs, images, arguments.withMemories);
  if (!png) {
    context.err() << "card export: " << png.error().description << '\n';
    return kFailed;
  }
  const std::filesystem::path file = arguments.file;
  const std::filesystem::path partial = file.parent_path() / ("." + file.filename().string() + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(png.value().data(), static_cast<std::streamsize>(png.value().size()));
    if (!out.flush()) {
      context.err() << "card export: cannot write " << printableText(arguments.file) << '\n';
      return kFailed;
    }
  }
  std::error_code ec;
  if (!platform::syncFile(partial) || (std::filesystem::rename(partial, file, ec), ec)) {
    std::filesystem::remove(partial, ec);
    context.err() << "card export: cannot write " << printableText(arguments.file) << '\n';
    return kFailed;
  }
  context.out() << "Exported " << printableText(platform.prefs.textValue("agentName", "Velmora")) << " to "
                << printableText(arguments.file) << (arguments.withMemories ? " with memories and conversation" : "")
                << ".\n";
  return 0;
}

}  // namespace

void addCardCommands(CommandSpec& root, AppContext& context) {
  CommandSpec& card = root.subcommand("card", "Bring a character card in, or take the current character out as one");
  card.requireSubcommand();

  auto importing = std::make_shared<ImportArguments>();
  CommandSpec& importCommand = card.subcommand("import", "Make a character card (PNG, JSON or CHARX) a new character");
  importCommand.argument("file", importing->file, "The card file", CommandSpec::Check::existingFile);
  importCommand.option("--gender", importing->gender,
                       "female or male, when the card's tags do not say (needed when not on a terminal)");
  importCommand.action([&context, importing] { return importCardFile(context, *importing); });

  auto exporting = std::make_shared<ExportArguments>();
  CommandSpec& exportCommand = card.subcommand("export", "Write the current character as a PNG card");
  exportCommand.argument("file", exporting->file, "The PNG file to write");
  exportCommand.flag("--with-memories", exporting->withMemories, "Include its memories and your conversation");
  exportCommand.action([&context, exporting] { return exportCardFile(context, *exporting); });
}

}  // namespace velmora::app
