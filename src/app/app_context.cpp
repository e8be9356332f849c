#include "app/app_context.h"

#include <sys/stat.h>

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>

#include "gateway/embedded_gateway.h"
#include "keep/restore.h"
#include "platform/file_log.h"
#include "platform/folder_lock.h"
#include "platform/text.h"

namespace velmora::app {
namespace {

// The console: one line at a time on a stream.
class StreamLog final : public platform::Log {
 public:
  explicit StreamLog(std::ostream& stream) : stream_(stream) {}
  void line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    stream_ << text << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ostream& stream_;  // guarded by mutex_
};

std::unique_ptr<platform::Log> consoleLog(bool verbose, std::ostream& err, const platform::Paths& paths) {
  if (verbose) return std::make_unique<StreamLog>(err);
  // Rotated at 5 MB into console.log.1, so the two never hold much more
  // than 10 MB of a long conversation's prompts.
  return std::make_unique<platform::FileLog>(paths.dataDir() / "console.log");
}

// The main queue as the application sees it: forwards to the event loop
// until closed, then drops what is posted. Closing first lets the context
// shut down the HTTP client without its completions reaching a queue that
// might call it again.
class GatedQueue final : public platform::MainQueue {
 public:
  explicit GatedQueue(platform::MainQueue& inner) : inner_(inner) {}

  void post(Task task) override {
    std::lock_guard lock(mutex_);
    if (open_) inner_.post(std::move(task));
  }
  void postAfter(std::chrono::milliseconds delay, Task task) override {
    std::lock_guard lock(mutex_);
    if (open_) inner_.postAfter(delay, std::move(task));
  }
  bool isCurrent() const override { return inner_.isCurrent(); }

  // After this returns nothing more reaches the event loop.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  platform::MainQueue& inner_;
  std::mutex mutex_;
  bool open_ = true;  // guarded by mutex_
};

// One line on `err` when other users may read or enter `dir`.
void warnIfOpenToOthers(const std::filesystem::path& dir, std::ostream& err) {
  std::error_code error;
  const auto permissions = std::filesystem::status(dir, error).permissions();
  using std::filesystem::perms;
  if (error || (permissions & (perms::group_all | perms::others_all)) == perms::none) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(permissions & perms::all));
  err << "velmora: warning: the data directory " << dir.string() << " is open to other users (mode " << mode
      << "); it holds your conversation and API key: chmod 700 " << dir.string() << '\n';
}

}  // namespace

// Declared in construction order; destroyed in reverse after ~AppContext has
// closed the queue and released the HTTP client.
struct AppContext::Parts {
  Parts(platform::Paths dataPaths, std::unique_ptr<platform::PreferenceStore> store,
        std::unique_ptr<platform::Log> console)
      : paths(std::move(dataPaths)), prefs(std::move(store)), log(std::move(console)) {}

  platform::Paths paths;
  std::unique_ptr<platform::PreferenceStore> prefs;
  platform::SystemClock clock;
  std::unique_ptr<platform::RandomSource> random = platform::makeSystemRandom();
  std::unique_ptr<platform::Log> log;
  std::unique_ptr<gateway::EmbeddedGateway> gateway;  // started on demand
  platform::EventLoopQueue loop;
  GatedQueue queue{loop};
  platform::EventLoopQueue storeLoop;
  GatedQueue storeQueue{storeLoop};
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();
};

AppContext::AppContext(gateway::Environment environment, std::istream& in, std::ostream& out, std::ostream& err)
    : environment_(std::move(environment)), in_(in), out_(out), err_(err) {}

AppContext::~AppContext() {
  if (!parts_) return;
  parts_->queue.close();
  parts_->storeQueue.close();
  parts_->loop.waitUntilIdle();
  parts_->storeLoop.waitUntilIdle();
  parts_->http.reset();
}

platform::Status AppContext::open() {
  assert(!parts_);
  const std::filesystem::path dir = dataDir.empty() ? platform::Paths::defaultDataDir() : dataDir;
  std::error_code ignored;
  const bool created = !std::filesystem::exists(dir, ignored);
  // The data directory holds the user's own API key, the whole conversation
  // and every prompt (console.log): whatever this process creates there —
  // folders, the preference file, logs, spoken replies, recordings — is the
  // user's alone (0700 and 0600), whatever umask the shell set. Every file
  // the program writes lies in the data directory.
  ::umask(S_IRWXG | S_IRWXO);
  auto paths = platform::Paths::under(dir);
  if (!paths) return paths.error();
  // An existing folder keeps the permissions its owner chose, with a warning
  // when others may enter it.
  if (!created) warnIfOpenToOthers(dir, err_);
  if (auto held = holdFolder(dir); !held) return held;
  auto prefs = platform::openSqlitePreferenceStore(paths.value().preferences());
  if (!prefs) return prefs.error();
  auto log = consoleLog(verbose, err_, paths.value());
  parts_ = std::make_unique<Parts>(std::move(paths).value(), std::move(prefs).value(), std::move(log));
  return platform::okStatus();
}

// Held shared while the program runs. Alone on the folder, it first removes
// what a restore killed midway left beside it.
platform::Status AppContext::holdFolder(const std::filesystem::path& dir) {
  using Mode = platform::FolderLock::Mode;
  auto lock = platform::FolderLock::take(dir, Mode::exclusive);
  if (lock) {
    keep::removeRestoreLeftovers(dir);
    if (lock.value().convert(Mode::shared)) {
      folderLock_.emplace(std::move(lock).value());
      return platform::okStatus();
    }
  }
  auto shared = platform::FolderLock::take(dir, Mode::shared);
  if (shared) {
    folderLock_.emplace(std::move(shared).value());
    return platform::okStatus();
  }
  if (shared.error().code == platform::kFolderInUse && shared.error().domain == "lock") {
    return platform::Error::own("a restore is replacing it; try again once that is done");
  }
  // A folder where no lock file can be made (read-only) still opens.
  return platform::okStatus();
}

platform::Status AppContext::holdFolderAlone() {
  if (!folderLock_) return platform::Error::own("the data folder cannot be locked");
  return folderLock_->convert(platform::FolderLock::Mode::exclusive);
}

platform::Platform AppContext::platform() {
  assert(parts_);
  return {parts_->clock,  *parts_->random, parts_->queue, *parts_->http,
          *parts_->prefs, parts_->paths,   *parts_->log,  parts_->storeQueue};
}

platform::Result<GatewayURLs> AppContext::gatewayURLs() {
  assert(parts_);
  if (!modelGateway.empty() && !speechGateway.empty()) return GatewayURLs{modelGateway, speechGateway};
  if (!parts_->gateway) {
    auto started = gateway::EmbeddedGateway::start(environment_);
    if (!started) return started.error();
    parts_->gateway = std::move(started).value();
  }
  const bool offline = parts_->gateway->isOffline();
  return GatewayURLs{modelGateway.empty() ? parts_->gateway->modelUrl() : modelGateway,
                     speechGateway.empty() ? parts_->gateway->speechUrl() : speechGateway,
                     modelGateway.empty() && offline, speechGateway.empty(), offline};
}

bool confirmedOnTerminal(AppContext& context, std::string_view question) {
  context.out() << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(context.in(), answer)) return false;
  const std::string lower = platform::text::lowerCased(answer);
  return lower == "y" || lower == "yes";
}

terminal::Terminal terminalOf(AppContext& context) {
  const bool noColor = gateway::nonEmptyVariable(context.environment(), "NO_COLOR").has_value();
  return terminal::Terminal(context.in(), context.out(), noColor);
}

}  // namespace velmora::app
