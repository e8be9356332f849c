// StreamedBody: the body of an HttpServer response written in parts, as its
// producer has them (an answer relayed while it is being made). The producer
// makes one, answers with it in ServerResponse::stream, then write()s each
// part and end()s once; the server sends the head at once and the parts in
// the order written, as fast as the peer reads them.
//
// Bounded: bytes written and not yet sent count against the queue limit. A
// write that would pass it is refused and cancels the stream: the peer reads
// too slowly, and the server drops the connection instead of buffering
// without end. The stream is also cancelled when the peer goes away, a write
// to it fails or times out, the server stops, or the response is refused
// (an invalid status or header answers 500 instead). Once cancelled, write()
// returns false and the onCancel callback runs, once, on the thread that
// found out (an I/O thread, or the producer's own whose write was refused);
// it must not block or throw.
//
// Threads: any, concurrently; the state is guarded by one mutex, and no
// callback runs under it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace velmora::platform {

class StreamedBody {
 public:
  static constexpr std::size_t kDefaultQueueLimit = 1 << 20;

  explicit StreamedBody(std::size_t queueLimit = kDefaultQueueLimit) : queueLimit_(queueLimit) {}
  StreamedBody(const StreamedBody&) = delete;
  StreamedBody& operator=(const StreamedBody&) = delete;

  // Queues `part` (an empty one is skipped). False when the stream has
  // ended or was cancelled, or this write cancels it (past the limit).
  bool write(std::string part);
  // No more parts: the server ends the body once the queued ones are sent.
  void end();
  // `cancelled` runs once when the stream is cancelled before its end went
  // out; at once, on this thread, when it already is.
  void onCancel(std::function<void()> cancelled);
  bool cancelled() const;

  // The server's side.
  struct Taken {
    std::string bytes;  // every part queued so far, in order
    bool ended = false;      // and nothing follows them
    bool cancelled = false;  // stop: nothing is to be sent
  };
  // `wake` is called (never under the lock) whenever parts, the end or a
  // cancellation arrive while the server is not already due to take();
  // at once when something is waiting.
  void attach(std::function<void()> wake);
  Taken take();
  // `bytes` taken have been written to the peer: room in the queue again.
  void sent(std::size_t bytes);
  void cancel();

 private:
  // Under the lock: the wake to call once it is released, if any.
  std::function<void()> wakeDue();
  std::function<void()> cancelLocked();

  const std::size_t queueLimit_;
  mutable std::mutex mutex_;
  std::string queued_;
  std::size_t unsent_ = 0;  // queued plus taken and not yet sent
  bool ended_ = false;
  bool cancelled_ = false;
  bool wakePending_ = false;
  std::function<void()> wake_;
  std::function<void()> onCancel_;
};

}  // namespace velmora::platform
