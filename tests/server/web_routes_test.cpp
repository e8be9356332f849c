/*
 * Checks how the web server picks a route, using a table of requests that each give a method, a
 * path and an upgrade flag. routeFor returns a pointer to the matching row, or null when there is
 * none. Where a row is found, its handler, lock rule and body limit are compared with the case.
 */
#include "server/web_routes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::server {
namespace {

// The rows a locked session must not get through, and the one it must, are
// decided by the first match: the lock API before the rest of /api/, the
// WebSocket only for upgrades, exact paths not as prefixes.
TEST(WebRoutesTest, ARequestFindsTheFirstRowThatMatchesItsMethodPathAndUpgrade) {
  struct Case {
    std::string method;
    std::string path;
    bool upgrade;
    std::optional<RouteHandler> handler;  // nullopt: no route
    // These defaults also fill the cases without a route, where they are not compared.
    LockRule lock = LockRule::refused;
    BodyLimitKind body = BodyLimitKind::request;
  };
  // Small differences decide: POST /api/picture has its own handler and body limit while GET on it
  // falls to files, and /audio passes a lock that refuses /audio/A1B2.mp3.
  const Case cases[] = {
      {"GET", "/api/lock/state", false, RouteHandler::lockApi, LockRule::answered},
      {"POST", "/api/lock/passkey/unlock", false, RouteHandler::lockApi, LockRule::answered},
      {"DELETE", "/api/lock/enable", false, RouteHandler::lockApi, LockRule::answered},
      {"POST", "/api/picture", false, RouteHandler::picture, LockRule::refused, BodyLimitKind::picture},
      {"POST", "/api/pictures", false, std::nullopt},
      {"POST", "/api/picture/x", false, std::nullopt},
      {"GET", "/api/picture", false, RouteHandler::files, LockRule::refused},
      {"GET", "/ws", true, RouteHandler::webSocket, LockRule::refused},
      {"GET", "/ws", false, RouteHandler::files, LockRule::refused},
      {"GET", "/wss", true, std::nullopt},
      {"GET", "/api/lock/state", true, std::nullopt},
      {"GET", "/", true, std::nullopt},
      {"GET", "/audio/A1B2.mp3", false, RouteHandler::files, LockRule::refused},
      {"GET", "/sounds/ocean-sounds.mp3", false, RouteHandler::files, LockRule::refused},
      {"GET", "/pictures/Velmora.jpg", false, RouteHandler::files, LockRule::refused},
      {"GET", "/api/backup", false, RouteHandler::backup, LockRule::refused},
      {"POST", "/api/backup", false, std::nullopt},
      {"GET", "/api/card", false, RouteHandler::card, LockRule::refused},
      {"GET", "/audio", false, RouteHandler::files, LockRule::passes},
      {"GET", "/", false, RouteHandler::files, LockRule::passes},
      {"GET", "/assets/index-1a2b.js", false, RouteHandler::files, LockRule::passes},
      {"POST", "/", false, std::nullopt},
      {"HEAD", "/", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + (c.upgrade ? " (upgrade)" : ""));
    const WebRoute* found = routeFor(c.method, c.path, c.upgrade);
    // Has to be an ASSERT: past it, found is null exactly when the case expects no route, so the
    // checks below may dereference both.
    ASSERT_EQ(found != nullptr, c.handler.has_value());
    if (!found) continue;
    EXPECT_EQ(found->handler, *c.handler);
    EXPECT_EQ(found->lock, c.lock);
    EXPECT_EQ(found->body, c.body);
  }
}

}  // namespace
}  // namespace velmora::server
