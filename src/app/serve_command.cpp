// `velmora serve [--host H] [--port P] [--web-dir DIR] [--tls-cert FILE
// --tls-key FILE | --tls-self-signed]`: the web app. Serves the conversation
// to the browser until interrupted (Ctrl-C or SIGTERM), printing "Velmora is
// ready at http://H:P/" (https with TLS) once it listens. The page comes
// from DIR, else $VELMORA_WEB_DIR, else the page the build made. It listens
// on this computer unless the lock is set and TLS is on; then --host may
// name an address of this computer on the network, so a phone can use the
// app (browsers give the microphone only to secure origins). Otherwise such
// a host is refused (exit 2), as are TLS options that do not go together.
// A self-signed certificate is made once and kept in the data directory;
// start-up says so with its SHA-256 fingerprint, which the user compares
// with the one the browser shows before accepting it. Speech is recognised
// as "velmoraSpeechRecognition" says (on the device, or through the speech
// gateway).
//
// Threads: the program's thread waits for the signal; the app runs on the
// main queue and the server's I/O threads.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/commands.h"
#include "audio/audio_player_manager.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/routed_recognition.h"
#include "audio/transcoder.h"
#include "lock/app_lock.h"
#include "platform/tls_certificate.h"
#include "server/page_folder.h"
#include "server/request_guard.h"
#include "server/web_app.h"

namespace velmora::app {
namespace {

struct ServeArguments {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8765;
  std::string webDir;
  std::string tlsCertificate;
  std::string tlsKey;
  bool tlsSelfSigned = false;
};

// Why the TLS options do not go together, or nothing when they do.
std::optional<std::string> tlsOptionsProblem(const ServeArguments& arguments) {
  const bool own = !arguments.tlsCertificate.empty() || !arguments.tlsKey.empty();
  if (own && arguments.tlsSelfSigned) return "give either --tls-cert and --tls-key or --tls-self-signed, not both";
  if (own && (arguments.tlsCertificate.empty() || arguments.tlsKey.empty())) {
    return "--tls-cert and --tls-key go together: give the certificate and its private key";
  }
  return std::nullopt;
}

// The certificate the server presents: the user's own files, or the
// self-signed one kept in the data directory (made for `host` when it does
// not name it yet, and announced with its fingerprint); none without TLS
// options.
platform::Result<std::optional<platform::TlsFiles>> tlsFiles(AppContext& context, const ServeArguments& arguments,
                                                             const std::filesystem::path& dataDir) {
  if (!arguments.tlsCertificate.empty()) {
    const platform::TlsFiles own{arguments.tlsCertificate, arguments.tlsKey};
    if (auto usable = platform::checkTlsFiles(own); !usable) return usable.error();
    return std::optional(own);
  }
  if (!arguments.tlsSelfSigned) return std::optional<platform::TlsFiles>();
  auto made = platform::ensureSelfSignedCertificate(dataDir, {arguments.host});
  if (!made) return made.error();
  auto fingerprint = platform::certificateFingerprint(made.value().certificate);
  if (!fingerprint) return fingerprint.error();
  context.out() << "TLS: a self-signed certificate for " << arguments.host << " (" << made.value().certificate.string()
                << "). The browser warns about it once; before accepting it there, check that it shows this "
                   "SHA-256 fingerprint:\n  "
                << fingerprint.value() << std::endl;
  return std::optional(made.value());
}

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
  if (const auto problem = tlsOptionsProblem(arguments)) {
    context.err() << "serve: " << *problem << '\n';
    return 2;
  }
  const platform::Platform platform = context.platform();
  const bool lockSet = lock::AppLock(platform.prefs, platform.clock, platform.log).isSet();
  const bool tls = !arguments.tlsCertificate.empty() || arguments.tlsSelfSigned;
  if (const auto refusal = server::networkRefusal(arguments.host, lockSet, tls)) {
    context.err() << "serve: refusing to listen on \"" << arguments.host << "\": " << *refusal << '\n';
    return 2;
  }
  auto certificate = tlsFiles(context, arguments, platform.paths.dataDir());
  if (!certificate) {
    context.err() << "serve: cannot use TLS: " << certificate.error().description << '\n';
    return 1;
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
  audio::PocketSphinxRecognition device;
  const std::string speechURL = gateways.value().speech;
  audio::RoutedRecognition recognition(
      {platform.http, platform.prefs, device, [speechURL]() -> platform::Result<std::string> { return speechURL; }});
  InterruptWait interrupt;
  auto app = server::WebApp::start(
      {platform, gateways.value().model, speechURL, recognition},
      {.host = arguments.host,
       .port = arguments.port,
       .tls = certificate.value(),
       .folders = {pageDir, audio::defaultSoundsDirectory()}});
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
  command.option("--host", arguments->host,
                 "Address to listen on (default 127.0.0.1); one on the network needs the lock set and TLS");
  command.option("--port", arguments->port, "Port to listen on (default 8765; 0 picks a free one)");
  command.option("--web-dir", arguments->webDir,
                 "Folder of the built page (env VELMORA_WEB_DIR; default: the page the build made)");
  command.option("--tls-cert", arguments->tlsCertificate, "Serve over TLS with this certificate (PEM; with --tls-key)");
  command.option("--tls-key", arguments->tlsKey, "The private key of --tls-cert (PEM)");
  command.flag("--tls-self-signed", arguments->tlsSelfSigned,
               "Serve over TLS with a self-signed certificate, made once and kept in the data directory");
  command.action([&context, arguments] { return serve(context, *arguments); });
}

}  // namespace velmora::app
