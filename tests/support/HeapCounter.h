#pragma once

#include <cstddef>

namespace sonarglow::test {

// Counts every heap block the process allocates: operator new, Qt's containers and QImage all end in
// malloc, calloc or realloc, which HeapCounter.cpp replaces. A replaced malloc must be linked into the test
// binary itself, so list HeapCounter.cpp in the test's SOURCES (not through a library). The sanitizers
// replace malloc themselves: such tests are built with NOSANITIZE.

// Blocks allocated since the process started.
long heapBlocks();
// True when the count grows as Qt allocates: the replacement is linked into this binary.
bool countsQtAllocations();

// Blocks of at least `bytes` (each calloc counted by its whole size) allocated since the process started;
// none are counted until a size is set.
long largeHeapBlocks();
void setLargeBlockSize(std::size_t bytes);
// Stops counting large blocks.
void clearLargeBlockSize();

} // namespace sonarglow::test
