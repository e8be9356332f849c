/*
 * Counts visits under the shared state's mutex, so that end() can refuse newcomers and sleep until
 * the count reaches zero.
 */
#include "engine/lifetime.h"

namespace velmora::engine {

Lifetime::Visit::Visit(std::shared_ptr<State> state) {
  std::lock_guard lock(state->mutex);
  if (!state->alive) return;
  ++state->visits;
  state_ = std::move(state);
}

Lifetime::Visit::~Visit() {
  if (!state_) return;
  bool last = false;
  {
    std::lock_guard lock(state_->mutex);
    last = --state_->visits == 0;
  }
  // The visit's own shared_ptr keeps the condition variable alive here, even if end() has already
  // returned and the Lifetime is gone.
  if (last) state_->left.notify_all();
}

void Lifetime::end() {
  std::unique_lock lock(state_->mutex);
  state_->alive = false;
  state_->left.wait(lock, [this] { return state_->visits == 0; });
}

}  // namespace velmora::engine
