#include "platform/heap_pages.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace velmora::platform {

namespace {

// glibc gives each thread arena heaps of this size, mapped at a multiple of
// it (twice its largest mmap threshold on 64-bit systems), and grows them in
// place. A different allocator or layout only makes the hint land on memory
// it does not help: the advice never changes what memory holds.
constexpr std::uintptr_t kThreadHeapSpan = std::uintptr_t{64} << 20;

}  // namespace

void adviseHugePagesForThisThreadsHeap() {
  void* probe = std::malloc(1);  // lands in the heap of this thread's arena
  if (probe == nullptr) return;
  const std::uintptr_t heap = reinterpret_cast<std::uintptr_t>(probe) & ~(kThreadHeapSpan - 1);
  ::madvise(reinterpret_cast<void*>(heap), kThreadHeapSpan, MADV_HUGEPAGE);
  std::free(probe);
}

}  // namespace velmora::platform
