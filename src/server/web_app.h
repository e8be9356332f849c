// WebApp: the web app's server — the one conversation screen of the process,
// the onboarding and settings screens, and the HTTP + WebSocket server that
// shows them to pages.
//
// Routes (all behind RequestGuard's Host check and, for POSTs, its Origin
// check; then behind the LockGate, which answers /api/lock/* and gives a
// locked session only the page's own files; every answer carries the
// security headers):
//   GET  /, /assets/..., ...     the built page (FileRoutes)
//   GET  /audio/<name>.mp3       reply audio in Documents
//   GET  /sounds/<name>.mp3      ambience loops
//   GET  /pictures/<name>        a person's picture (the loadImage lookup)
//   POST /api/picture?name=N     a new photo for N: decoded and stored as a
//                                fresh JPEG on a picture thread (own origin
//                                only)
// Only a photo upload may carry a body up to pictureLimit; every other
// request's is refused over requestLimit (413) from its head, before the
// body is read and before the Host, Origin and lock checks.
//   GET  /api/backup             "Back Up Now": a backup made now on a
//                                picture thread, sent as an attachment
//   GET  /api/card[?memories=1]  the current character as a PNG card, made
//                                on a picture thread, as an attachment
//   GET/POST /api/lock/...       the lock (LockGate)
//   GET  /ws (upgrade)           one WebSocket per page (own origin only):
//                                the view state out, intents and the
//                                microphone's audio in (ScreenSync)
// Anything else is 404. docs/WEB_PROTOCOL.md is the page's side of this.
//
// Threads: start() and the destructor on the program's thread. Requests are
// served on the server's I/O threads, photos decoded on the picture threads;
// everything that touches the screen is posted to the main queue. All work the app starts is counted, so the
// destructor can wait for it: it stops the server (pages get a close frame),
// ends a running recording, lets a turn in flight finish and be stored, and
// only then takes the screen down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/recognition.h"
#include "platform/image_codec.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "platform/tls_certificate.h"
#include "server/file_routes.h"

namespace velmora::server {

struct WebAppOptions {
  // A loopback name or address; another one only with the lock set and TLS
  // (see networkRefusal).
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port
  // Set: the page is served over https (and its WebSocket over wss), the
  // session cookie is Secure.
  std::optional<platform::TlsFiles> tls = std::nullopt;
  FileFolders folders = {};
  std::size_t intentLimit = 64 << 10;         // largest intent message, bytes
  std::size_t recordingLimit = 10 << 20;      // largest recording, bytes
  std::size_t pictureLimit = 10 << 20;        // largest photo upload, bytes
  std::size_t requestLimit = 8 << 10;         // largest body of any other request (the lock's), bytes
  std::size_t audioChunkLimit = 1 << 20;      // largest audio message, bytes
  // Photos are decoded and re-encoded off the I/O threads, on
  // `pictureThreads` threads of their own (at least 1), each decode within
  // `pictureDecode`; at most `pictureQueue` more uploads wait, and past that
  // an upload is answered 503.
  std::size_t pictureThreads = 2;
  std::size_t pictureQueue = 2;
  platform::image::DecodeLimits pictureDecode = {};
};

struct WebAppServices {
  platform::Platform platform;
  std::string modelGatewayURL;
  std::string speechGatewayURL;
  audio::SpeechRecognition& recognition;
};

class WebApp {
 public:
  // Builds the screen and starts serving. Fails on a host that networkRefusal
  // refuses for the lock and TLS at hand (with the reason for the user), on
  // TLS files that do not load, and when the address cannot be bound.
  static platform::Result<std::unique_ptr<WebApp>> start(WebAppServices services, WebAppOptions options);
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  std::uint16_t port() const;
  // "http://HOST:PORT/" ("https://" under TLS), the address to open.
  std::string url() const;

 private:
  struct Parts;
  explicit WebApp(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace velmora::server
