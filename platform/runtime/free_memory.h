#pragma once

// Giving freed memory back to the system between stages of work, so that the next stage's peak
// is its own and not the sum of both.

namespace platform::runtime {

// Returns the heap's free pages and whatever freed large blocks the program's allocator keeps
// for reuse.
void releaseFreeMemory();

// Set by the executables' allocator: how it gives back the blocks it keeps. Without one (a
// library's own test, a sanitizer build), only the heap is trimmed.
void setKeptBlocksRelease(void (*release)());

}  // namespace platform::runtime
