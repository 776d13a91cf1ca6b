/*
 * Replaces malloc and its relatives with functions that forward to glibc's own entry points and
 * keep three atomic totals: calls, bytes in use and their peak. Allocations pass through Taken,
 * which counts the call and lets Add raise the totals; free and realloc adjust the bytes
 * themselves. To measure a stretch of code, reset the peak, read the counts, run it and read them
 * again. Where the front is left out, the same functions report zeros.
 */
#include "bench/heap_count.h"

// Sanitizers bring their own allocator; a second front would undo their checks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVB_BENCH_HEAP_FRONT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KVB_BENCH_HEAP_FRONT 0
#endif
#endif
#if !defined(KVB_BENCH_HEAP_FRONT) && defined(__GLIBC__)
#define KVB_BENCH_HEAP_FRONT 1
#endif
#ifndef KVB_BENCH_HEAP_FRONT
#define KVB_BENCH_HEAP_FRONT 0
#endif

#if KVB_BENCH_HEAP_FRONT

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// The wrappers must call these names; calling malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Constant-initialised: malloc runs before any constructor.
std::atomic<std::int64_t> calls{0};
// Relaxed order is enough for these totals: they are plain numbers, and no other data is published
// through them.
std::atomic<std::int64_t> inUse{0};
std::atomic<std::int64_t> peak{0};

// free gets only a pointer, so bytes are counted by what glibc reports for the block, on the way
// in and out alike. This may be more than was asked for.
std::int64_t UsableSize(void* block) {
  return static_cast<std::int64_t>(::malloc_usable_size(block));
}

void Add(std::int64_t bytes) {
  const std::int64_t now = inUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t high = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads high, so the loop ends once this value is stored or another thread
  // has set one at least as high. With 90 in use and a peak of 100, adding 30 makes the peak 120.
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

void* Taken(void* block) {
  // A failed allocation counts as a call but adds no bytes.
  calls.fetch_add(1, std::memory_order_relaxed);
  if (block != nullptr) Add(UsableSize(block));
  return block;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return Taken(__libc_malloc(size)); }

void* calloc(std::size_t count, std::size_t size) noexcept {
  return Taken(__libc_calloc(count, size));
}

void free(void* block) noexcept {
  // The size must be read before the block is given back.
  if (block != nullptr) inUse.fetch_sub(UsableSize(block), std::memory_order_relaxed);
  __libc_free(block);
}

void* realloc(void* block, std::size_t size) noexcept {
  // Taken first, since the old block may be gone after the call.
  const std::int64_t before = block != nullptr ? UsableSize(block) : 0;
  void* moved = __libc_realloc(block, size);
  calls.fetch_add(1, std::memory_order_relaxed);
  if (moved != nullptr) {
    // Adds only the difference, negative when the block shrinks: 100 to 160 usable bytes adds 60.
    // A failed resize to a non-zero size leaves the old block and its count as they were.
    Add(UsableSize(moved) - before);
  } else if (block != nullptr && size == 0) {
    inUse.fetch_sub(before, std::memory_order_relaxed);  // glibc freed it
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
  // The alignment must be a power of two and a multiple of the pointer size. With 8-byte pointers
  // 16 passes, while 24 fails because 24 & 23 is 16.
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

namespace kvb::bench {

// Three separate loads, so the values need not belong to one instant while other threads allocate.
HeapCounts CurrentHeap() {
  return {calls.load(std::memory_order_relaxed), inUse.load(std::memory_order_relaxed),
          peak.load(std::memory_order_relaxed)};
}

void ResetHeapPeak() {
  // Starts from the bytes in use, not from 0, because blocks still held count towards the next
  // peak.
  peak.store(inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

bool HeapCountWorks() { return true; }

}  // namespace kvb::bench

#else

namespace kvb::bench {

HeapCounts CurrentHeap() { return {0, 0, 0}; }
void ResetHeapPeak() {}
// Lets callers tell these constant zeros from a real count of nothing.
bool HeapCountWorks() { return false; }

}  // namespace kvb::bench

#endif
