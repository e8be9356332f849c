// `velmora serve [--host H] [--port P] [--web-dir DIR]`: the web app. Serves
// the conversation to the browser until interrupted (Ctrl-C or SIGTERM),
// printing "Velmora is ready at http://H:P/" once it listens. The page comes
// from DIR, else $VELMORA_WEB_DIR, else the page the build made. It listens
// on this computer only: a host that is not a loopback name or address is
// refused (exit 2). Speech is recognised as "velmoraSpeechRecognition" says
// (on the device, or through the speech gateway).
//
// Threads: the program's thread waits for the signal; the app runs on the
// main queue and the server's I/O threads.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "audio/audio_player_manager.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/routed_recognition.h"
#include "audio/transcoder.h"
#include "server/page_folder.h"
#include "server/request_guard.h"
#include "server/web_app.h"

namespace velmora::app {
namespace {

struct ServeArguments {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8765;
  std::string webDir;
};

// Blocks until SIGINT or SIGTERM arrives. The handler only writes to a pipe
// (all a signal handler may do); the previous handlers come back afterwards.
class InterruptWait {
 public:
  InterruptWait() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
    writeEnd_ = pipe_[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      const char byte = 1;
      [[maybe_unused]] const auto written = ::write(writeEnd_, &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInterrupt_);
    ::sigaction(SIGTERM, &action, &previousTerminate_);
  }
  ~InterruptWait() {
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    writeEnd_ = -1;
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  InterruptWait(const InterruptWait&) = delete;
  InterruptWait& operator=(const InterruptWait&) = delete;

  void wait() {
    char byte;
    while (::read(pipe_[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  static inline volatile std::sig_atomic_t writeEnd_ = -1;
  int pipe_[2];
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

int serve(AppContext& context, const ServeArguments& arguments) {
  if (!server::isLoopbackHost(arguments.host)) {
    context.err() << "serve: refusing to listen on \"" << arguments.host
                  << "\": it listens on this computer only (127.0.0.1, ::1 or localhost); "
                     "the passcode and the microphone need TLS on a network, which it does not offer yet\n";
    return 2;
  }
  auto gateways = context.gatewayURLs();
  if (!gateways) {
    context.err() << "serve: cannot reach a gateway: " << gateways.error().description << '\n';
    return 1;
  }
  std::filesystem::path pageDir = arguments.webDir;
  if (pageDir.empty()) {
    pageDir = gateway::nonEmptyVariable(context.environment(), "VELMORA_WEB_DIR").value_or(server::builtPageFolder().string());
  }

  audio::quietCodecMessages();
  const platform::Platform platform = context.platform();
  audio::PocketSphinxRecognition device;
  const std::string speechURL = gateways.value().speech;
  audio::RoutedRecognition recognition(
      {platform.http, platform.prefs, device, [speechURL]() -> platform::Result<std::string> { return speechURL; }});
  InterruptWait interrupt;
  auto app = server::WebApp::start(
      {platform, gateways.value().model, speechURL, recognition},
      {.host = arguments.host, .port = arguments.port, .folders = {pageDir, audio::defaultSoundsDirectory()}});
  if (!app) {
    context.err() << "serve: " << app.error().description << '\n';
    return 1;
  }
  context.out() << "Velmora is ready at " << app.value()->url() << std::endl;
  if (gateways.value().offlineModel) {
    context.out() << "(The companion is the offline demo model; the README says how to use a real one.)" << std::endl;
  }
  interrupt.wait();
  context.out() << "Stopping: finishing the turn in hand..." << std::endl;
  app.value().reset();
  return 0;
}

}  // namespace

void addServeCommand(CommandSpec& root, AppContext& context) {
  auto arguments = std::make_shared<ServeArguments>();
  CommandSpec& command = root.subcommand("serve", "Serve the conversation to a browser (the web app)");
  command.option("--host", arguments->host, "Address to listen on: a loopback one (default 127.0.0.1)");
  command.option("--port", arguments->port, "Port to listen on (default 8765; 0 picks a free one)");
  command.option("--web-dir", arguments->webDir,
                 "Folder of the built page (env VELMORA_WEB_DIR; default: the page the build made)");
  command.action([&context, arguments] { return serve(context, *arguments); });
}

}  // namespace velmora::app
