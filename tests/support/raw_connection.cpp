/*
 * Sends raw bytes over one loopback socket and cuts what comes back into HTTP responses. All
 * receiving goes through one method that appends to a shared buffer, so bytes read past one
 * response stay there for the next call. That method also keeps the last recv result, which tells
 * an orderly close from a timeout or a reset.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <utility>

namespace velmora::testing {
namespace {

std::string lowered(std::string text) {
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool connectToLoopback(int fd, std::uint16_t port) {
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::RawConnection(std::uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)), connected_(connectToLoopback(fd_, port)) {}

RawConnection::~RawConnection() { ::close(fd_); }

void RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<RawConnection::Response> RawConnection::readResponse() {
  std::size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!receiveMore()) return std::nullopt;
  }
  Response response;
  response.head = pending_.substr(0, headEnd + 4);
  // In "HTTP/1.1 200 OK" the status starts at index 9.
  response.status = std::stoi(response.head.substr(9, 3));
  std::size_t length = 0;
  if (const auto at = lowered(response.head).find("content-length:"); at != std::string::npos) {
    // "content-length:" has 15 characters, and stoul skips the space after it. Lowering keeps
    // positions, so the offset fits the original head.
    length = std::stoul(response.head.substr(at + 15));
  }
  while (pending_.size() < headEnd + 4 + length) {
    if (!receiveMore()) return std::nullopt;
  }
  response.body = pending_.substr(headEnd + 4, length);
  pending_.erase(0, headEnd + 4 + length);
  return response;
}

bool RawConnection::closedByPeer() {
  while (receiveMore()) {
  }
  // recv gives 0 for an orderly close and -1 for a timeout or reset.
  return lastReceive_ == 0;
}

std::string RawConnection::received() {
  // Called for its effect of filling pending_; the answer isn't needed.
  closedByPeer();
  return std::exchange(pending_, {});
}

bool RawConnection::receiveMore() {
  char chunk[4096];
  lastReceive_ = ::recv(fd_, chunk, sizeof chunk, 0);
  if (lastReceive_ <= 0) return false;
  pending_.append(chunk, static_cast<std::size_t>(lastReceive_));
  return true;
}

}  // namespace velmora::testing
