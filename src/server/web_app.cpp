#include "server/web_app.h"

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>

#include "audio/gateway_voice_samples.h"
#include "audio/voice_preview.h"
#include "engine/work_tracker.h"
#include "platform/bounded_worker.h"
#include "platform/http_server.h"
#include "lock/app_lock.h"
#include "lock/lock_gate.h"
#include "platform/image_codec.h"
#include "server/named_screen.h"
#include "server/page_hub.h"
#include "server/page_intents.h"
#include "server/page_messages.h"
#include "server/page_microphone.h"
#include "server/page_platform.h"
#include "server/page_settings_effects.h"
#include "server/request_guard.h"
#include "server/screen_sync.h"
#include "server/web_routes.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/chat/avatar_images.h"
#include "ui/chat/conversation_screen.h"
#include "services/elevenlabs_text2speech_api.h"
#include "ui/settings/app_links.h"
#include "ui/settings/characters_screen.h"
#include "ui/settings/reflection_history_screen.h"
#include "ui/settings/memories_screen.h"
#include "ui/settings/settings_screens.h"
#include "ui/setup/app_shell.h"
#include "ui/setup/onboarding_controller.h"

namespace velmora::server {
namespace {

using platform::ServerRequest;
using platform::ServerResponse;
// Gives the peer its answer; callable from any thread, once.
using Answer = std::function<void(ServerResponse)>;

// Stored photos are encoded at the highest quality.
constexpr int kPhotoQuality = 100;
// What waits to be written to pages: a few states and message pages each,
// 20 stuck pages cannot hold more than the total, and past kMaxPages a new
// page is refused. A page that reads nothing for kPageWriteTimeout is
// dropped; it reconnects and gets the current state.
constexpr std::size_t kPageQueueLimit = 16 << 20;
constexpr std::size_t kPagesQueueLimit = 64 << 20;
constexpr std::size_t kMaxPages = 32;
constexpr std::chrono::seconds kPageWriteTimeout{30};

ServerResponse jsonAnswer(int status, const nlohmann::json& body) {
  // Messages can echo text from a request, such as a picture name, that is not valid UTF-8. With
  // the replace handler dump() puts a replacement character there; the default handler would
  // throw.
  return {status,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
          body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ServerResponse failure(int status, const std::string& message) { return jsonAnswer(status, {{"error", message}}); }

// "10 MB" for whole megabytes, else the bytes.
std::string sizeText(std::size_t bytes) {
  // 10,485,760 gives "10 MB" and 1,500,000 gives "1500000 bytes". Megabytes are 1,048,576 bytes
  // here, so 10,000,000 is also printed in bytes.
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

// The settings screens' destinations: <data dir>/links.json. A file that
// does not read configures nothing, with the reason in the log.
ui::settings::AppLinks configuredLinks(const platform::Platform& platform) {
  auto links = ui::settings::loadAppLinks(platform.paths.dataDir() / "links.json");
  if (links) return std::move(links).value();
  platform.log.line("links.json: " + links.error().description);
  return {};
}

// The usage-analytics client, configured once for the app's lifetime: the
// local event log in the data directory. One that cannot be opened logs
// nothing, with the reason in the log.
std::unique_ptr<ui::setup::AnalyticsLog> configuredAnalytics(const platform::Platform& platform) {
  auto analytics = ui::setup::AnalyticsLog::open(platform.paths.dataDir(), platform.clock);
  if (analytics) return std::move(analytics).value();
  platform.log.line("Analytics: " + analytics.error().description);
  return nullptr;
}

}  // namespace

struct WebApp::Parts {
  Parts(WebAppServices services, WebAppOptions appOptions)
      : options(std::move(appOptions)),
        tracker(services.platform),
        platform(tracker.platform()),
        guard(options.host, options.tls.has_value()),
        lock(platform.prefs, platform.clock, platform.log),
        gate(lock, /*secureCookies=*/options.tls.has_value()),
        microphone(options.recordingLimit),
        pictures(platform.paths, options.folders.page / "pictures"),
        pagePlatform(hub, microphone, pictures, platform.paths.documents(), options.folders.sounds),
        screen({platform, services.modelGatewayURL, services.speechGatewayURL, pagePlatform, microphone,
                services.recognition, options.folders.sounds, pagePlatform}),
        conversationScreen("conversation", std::nullopt, screen),
        messageList("conversation", screen),
        onboarding(platform.prefs, platform.log),
        onboardingScreen("onboarding", ui::setup::RootScreen::onboarding, onboarding),
        sampleSpeech(services.speechGatewayURL, platform, platform::makeCurlHttpClient()),
        voiceSamples(platform, sampleSpeech, "/audio/"),
        voicePreview(pagePlatform, platform.prefs, platform.log, {}, &voiceSamples),
        settingsEffects(screen, hub, voicePreview),
        settingsModels(platform.prefs, platform.random, platform.log, settingsEffects, configuredLinks(platform),
                       /*lockRequired=*/!isLoopbackHost(options.host)),
        settingsScreen("settings", ui::setup::RootScreen::conversation, settingsModels),
        characters(platform.prefs, settingsEffects,
                   [this](std::string_view name) { return pagePlatform.pictureUrl(name); }),
        charactersScreen("characters", ui::setup::RootScreen::conversation, characters),
        reflections(platform.prefs, platform.clock),
        reflectionsScreen("reflections", ui::setup::RootScreen::conversation, reflections),
        memories(platform, screen.agent()),
        memoriesScreen("memories", ui::setup::RootScreen::conversation, memories),
        analytics(configuredAnalytics(platform)),
        sync(platform,
             {&conversationScreen, &onboardingScreen, &settingsScreen, &charactersScreen, &reflectionsScreen,
              &memoriesScreen},
             messageList, hub, analytics.get()),
        files(options.folders, platform.paths, pictures) {
    // A player the page cannot reach fails as a player would: later, on the
    // main queue.
    pagePlatform.onUnreachableFile([this](audio::PlayerId id, std::string reason) {
      platform.mainQueue.post([this, id, reason = std::move(reason)] { screen.audioUnreachable(id, reason); });
    });
  }

  // --- I/O threads
  void handleRequest(ServerRequest request, platform::Responder respond) {
    const std::string host = guard.allowedHost(request);
    // Every answer, given now or later from a picture thread, carries the
    // security headers.
    Answer answer = [this, host, respond = std::move(respond)](ServerResponse response) {
      guard.addSecurityHeaders(response, host);
      respond(std::move(response));
    };
    if (host.empty()) return answer(failure(403, "This server answers only to its own address."));
    passDoor(request, host, answer);
  }

  // Origin first (a POST from another site changes nothing, the lock API
  // included), then the lock: a locked session gets only the routes it
  // passes (kWebRoutes).
  void passDoor(ServerRequest& request, const std::string& host, const Answer& answer) {
    if (request.method == "POST" && !guard.comesFromOwnOrigin(request, host)) {
      return answer(failure(403, "Only the app's own page may send this."));
    }
    const std::string_view path = targetPath(request.target);
    const WebRoute* found = routeFor(request.method, path, /*upgrade=*/false);
    lock::GateDecision decision = gate.check(request, found && found->lock == LockRule::passes);
    Answer withSession = [answer, cookie = std::move(decision.setCookie)](ServerResponse response) {
      if (cookie) response.headers.emplace_back("Set-Cookie", *cookie);
      answer(std::move(response));
    };
    if (decision.answer) return withSession(std::move(*decision.answer));
    if (!found) {
      return withSession(request.method == "POST" ? notFound() : failure(405, "Only GET and POST are served."));
    }
    route(request, path, found->handler, withSession);
  }

  void route(ServerRequest& request, std::string_view path, RouteHandler handler, const Answer& answer) {
    switch (handler) {
      case RouteHandler::files:
        return answer(files.get(path));
      case RouteHandler::picture:
        return storePicture(request, answer);
      case RouteHandler::lockApi:    // the gate has answered it
      case RouteHandler::webSocket:  // upgrade() serves it
        break;
    }
    answer(notFound());
  }

  // Checks the name here and takes the body; the decode, the re-encode and
  // the write run on a picture thread, which answers. A full pool answers
  // 503 at once rather than holding more uploads.
  void storePicture(ServerRequest& request, const Answer& answer) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    const auto name = question == std::string_view::npos ? std::nullopt
                                                           : queryValue(target.substr(question + 1), "name");
    if (!name || name->empty()) return answer(failure(400, "Say whose picture this is: /api/picture?name=..."));
    if (!pictures.storedFile(*name)) {
      return answer(failure(400, "A picture cannot be stored under the name \"" + *name + "\"."));
    }
    auto upload = std::make_shared<std::string>(std::move(request.body));
    const bool taken = pictureWork->post(
        {[this, answer, name = *name, upload] { answer(convertAndStoreOrFail(name, *upload)); },
         [answer] { answer(failure(503, "The app is stopping; the photo was not saved.")); }});
    if (!taken) answer(failure(503, "The app is busy with other photos; try again in a moment."));
  }

  // --- picture threads
  // A picture too large for the memory left is refused like any other
  // failure; nothing escapes the thread.
  ServerResponse convertAndStoreOrFail(const std::string& name, std::string_view upload) {
    try {
      return convertAndStore(name, upload);
    } catch (const std::bad_alloc&) {
      return failure(500, "There is not enough memory to take this photo.");
    }
  }

  ServerResponse convertAndStore(const std::string& name, std::string_view upload) {
    auto pixels = platform::image::decode(upload, options.pictureDecode);
    if (!pixels) {
      const int status = pixels.error().code == platform::image::kNotAnImage ? 415 : 413;
      return failure(status, pixels.error().description);
    }
    auto jpeg = platform::image::encodeJpeg(pixels.value(), kPhotoQuality);
    if (!jpeg) return failure(500, jpeg.error().description);
    if (auto stored = pictures.storePhoto(name, jpeg.value()); !stored) return failure(500, stored.error().description);
    platform.mainQueue.post([this] { sync.refreshSoon(); });
    const auto picture = pictures.loadImage(name);
    return jsonAnswer(200, {{"url", "/pictures/" + percentEncoded(name) + "?v=" +
                                        std::to_string(picture ? picture->version : 0)}});
  }

  // --- I/O threads
  // An upgrade's head reads as its GET would: no upgrade route takes a body.
  static bool isUpload(const ServerRequest& head) {
    const WebRoute* found = routeFor(head.method, targetPath(head.target), /*upgrade=*/false);
    return found && found->body == BodyLimitKind::picture;
  }

  std::size_t bodyLimitFor(const ServerRequest& head) const {
    return isUpload(head) ? options.pictureLimit : options.requestLimit;
  }

  ServerResponse ownAnswer(int status, const std::string& message, const ServerRequest& head) {
    ServerResponse response = failure(status, message);
    if (status == 413) {
      response = failure(413, isUpload(head) ? "The upload is larger than " + sizeText(options.pictureLimit) + "."
                                             : "The request is larger than " + sizeText(options.requestLimit) + ".");
    } else if (status == 503) {
      response = failure(503, "Too many pages are open at once; close one and reload.");
    }
    guard.addSecurityHeaders(response, guard.allowedHost(head));
    return response;
  }

  platform::UpgradeAnswer upgrade(const ServerRequest& request,
                                  const std::shared_ptr<platform::WebSocketConnection>& connection) {
    platform::UpgradeAnswer answer;
    const std::string host = guard.allowedHost(request);
    const WebRoute* found = routeFor(request.method, targetPath(request.target), /*upgrade=*/true);
    if (host.empty()) {
      answer.refusal = failure(403, "This server answers only to its own address.");
    } else if (!found) {
      answer.refusal = notFound();
    } else if (!guard.comesFromOwnOrigin(request, host)) {
      answer.refusal = failure(403, "Only the app's own page may connect.");
    }
    if (!answer.refusal) {
      lock::GateDecision decision = gate.check(request, found->lock == LockRule::passes);
      if (decision.answer) answer.refusal = std::move(decision.answer);
      else passLockWhenConversationShows(decision.session);
    }
    if (answer.refusal) {
      guard.addSecurityHeaders(*answer.refusal, host);
      return answer;
    }
    const PageId page = ++lastPage;
    platform.mainQueue.post([this, page, connection] { sync.pageOpened(page, connection); });
    answer.handlers.onMessage = [this, page, connection](platform::WebSocketMessage message) {
      onPageMessage(page, *connection, std::move(message));
    };
    answer.handlers.onClose = [this, page] { platform.mainQueue.post([this, page] { pageClosed(page); }); };
    return answer;
  }

  // A session past the door that is shown the conversation stays open when
  // the lock is switched on later.
  void passLockWhenConversationShows(const std::string& session) {
    using velmora::settings::readPreference;
    namespace keys = velmora::settings::keys;
    const bool completed = readPreference(platform.prefs, keys::showMessengerView);
    const bool lockOn = readPreference(platform.prefs, keys::shouldLockApp);
    // The gate has just let this session through, so it counts as unlocked. The two preferences
    // then decide whether the screen it is shown passes the lock.
    if (ui::setup::rootScreen(lockOn, /*sessionUnlocked=*/true, completed).passesLock) lock.passSession(session);
  }

  void onPageMessage(PageId page, platform::WebSocketConnection& connection, platform::WebSocketMessage message) {
    if (message.oversized) {
      const std::size_t limit = message.binary ? options.audioChunkLimit : options.intentLimit;
      connection.send(errorMessage(std::nullopt, "The message is too large: " + std::to_string(message.size) +
                                                     " bytes, at most " + std::to_string(limit) + "."));
      return;
    }
    if (message.binary) return takeAudio(page, connection, message.data);
    auto parsed = parsePageIntent(message.data);
    if (auto* refusal = std::get_if<IntentRefusal>(&parsed)) {
      connection.send(errorMessage(refusal->id, refusal->message));
      return;
    }
    PageIntent intent = std::get<PageIntent>(std::move(parsed));
    if (sync.beginsCapture(intent.name)) {
      // Audio of this capture may come before the main queue starts the
      // recording: the microphone keeps it from here on.
      microphone.beginCapture();
      captureRefused = false;
      capturingPage = page;
    }
    platform.mainQueue.post([this, page, intent = std::move(intent)] { sync.handle(page, intent); });
  }

  // A capture whose page went away (closed, reloaded, its connection lost)
  // is thrown away: nobody is there to end it, and nothing is made of it.
  void pageClosed(PageId page) {
    PageId capturing = page;
    if (capturingPage.compare_exchange_strong(capturing, 0)) screen.dispatch(ui::chat::intent::RecordingRefused{});
    sync.pageClosed(page);
  }

  void takeAudio(PageId page, platform::WebSocketConnection& connection, const std::string& bytes) {
    if (capturingPage != page) {
      connection.send(errorMessage(std::nullopt, "No voice capture of this page is running; the audio was dropped."));
      return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // exchange returns the old value, so only the first chunk the microphone refuses goes on to
    // send the error and end the recording. Later chunks of that capture are dropped silently
    // instead of repeating both.
    if (microphone.deliver({data, bytes.size()}) || captureRefused.exchange(true)) return;
    connection.send(errorMessage(std::nullopt, "The recording is larger than " + sizeText(options.recordingLimit) +
                                                   "; it was dropped."));
    platform.mainQueue.post([this] { screen.dispatch(ui::chat::intent::RecordingRefused{}); });
  }

  WebAppOptions options;
  engine::WorkTracker tracker;
  platform::Platform platform;
  RequestGuard guard;
  lock::AppLock lock;
  lock::LockGate gate;
  PageHub hub;
  PageMicrophone microphone;
  ui::chat::AvatarImages pictures;
  PagePlatform pagePlatform;
  ui::chat::ConversationScreen screen;
  // The conversation's state is sent under every root: the page keeps it
  // ready for when onboarding completes.
  ControllerScreen<ui::chat::ConversationScreen> conversationScreen;
  ScreenMessageList<ui::chat::ConversationScreen> messageList;
  ui::setup::OnboardingController onboarding;
  ControllerScreen<ui::setup::OnboardingController> onboardingScreen;
  // The voice picker's samples, spoken by the high-quality speech client
  // into Documents and played from /audio/.
  services::ElevenLabsText2SpeechAPI sampleSpeech;
  audio::GatewayVoiceSamples voiceSamples;
  audio::VoicePreview voicePreview;
  PageSettingsEffects settingsEffects;
  ui::settings::SettingsScreens settingsModels;
  ControllerScreen<ui::settings::SettingsScreens> settingsScreen;
  ui::settings::CharactersScreen characters;
  ControllerScreen<ui::settings::CharactersScreen> charactersScreen;
  ui::settings::ReflectionHistoryScreen reflections;
  ControllerScreen<ui::settings::ReflectionHistoryScreen> reflectionsScreen;
  ui::settings::MemoriesScreen memories;
  ControllerScreen<ui::settings::MemoriesScreen> memoriesScreen;
  std::unique_ptr<ui::setup::AnalyticsLog> analytics;
  ScreenSync sync;
  FileRoutes files;
  std::atomic<PageId> lastPage{0};
  std::atomic<PageId> capturingPage{0};
  std::atomic<bool> captureRefused{false};
  // Stopped after the server and before the wait for quiet: a decode in
  // hand finishes and its refresh is counted.
  std::unique_ptr<platform::BoundedWorker> pictureWork =
      std::make_unique<platform::BoundedWorker>(options.pictureQueue, options.pictureThreads);
  std::unique_ptr<platform::HttpServer> server;  // last: stopped first
};

platform::Result<std::unique_ptr<WebApp>> WebApp::start(WebAppServices services, WebAppOptions options) {
  const bool lockSet =
      lock::AppLock(services.platform.prefs, services.platform.clock, services.platform.log).isSet();
  if (auto refusal = networkRefusal(options.host, lockSet, options.tls.has_value())) {
    return platform::Error::own("Refusing to listen on \"" + options.host + "\": " + *refusal + ".");
  }
  auto parts = std::make_unique<Parts>(std::move(services), options);
  Parts* app = parts.get();
  platform::HttpServerOptions http;
  http.host = options.host == "localhost" ? "127.0.0.1" : options.host;
  http.port = options.port;
  http.bodyLimitFor = [app](const ServerRequest& head) { return app->bodyLimitFor(head); };
  http.threads = 2;
  http.tls = options.tls;
  http.ownAnswer = [app](int status, std::string message, const ServerRequest& head) {
    return app->ownAnswer(status, message, head);
  };
  http.upgradeHandler = [app](const ServerRequest& request,
                              const std::shared_ptr<platform::WebSocketConnection>& connection) {
    return app->upgrade(request, connection);
  };
  http.webSocket = {.textLimit = options.intentLimit,
                    .binaryLimit = options.audioChunkLimit,
                    .queueLimit = kPageQueueLimit,
                    .totalQueueLimit = kPagesQueueLimit,
                    .maxConnections = kMaxPages,
                    .writeTimeout = kPageWriteTimeout};
  auto server = platform::startHttpServer(
      std::move(http), [app](ServerRequest request, platform::Responder respond) {
        app->handleRequest(std::move(request), std::move(respond));
      });
  if (!server) return server.error();
  parts->server = std::move(server).value();
  return std::unique_ptr<WebApp>(new WebApp(std::move(parts)));
}

WebApp::WebApp(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

WebApp::~WebApp() {
  Parts& parts = *parts_;
  parts.server->stop();
  parts.pictureWork.reset();
  // A recording still running ends without a transcript; a turn in flight
  // finishes and is stored before the screen goes.
  parts.platform.mainQueue.post([&parts] { parts.screen.dispatch(ui::chat::intent::RecordingRefused{}); });
  parts.tracker.waitUntilQuiet();
}

// Asks the server and not the options, where 0 stands for a free port.
std::uint16_t WebApp::port() const { return parts_->server->port(); }

std::string WebApp::url() const {
  const std::string& host = parts_->options.host;
  const bool bareIPv6 = host.find(':') != std::string::npos && !host.starts_with('[');
  const std::string scheme = parts_->options.tls ? "https://" : "http://";
  return scheme + (bareIPv6 ? "[" + host + "]" : host) + ":" + std::to_string(port()) + "/";
}

}  // namespace velmora::server
