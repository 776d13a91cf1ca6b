// The heap's allocated-bytes count that a run's DeltaMem is taken from.
//
// The allocator's own statistics (platform::HeapAllocatedBytes, mallinfo2)
// count small blocks parked in glibc's per-thread cache as still in use, so a
// run that gives back everything shows a few hundred bytes more or less,
// depending on the data set. Where it can, the program therefore counts the
// blocks itself: it puts a thin counting front on malloc and its relatives
// (glibc allows a program to replace them) that forwards to glibc's allocator.
#pragma once

#include <cstdint>

namespace kvb {

// Bytes in the blocks of the general heap (malloc, new, std::string, ...)
// handed out and not yet given back, counted by usable block size. In builds
// whose sanitizer brings its own allocator the counting front is left out and
// this is platform::HeapAllocatedBytes() instead (see HeapCountIsExact).
std::int64_t HeapInUse();

// Whether HeapInUse counts every block exactly in this build.
bool HeapCountIsExact();

}  // namespace kvb
