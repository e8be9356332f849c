// runIsolated: runs a piece of work in a child process of its own, so that a
// fault in a library it calls (a crash, a read of memory the library freed,
// an endless loop) can neither corrupt nor stop the caller.
//
// The child is a fork() of the caller: it starts with a copy of the caller's
// memory and only the calling thread. So `work` must not wait for a lock
// another thread may hold (the C library's allocator and stdio are safe),
// and nothing it changes reaches the caller: its only way back is the bytes
// it returns. It must not touch the caller's sockets or files.
//
// Threads: any thread; blocks until the child has finished or been killed.
// A child forked by a concurrent call holds this call's pipe until it ends,
// so concurrent calls may wait for each other's children.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/result.h"

namespace velmora::platform {

// What `work` returned in the child. An error when the child could not
// start, ended by a signal (a crash) or with a failure status (`work`
// threw), or was still running after `timeout` (it is then killed).
Result<std::string> runIsolated(const std::function<std::string()>& work, std::chrono::milliseconds timeout);

}  // namespace velmora::platform
