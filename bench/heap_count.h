// Counts the general heap of the benchmark program: allocation calls, bytes
// in use and the highest bytes in use since the last reset, so a benchmark can
// show what one statistics walk takes from the heap. A thin front on malloc
// and its relatives forwards to glibc; elsewhere the counts stay 0.
#pragma once

#include <cstdint>

namespace kvb::bench {

struct HeapCounts {
  std::int64_t Calls;      // malloc, calloc, realloc, memalign... (new goes through malloc)
  std::int64_t InUse;      // bytes in blocks not yet freed, by usable size
  std::int64_t PeakInUse;  // highest InUse since ResetHeapPeak
};

HeapCounts CurrentHeap();
// Starts a new peak from the bytes in use now.
void ResetHeapPeak();
// False where the front is left out (non-glibc, sanitizer builds).
bool HeapCountWorks();

}  // namespace kvb::bench
