// Operating-system services that only the programs need: the general heap's
// count (the statistics window's memory figure, the benchmarks) and the
// terminal test. The store's and the cataloguer's own services are in
// store/platform.h and store/platform_folders.h.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvb::platform {

// Bytes currently handed out by the general heap (malloc, new, std::string...).
std::int64_t HeapAllocatedBytes();
// Whether HeapAllocatedBytes counts every block exactly in this build. Where
// it does not (sanitizer builds, whose allocator is their own), it is the
// allocator's own estimate.
bool HeapCountIsExact();

// What the counting front on the general heap has seen (Linux with glibc, not
// under a sanitizer); all 0 where there is none. The front is linked only into
// the programs that read a count (target kvb_heapcount).
struct HeapCounts {
  std::int64_t Calls = 0;      // malloc, calloc, realloc, memalign... (new goes through malloc)
  std::int64_t InUse = 0;      // bytes in blocks not yet freed, by usable size
  std::int64_t PeakInUse = 0;  // highest InUse since ResetHeapPeak
};
HeapCounts HeapCountsNow();
// Starts a new peak from the bytes in use now.
void ResetHeapPeak();

// Whether `stream` goes to a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);

// Makes a write to a closed pipe an error of that write instead of a signal
// that ends the program (POSIX; nothing to do on Windows): a program that
// changes files says what it did, even when nobody reads its output.
void KeepRunningWhenOutputCloses();

}  // namespace kvb::platform
