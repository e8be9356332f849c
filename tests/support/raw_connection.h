// RawConnection: a blocking loopback TCP connection for tests, so a test
// controls exactly which bytes go over one connection (raw HTTP/1.1, a
// hand-made upgrade, plain bytes to a TLS port). Reads give up after 10
// seconds so a fault fails the test instead of hanging it.
//
// One thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::testing {

// Connects the TCP socket `fd` to 127.0.0.1:`port`, its reads bounded to 10
// seconds; false when the connection is refused.
bool connectToLoopback(int fd, std::uint16_t port);

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  void send(const std::string& bytes);

  struct Response {
    int status = 0;
    std::string head;
    std::string body;
  };

  // One response with a Content-Length body (none: an empty one); nullopt
  // when the connection closes (or stays silent) first.
  std::optional<Response> readResponse();

  // True when the server has closed the connection; false when it stays
  // open past the wait (or is reset).
  bool closedByPeer();

  // Whatever arrived, read until the server closed the connection or the
  // wait ran out.
  std::string received();

 private:
  bool receiveMore();

  int fd_;
  bool connected_ = false;
  std::string pending_;
  ssize_t lastReceive_ = 1;
};

}  // namespace velmora::testing
