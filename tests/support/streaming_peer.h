// StreamingPeer: a loopback HTTP peer that writes its answer in parts, each
// part after the test (or the client's reaction) lets it, so a test can show
// that a client acts on the first part before the peer has finished, by a
// handshake instead of a timer.
//
// It takes connections one after another on its own thread, reads one
// request from each (head, then a Content-Length body), writes the script's
// head and first part, and before every later part waits (at most 20 s) for
// allow(); after the last part it closes the connection. A wait that runs out
// is counted (waitsInVain) and the rest of the answer is written anyway.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// One chunk of a chunked body, framed; an empty text is the last chunk.
std::string chunkOf(const std::string& text);

class StreamingPeer {
 public:
  struct Script {
    std::string head;                // status line and header fields, ending "\r\n\r\n"
    std::vector<std::string> parts;  // raw bytes, written in turn
  };

  explicit StreamingPeer(Script script);
  ~StreamingPeer();
  StreamingPeer(const StreamingPeer&) = delete;
  StreamingPeer& operator=(const StreamingPeer&) = delete;

  std::string url() const;
  // Lets the peer write its next part. Any thread.
  void allow();
  // The requests read so far, head and body as they came.
  std::vector<std::string> requests() const;
  std::size_t waitsInVain() const;

 private:
  void serve();
  void answer(int socket);
  bool waitForAllowance();

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable allowed_;
  std::size_t allowances_ = 0;  // guarded by mutex_
  std::size_t waitsInVain_ = 0;  // guarded by mutex_
  std::vector<std::string> requests_;  // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
};

}  // namespace velmora::testing
