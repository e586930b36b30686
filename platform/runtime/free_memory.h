#pragma once

// Giving freed memory back to the system between stages of work, so that the next stage's peak
// is its own and not the sum of both.

namespace platform::runtime {

// Returns the heap's free pages and whatever freed large blocks the program's allocator keeps
// for reuse.
void releaseFreeMemory();

// Returns the heap's free pages only, within a stage: memory freed by threads that are gone stays
// in their part of the heap, where no later block of another thread is carved from it. The large
// blocks kept are left for the stage's next ones.
void releaseFreeHeap();

// Set by the executables' allocator: how it gives back the blocks it keeps. Without one (a
// library's own test, a sanitizer build), only the heap is trimmed.
void setKeptBlocksRelease(void (*release)());

}  // namespace platform::runtime
