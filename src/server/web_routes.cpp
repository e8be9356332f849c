/*
 * Finds the route table row for a request by a linear scan in table order.
 */
#include "server/web_routes.h"

namespace velmora::server {
namespace {

bool matches(const WebRoute& route, std::string_view method, std::string_view path, bool upgrade) {
  if (route.upgrade != upgrade) return false;
  if (!route.method.empty() && route.method != method) return false;
  // A plain GET for "/ws" matches that row exactly, while "/ws/" falls through to the "/" row.
  return route.path.ends_with('/') ? path.starts_with(route.path) : path == route.path;
}

}  // namespace

const WebRoute* routeFor(std::string_view method, std::string_view path, bool upgrade) {
  for (const WebRoute& route : kWebRoutes) {
    if (matches(route, method, path, upgrade)) return &route;
  }
  return nullptr;
}

}  // namespace velmora::server
