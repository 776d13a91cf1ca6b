// The general heap's count of bytes in use, for the window's DeltaMem (Linux).
//
// glibc's own statistics (mallinfo2) count small blocks parked in its
// per-thread cache as still in use, so a run that gives back everything shows
// a few hundred bytes more or less, depending on the data set. Where it can,
// the program therefore counts the blocks itself: a thin counting front on
// malloc and its relatives (glibc allows a program to replace them) forwards
// to glibc's allocator, counting calls, bytes in use and their peak.
//
// It is no part of the kvb_common archive: every object that calls malloc would
// pull it from there into every program. The target kvb_heapcount (an object
// library) links it into the programs that read a count: those that run
// TForm1 (through kvb_app) and the benchmarks.
#include <malloc.h>

#include "app/common/platform_programs.h"

// Sanitizers replace malloc themselves; a second front would undo their checks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVB_COUNTING_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KVB_COUNTING_MALLOC 0
#endif
#endif
#if !defined(KVB_COUNTING_MALLOC) && defined(__GLIBC__)
#define KVB_COUNTING_MALLOC 1
#endif
#ifndef KVB_COUNTING_MALLOC
#define KVB_COUNTING_MALLOC 0
#endif

#if KVB_COUNTING_MALLOC

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own allocator, under the names it exports for replacements like this one.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Constant-initialised: valid before any constructor runs, as malloc is called early.
std::atomic<std::int64_t> calls{0};
std::atomic<std::int64_t> bytesInUse{0};
std::atomic<std::int64_t> peak{0};

std::int64_t UsableSize(void* block) {
  return static_cast<std::int64_t>(::malloc_usable_size(block));
}

void Add(std::int64_t bytes) {
  const std::int64_t now = bytesInUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t high = peak.load(std::memory_order_relaxed);
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

void* Taken(void* block) {
  calls.fetch_add(1, std::memory_order_relaxed);
  if (block != nullptr) Add(UsableSize(block));
  return block;
}

}  // namespace

// Every allocating entry point is covered, so each block freed here was counted when made.
extern "C" {

void* malloc(std::size_t size) noexcept { return Taken(__libc_malloc(size)); }

void* calloc(std::size_t count, std::size_t size) noexcept {
  return Taken(__libc_calloc(count, size));
}

void free(void* block) noexcept {
  if (block != nullptr) bytesInUse.fetch_sub(UsableSize(block), std::memory_order_relaxed);
  __libc_free(block);
}

void* realloc(void* block, std::size_t size) noexcept {
  const std::int64_t before = block != nullptr ? UsableSize(block) : 0;
  void* moved = __libc_realloc(block, size);
  calls.fetch_add(1, std::memory_order_relaxed);
  if (moved != nullptr) {
    Add(UsableSize(moved) - before);
  } else if (block != nullptr && size == 0) {
    bytesInUse.fetch_sub(before, std::memory_order_relaxed);  // glibc freed it
  }
  return moved;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Taken(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return Taken(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *result = Taken(block);
  return 0;
}

void* valloc(std::size_t size) noexcept { return Taken(__libc_valloc(size)); }

void* pvalloc(std::size_t size) noexcept { return Taken(__libc_pvalloc(size)); }

}  // extern "C"

namespace kvb::platform {

std::int64_t HeapAllocatedBytes() { return bytesInUse.load(std::memory_order_relaxed); }
bool HeapCountIsExact() { return true; }

HeapCounts HeapCountsNow() {
  return {calls.load(std::memory_order_relaxed), bytesInUse.load(std::memory_order_relaxed),
          peak.load(std::memory_order_relaxed)};
}

void ResetHeapPeak() {
  peak.store(bytesInUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace kvb::platform

#else

namespace kvb::platform {

std::int64_t HeapAllocatedBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}
bool HeapCountIsExact() { return false; }

HeapCounts HeapCountsNow() { return {}; }
void ResetHeapPeak() {}

}  // namespace kvb::platform

#endif
