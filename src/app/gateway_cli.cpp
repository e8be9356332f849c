#include "app/gateway_cli.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "gateway/gateway_server.h"
#include "platform/file_log.h"
#include "platform/heap_pages.h"
#include "platform/log.h"

namespace velmora::app {

namespace {

// More event loops than this only add threads that wait.
constexpr std::size_t kMaxThreads = 64;

// The cores this process may run on: its affinity mask, which taskset, a
// container's cpuset or a service manager may set below the machine's count.
std::size_t coresThisProcessMayUse() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

struct GatewayFlags {
  std::string host = "127.0.0.1";
  std::uint16_t modelPort = 8080;
  std::uint16_t speechPort = 8081;
  std::string configFile;
  // Empty: standard error (a service manager's journal rotates it).
  std::string logFile;
  bool offline = false;
  std::size_t maxConnections = 10000;
  // One event loop per core it may use: a request stays on one thread either
  // way, and a second loop takes the accepts and transfers one loop cannot
  // keep up with.
  std::size_t threads = coresThisProcessMayUse();
};

// Each client connection may hold one upstream connection besides its own,
// and the process needs a few descriptors more.
constexpr rlim_t kDescriptorsPerConnection = 2;
constexpr rlim_t kSpareDescriptors = 64;

// Raises the soft limit of open files to the hard one and returns how many
// connections per listener fit in it (at most `wanted`).
std::size_t connectionsTheDescriptorsAllow(std::size_t wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t usable = files.rlim_cur > kSpareDescriptors ? files.rlim_cur - kSpareDescriptors : 1;
  return std::min<std::size_t>(wanted, std::max<rlim_t>(1, usable / (2 * kDescriptorsPerConnection)));
}

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// after it, so that only waitForStopSignal() receives them.
sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

int waitForStopSignal(const sigset_t& signals) {
  int received = 0;
  sigwait(&signals, &received);
  return received;
}

// Each loop thread's malloc heap grows by what it lacks at the moment, one
// mprotect per growth. Under a burst of thousands of new connections that
// was thousands of calls, each holding the address-space lock that the
// other loop's page faults wait for. Growing 16 MB at a time (address space
// only: pages cost memory once touched) took about a fifth off the CPU the
// gateway spends on such a burst. It also leaves malloc's threshold for
// mapping a block of its own at its 128 KB default instead of raising it
// after a large block is freed.
void growHeapsInLargeSteps() { mallopt(M_TOP_PAD, 16 << 20); }

platform::Result<gateway::GatewayConfig> loadConfig(const GatewayFlags& flags, const gateway::Environment& environment) {
  if (flags.configFile.empty()) return gateway::loadGatewayConfig(environment);
  return gateway::loadGatewayConfigFile(environment, flags.configFile);
}

// Standard error, or the file, checked before anything is served so that a
// path that cannot be written is reported rather than every line lost.
platform::Result<std::unique_ptr<platform::Log>> openLog(const std::string& file) {
  if (file.empty()) return platform::makeStderrLog();
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return platform::Error::own("cannot write the log file " + file + ": " + std::strerror(errno));
  ::close(fd);
  return std::unique_ptr<platform::Log>(std::make_unique<platform::FileLog>(file));
}

}  // namespace

int runGateway(int argc, char** argv) {
  CommandSpec cli("velmora-gateway", "velmora-gateway: the model and speech gateway of Velmora");
  GatewayFlags flags;
  cli.option("--host", flags.host, "Address both listeners bind");
  cli.option("--model-port", flags.modelPort, "Port of the model endpoint (0: a free port)");
  cli.option("--speech-port", flags.speechPort, "Port of the speech endpoint (0: a free port)");
  cli.option("--config", flags.configFile, "JSON file with per-service upstreams and keys",
             CommandSpec::Check::existingFile);
  cli.flag("--offline", flags.offline, "Serve every service from the built-in offline providers");
  cli.option("--log-file", flags.logFile,
             "Write the access lines and diagnostics to FILE instead of standard error, kept under 5 MB (the "
             "lines before in FILE.1)");
  cli.option("--max-connections", flags.maxConnections,
             "Connections each endpoint holds open at once; more wait until one closes", CommandSpec::Check::positive);
  cli.option("--threads", flags.threads,
             "Event loops serving both endpoints and their upstream calls (default: one per core it may use)",
             CommandSpec::Check::positive);
  if (const auto answered = parseCommandLine(cli, argc, argv, std::cout, std::cerr).exitCode) return *answered;

  auto opened = openLog(flags.logFile);
  if (!opened.ok()) {
    std::cerr << "Error: " << opened.error().description << "\n";
    return 1;
  }
  const std::unique_ptr<platform::Log> log = std::move(opened).value();
  const gateway::Environment environment = gateway::processEnvironment();
  auto config = loadConfig(flags, environment);
  if (!config.ok()) {
    log->line("Error: " + config.error().description);
    return 1;
  }

  const sigset_t stopSignals = blockStopSignals();
  growHeapsInLargeSteps();
  gateway::GatewayServerOptions options;
  options.host = flags.host;
  options.modelPort = flags.modelPort;
  options.speechPort = flags.speechPort;
  options.offline = flags.offline;
  options.threads = static_cast<int>(std::min<std::size_t>(flags.threads, kMaxThreads));
  // A burst of thousands of new connections touches tens of megabytes of
  // fresh heap on the loop threads: in huge pages it took the page faults of
  // a 5,000-connection burst from about 7,000 to one or two thousand and
  // about a quarter off the gateway's CPU on it. Peak memory stayed the same.
  options.prepareLoopThread = platform::adviseHugePagesForThisThreadsHeap;
  options.maxConnectionsPerListener = connectionsTheDescriptorsAllow(flags.maxConnections);
  if (options.maxConnectionsPerListener < flags.maxConnections) {
    log->line("The open-file limit allows " + std::to_string(options.maxConnectionsPerListener) +
              " connections per endpoint");
  }
  options.accessLog = log.get();
  auto server = gateway::GatewayServer::start(std::move(config).value(), environment, options);
  if (!server.ok()) {
    log->line("Error: " + server.error().description);
    return 1;
  }
  std::cout << "model gateway listening on " << server.value()->modelUrl() << "\n"
            << "speech gateway listening on " << server.value()->speechUrl() << "\n";
  if (server.value()->isOffline()) {
    std::cout << "serving the offline demo providers, without network\n";
  } else if (!gateway::nonEmptyVariable(environment, "OPENAI_API_KEY")) {
    std::cout << "OPENAI_API_KEY is not set: model services need a key from the config file or the caller's "
                 "X-API-Key, or run with --offline\n";
  }
  std::cout << std::flush;

  const int signal = waitForStopSignal(stopSignals);
  log->line("Stopping on signal " + std::to_string(signal));
  server.value()->stop();
  return 0;
}

}  // namespace velmora::app
