// Huge pages for a thread's malloc heap: a hint to the kernel that the
// memory the calling thread allocates from should be backed by transparent
// huge pages where the system allows them on request ("madvise" mode).
//
// A server that opens thousands of connections at once touches tens of
// megabytes of fresh heap within a second; in 4 KB pages that is a page fault
// per page, and on a virtual machine each fault is dear. Call it on the
// thread whose heap it concerns, once, before that thread's work starts.
// Nothing changes where huge pages are off or always on; it never fails.
#pragma once

namespace velmora::platform {

void adviseHugePagesForThisThreadsHeap();

}  // namespace velmora::platform
