/*
 * Hands body bytes from a producer to a server through one string guarded by a mutex. write(),
 * end(), attach() and cancel() choose the callbacks to run while locked, hold them in locals and
 * call them after unlocking, so a callback may call back into the object. wakePending_ merges
 * wakes: once one is handed out, no other follows until take() or attach() clears the flag.
 */
#include "platform/streamed_body.h"

#include <utility>

namespace velmora::platform {

bool StreamedBody::write(std::string part) {
  std::function<void()> wake;
  std::function<void()> cancelled;
  bool accepted = true;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || cancelled_) return false;
    if (part.empty()) return true;
    // Bytes taken but not yet reported through sent() still count: with a limit of 10 and 8
    // unsent, a part of 2 fits and a part of 3 cancels.
    if (unsent_ + part.size() > queueLimit_) {
      accepted = false;
      cancelled = cancelLocked();
      wake = wakeDue();
    } else {
      unsent_ += part.size();
      queued_ += part;
      wake = wakeDue();
    }
  }
  if (cancelled) cancelled();
  if (wake) wake();
  return accepted;
}

void StreamedBody::end() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || cancelled_) return;
    ended_ = true;
    wake = wakeDue();
  }
  if (wake) wake();
}

void StreamedBody::onCancel(std::function<void()> cancelled) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      onCancel_ = std::move(cancelled);
      return;
    }
  }
  if (cancelled) cancelled();
}

bool StreamedBody::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void StreamedBody::attach(std::function<void()> wake) {
  std::function<void()> due;
  {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    wakePending_ = false;
    if (!queued_.empty() || ended_ || cancelled_) due = wakeDue();
  }
  if (due) due();
}

StreamedBody::Taken StreamedBody::take() {
  std::lock_guard lock(mutex_);
  wakePending_ = false;
  if (cancelled_) return {{}, false, true};
  return {std::exchange(queued_, {}), ended_, false};
}

void StreamedBody::sent(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Clamped at zero, since an unsigned count would wrap and refuse later writes.
  unsent_ -= bytes < unsent_ ? bytes : unsent_;
}

void StreamedBody::cancel() {
  std::function<void()> cancelled;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled = cancelLocked();
  }
  if (cancelled) cancelled();
}

std::function<void()> StreamedBody::wakeDue() {
  if (wakePending_ || !wake_) return nullptr;
  wakePending_ = true;
  return wake_;
}

std::function<void()> StreamedBody::cancelLocked() {
  cancelled_ = true;
  queued_.clear();
  // Emptying onCancel_ keeps the callback from running twice.
  return std::exchange(onCancel_, nullptr);
}

}  // namespace velmora::platform
