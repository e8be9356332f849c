/*
 * Maps page ids to connections and remembers one id as active. opened(), closed() and makeActive()
 * keep that id either empty or in the map, and sends to a page no longer there are dropped.
 */
#include "server/page_hub.h"

namespace velmora::server {

void PageHub::opened(PageId page, std::shared_ptr<platform::WebSocketConnection> connection) {
  pages_.insert_or_assign(page, std::move(connection));
  if (!active_) active_ = page;
}

void PageHub::closed(PageId page) {
  pages_.erase(page);
  if (active_ != page) return;
  // The most recently opened page left takes over.
  active_.reset();
  // The map is sorted by id, so this relies on later pages having higher ids.
  if (!pages_.empty()) active_ = pages_.rbegin()->first;
}

void PageHub::makeActive(PageId page) {
  if (pages_.contains(page)) active_ = page;
}

void PageHub::sendTo(PageId page, std::string message) {
  if (const auto found = pages_.find(page); found != pages_.end()) found->second->send(std::move(message));
}

void PageHub::sendToActive(std::string message) {
  if (active_) sendTo(*active_, std::move(message));
}

void PageHub::sendToAll(const std::string& message) {
  for (const auto& [page, connection] : pages_) connection->send(message);
}

}  // namespace velmora::server
