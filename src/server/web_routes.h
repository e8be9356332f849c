// The web app's routes, in one table: every request the server takes, the
// limit its body is read with, how the app lock treats it and what answers
// it. WebApp looks a request up here (routeFor) from its head, for the body
// limit, and again before the lock gate; the order it checks in is
//   Host (RequestGuard) -> Origin for a POST or an upgrade -> the LockGate
//   (sessions; the lock API; 401 for a locked session) -> the route's handler.
// A request no row matches is refused after the gate: a POST with 404, any
// other method with 405; an upgrade with 404 before it.
//
// Pure data and a lookup; any thread.
#pragma once

#include <array>
#include <string_view>

namespace velmora::server {

// Which of WebAppOptions' limits a request's body is read with.
enum class BodyLimitKind {
  request,  // requestLimit: every small JSON body
  picture,  // pictureLimit: a photo upload
};

// How the LockGate treats a route's requests while their session is locked.
enum class LockRule {
  refused,   // 401: nothing of the conversation reaches a locked session
  passes,    // served: the page's own files, so a locked page shows the lock screen
  answered,  // the gate answers the request itself, locked or not (the lock API)
};

// What answers a route.
enum class RouteHandler {
  lockApi,    // LockGate::check (state, passcode and passkey unlock and enable)
  picture,    // a photo upload, stored under ?name=
  webSocket,  // the page's one WebSocket
  files,      // FileRoutes::get: the page, the reply audio, the sounds, the pictures
  backup,     // a backup of the data folder, made now and downloaded
  card,       // the current character as a PNG card, downloaded
};

struct WebRoute {
  std::string_view method;  // "GET" or "POST"; empty: any method
  std::string_view path;    // the whole path, or, ending in '/', every path under it
  bool upgrade;             // a WebSocket upgrade request (the others never match it)
  BodyLimitKind body;
  LockRule lock;
  RouteHandler handler;
};

// The first row that matches wins.
inline constexpr std::array kWebRoutes{
    //       method  path            upgrade body                    lock               handler
    WebRoute{"",     "/api/lock/",   false, BodyLimitKind::request, LockRule::answered, RouteHandler::lockApi},
    WebRoute{"POST", "/api/picture", false, BodyLimitKind::picture, LockRule::refused,  RouteHandler::picture},
    WebRoute{"GET",  "/ws",          true,  BodyLimitKind::request, LockRule::refused,  RouteHandler::webSocket},
    // Data of the conversation: reply audio in Documents, ambience loops,
    // pictures of people.
    WebRoute{"GET",  "/audio/",      false, BodyLimitKind::request, LockRule::refused,  RouteHandler::files},
    WebRoute{"GET",  "/sounds/",     false, BodyLimitKind::request, LockRule::refused,  RouteHandler::files},
    WebRoute{"GET",  "/pictures/",   false, BodyLimitKind::request, LockRule::refused,  RouteHandler::files},
    // "Back Up Now": everything of the conversation, so never to a locked session.
    WebRoute{"GET",  "/api/backup",  false, BodyLimitKind::request, LockRule::refused,  RouteHandler::backup},
    WebRoute{"GET",  "/api/card",    false, BodyLimitKind::request, LockRule::refused,  RouteHandler::card},
    // No file lives here (404), and a locked session is not told so.
    WebRoute{"GET",  "/api/",        false, BodyLimitKind::request, LockRule::refused,  RouteHandler::files},
    WebRoute{"GET",  "/ws",          false, BodyLimitKind::request, LockRule::refused,  RouteHandler::files},
    // The page's own files: the document, its scripts, styles, fonts, icons,
    // manifest and service worker.
    WebRoute{"GET",  "/",            false, BodyLimitKind::request, LockRule::passes,   RouteHandler::files},
};

// The route of a request with `method` and `path` (its target without the
// query), or nullptr when no row matches.
const WebRoute* routeFor(std::string_view method, std::string_view path, bool upgrade);

}  // namespace velmora::server
