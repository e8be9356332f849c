// `velmora backup FILE [--with-audio]` and `velmora restore FILE [--replace]`.
//   backup   writes one file holding the preference store (settings and
//            every character's conversation, memories, reflections and
//            milestones), the app links and the stored pictures; with
//            --with-audio the spoken replies too. A running app may keep
//            writing meanwhile. On a terminal a line shows the progress.
//   restore  checks the whole backup (manifest, every checksum) first, then
//            replaces the data folder with it in one step. A folder that
//            holds data is replaced only after a "y" on a terminal or with
//            --replace; without either the command refuses (exit 2) and
//            changes nothing. It refuses while another velmora (a server, a
//            chat) has the folder open (the folder's lock), and a backup of
//            a newer format.
// A backup that cannot be written or read exits with 1, its one-line reason
// on standard error.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "app/commands.h"
#include "keep/backup.h"
#include "keep/restore.h"
#include "platform/text.h"
#include "terminal/terminal_view.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must name the program's version"
#endif

namespace velmora::app {
namespace {

using terminal::printableText;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;
// Smaller backups finish before a progress line would be read.
constexpr std::uint64_t kProgressFrom = 4ull << 20;

struct BackupArguments {
  std::string file;
  bool withAudio = false;
};

struct RestoreArguments {
  std::string file;
  bool replace = false;
};

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

int backUp(AppContext& context, const BackupArguments& arguments) {
  const platform::Platform platform = context.platform();
  const bool showProgress = terminalOf(context).outputIsTerminal();
  int shownPercent = -1;
  keep::BackupOptions options{arguments.withAudio, VELMORA_VERSION, {}};
  if (showProgress) {
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      if (total < kProgressFrom) return;
      const int percent = static_cast<int>(done * 100 / total);
      if (percent == shownPercent) return;
      shownPercent = percent;
      context.out() << "\rBacking up: " << percent << "% of " << megabytes(total) << std::flush;
    };
  }
  auto summary = keep::writeBackup(platform.paths, platform.prefs, platform.clock, arguments.file, options);
  if (shownPercent >= 0) context.out() << '\n';
  if (!summary) {
    context.err() << "backup: " << summary.error().description << '\n';
    return kFailed;
  }
  const keep::BackupSummary& made = summary.value();
  context.out() << "Backed up " << made.characters.size() << (made.characters.size() == 1 ? " character" : " characters")
                << ", " << made.pictures << (made.pictures == 1 ? " picture" : " pictures");
  if (arguments.withAudio) context.out() << " and " << made.audio << " spoken replies";
  context.out() << " to " << printableText(arguments.file) << " (" << megabytes(made.bytes) << ").\n";
  return 0;
}

// True when the folder holds anything a restore would replace.
platform::Result<bool> holdsData(const platform::Platform& platform) {
  auto keys = platform.prefs.keys();
  if (!keys) return keys.error();
  if (!keys.value().empty()) return true;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform.paths.documents(), ec)) {
    const std::string name = entry.path().filename().string();
    if (keep::isPictureFile(name) || keep::isAudioFile(name)) return true;
  }
  return false;
}

std::string dayOf(std::int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

std::string namesOf(const std::vector<std::string>& characters) {
  std::string names;
  for (const std::string& name : characters) names += (names.empty() ? "" : ", ") + printableText(name);
  return names;
}

// For a test that kills a restore midway: VELMORA_RESTORE_PAUSE_AFTER=N
// holds the restore for a while after its Nth part.
keep::RestoreHooks hooksFrom(const gateway::Environment& environment) {
  const auto pauseAfter = gateway::nonEmptyVariable(environment, "VELMORA_RESTORE_PAUSE_AFTER");
  if (!pauseAfter) return {};
  const std::size_t parts = std::strtoul(pauseAfter->c_str(), nullptr, 10);
  return {[parts](std::size_t unpacked) {
    if (unpacked == parts) std::this_thread::sleep_for(std::chrono::seconds(30));
  }};
}

int restore(AppContext& context, const RestoreArguments& arguments) {
  const platform::Platform platform = context.platform();
  if (auto alone = context.holdFolderAlone(); !alone) {
    context.err() << "restore: " << alone.error().description << "; stop it (`velmora serve`, a chat) first\n";
    return kFailed;
  }
  std::ifstream in(arguments.file, std::ios::binary);
  auto manifest = in ? keep::readBackup(in)
                     : platform::Result<keep::BackupManifest>(platform::Error::own("cannot read " + arguments.file));
  if (!manifest) {
    context.err() << "restore: " << printableText(manifest.error().description) << '\n';
    return kFailed;
  }
  auto occupied = holdsData(platform);
  if (!occupied) {
    context.err() << "restore: " << occupied.error().description << '\n';
    return kFailed;
  }
  if (occupied.value() && !arguments.replace) {
    if (!terminalOf(context).inputIsTerminal()) {
      context.err() << "restore: " << printableText(platform.paths.dataDir().string())
                    << " holds data; add --replace to replace it (nothing was changed)\n";
      return kUsageError;
    }
    const std::string question = "Replace everything in " + printableText(platform.paths.dataDir().string()) +
                                 " (the characters, their conversations, memories and pictures) with the backup of " +
                                 dayOf(manifest.value().createdAt) + " (" + namesOf(manifest.value().characters) +
                                 ")?";
    if (!confirmedOnTerminal(context, question)) {
      context.out() << "Nothing was changed.\n";
      return kUsageError;
    }
  }
  auto restored = keep::restoreBackup(platform.paths.dataDir(), arguments.file, hooksFrom(context.environment()));
  if (!restored) {
    context.err() << "restore: " << printableText(restored.error().description) << '\n';
    return kFailed;
  }
  context.out() << "Restored the backup of " << dayOf(restored.value().createdAt) << ": "
                << restored.value().characters.size()
                << (restored.value().characters.size() == 1 ? " character (" : " characters (")
                << namesOf(restored.value().characters) << ").\n";
  return 0;
}

}  // namespace

void addBackupCommands(CommandSpec& root, AppContext& context) {
  auto backup = std::make_shared<BackupArguments>();
  CommandSpec& backupCommand =
      root.subcommand("backup", "Write one file holding your characters, conversations, memories, settings and pictures");
  backupCommand.argument("file", backup->file, "The backup file to write");
  backupCommand.flag("--with-audio", backup->withAudio, "Include the spoken replies' audio");
  backupCommand.action([&context, backup] { return backUp(context, *backup); });

  auto restoreArguments = std::make_shared<RestoreArguments>();
  CommandSpec& restoreCommand =
      root.subcommand("restore", "Replace the data folder with a backup (checked whole before anything changes)");
  restoreCommand.argument("file", restoreArguments->file, "The backup file to restore",
                          CommandSpec::Check::existingFile);
  restoreCommand.flag("--replace", restoreArguments->replace,
                      "Replace a data folder that holds data without asking (needed when not on a terminal)");
  restoreCommand.action([&context, restoreArguments] { return restore(context, *restoreArguments); });
}

}  // namespace velmora::app
