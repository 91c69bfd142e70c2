// populate_pages::ForWriting: has the kernel map the pages of a freshly allocated buffer that is about to be
// written through, in one call, instead of one page fault at a time as the writes first touch
// them. A long movie's index writes megabytes of fresh memory when the movie opens, and a fault
// a page is much of that time.
//
// Only the pages wholly inside the buffer are mapped (the others may be shared with other
// allocations, and are faulted in as usual). Where the kernel cannot do it, nothing happens.
// Safe from any thread; keeps nothing.
#pragma once

#include <cstddef>

namespace populate_pages {

void ForWriting(void* data, size_t bytes);

}  // namespace populate_pages
