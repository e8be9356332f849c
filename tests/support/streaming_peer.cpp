/*
 * Serves a scripted HTTP answer over plain sockets, in steps the test releases. A thread started
 * by the constructor accepts a connection, records its request, writes the head and the first
 * part, then waits for an allowance before each later part. allow() and the destructor reach that
 * thread through a condition variable, and the destructor also shuts the listener down so that a
 * blocked accept returns.
 */
#include "support/streaming_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace velmora::testing {

namespace {

// send may take only some of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has gone
// into an error return instead of a signal that would end the test process.
void writeAll(int socket, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// The request's head and Content-Length body; empty when the peer left first.
std::string readRequest(int socket) {
  std::string received;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  while (headEnd == std::string::npos || received.size() < headEnd + length) {
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    received.append(buffer, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
      headEnd += 4;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        // A match past the head belongs to the body and is ignored. The field name with its colon
        // and space is 16 characters, and stoul stops at the line's end.
        if (const auto field = received.find(name); field != std::string::npos && field < headEnd) {
          length = std::stoul(received.substr(field + 16));
        }
      }
    }
  }
  return received;
}

}  // namespace

std::string chunkOf(const std::string& text) {
  char size[20];
  // The size is hexadecimal: 26 bytes give "1a", and an empty text gives "0" and two line ends.
  std::snprintf(size, sizeof size, "%zx\r\n", text.size());
  return size + text + "\r\n";
}

StreamingPeer::StreamingPeer(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 8);
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

StreamingPeer::~StreamingPeer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  allowed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The listener is closed only after the join, as serve() may still be using it.
  thread_.join();
  ::close(listener_);
}

std::string StreamingPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StreamingPeer::allow() {
  {
    std::lock_guard lock(mutex_);
    ++allowances_;
  }
  allowed_.notify_all();
}

std::vector<std::string> StreamingPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t StreamingPeer::waitsInVain() const {
  std::lock_guard lock(mutex_);
  return waitsInVain_;
}

void StreamingPeer::serve() {
  for (;;) {
    const int socket = ::accept(listener_, nullptr, nullptr);
    if (socket < 0) return;
    answer(socket);
    ::close(socket);
  }
}

void StreamingPeer::answer(int socket) {
  std::string request = readRequest(socket);
  if (request.empty()) return;
  {
    // Recorded before the first byte goes out, so a client that sees the answer can find its
    // request in requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  writeAll(socket, script_.head);
  for (std::size_t i = 0; i < script_.parts.size(); ++i) {
    // Three parts need two allowances; unused ones stay counted and carry over to a later
    // connection.
    if (i > 0 && !waitForAllowance()) return;
    writeAll(socket, script_.parts[i]);
  }
}

// False when the peer is stopping.
bool StreamingPeer::waitForAllowance() {
  std::unique_lock lock(mutex_);
  const bool arrived = allowed_.wait_for(lock, std::chrono::seconds(20), [this] { return allowances_ > 0 || stopping_; });
  if (stopping_) return false;
  if (arrived) {
    --allowances_;
  } else {
    ++waitsInVain_;
  }
  return true;
}

}  // namespace velmora::testing
