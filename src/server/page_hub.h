// PageHub: the pages open on the web app, each with its WebSocket, and the
// "active" page: the one that sent the latest intent (or, before any, the
// first to open). Sounds, haptics and requests meant for the person in
// front of the screen go to the active page only, so two tabs never play
// the same reply twice; the view state goes to every page.
//
// Threads: main queue only. Sending never blocks (see WebSocketConnection).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_server.h"

namespace velmora::server {

using PageId = std::uint64_t;

class PageHub {
 public:
  void opened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection);
  void closed(PageId page);
  void makeActive(PageId page);

  bool isOpen(PageId page) const { return pages_.contains(page); }
  bool empty() const { return pages_.empty(); }

  void sendTo(PageId page, std::string message);
  // Dropped when no page is open.
  void sendToActive(std::string message);
  void sendToAll(const std::string& message);

 private:
  std::map<PageId, std::shared_ptr<platform::WebSocketConnection>> pages_;
  std::optional<PageId> active_;
};

}  // namespace velmora::server
