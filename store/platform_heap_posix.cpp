// The general heap's count of bytes in use, for the window's DeltaMem (Linux).
//
// glibc's own statistics (mallinfo2) count small blocks parked in its
// per-thread cache as still in use, so a run that gives back everything shows
// a few hundred bytes more or less, depending on the data set. Where it can,
// the program therefore counts the blocks itself: a thin counting front on
// malloc and its relatives (glibc allows a program to replace them) forwards
// to glibc's allocator. It sits in an object of its own beside
// HeapAllocatedBytes, so that it is linked exactly into the programs that read
// the count, and a program with a front of its own (the benchmarks) keeps it.
#include <malloc.h>

#include "store/platform.h"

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
std::atomic<std::int64_t> bytesInUse{0};

std::int64_t UsableSize(void* block) {
  return static_cast<std::int64_t>(::malloc_usable_size(block));
}

void* Taken(void* block) {
  if (block != nullptr) bytesInUse.fetch_add(UsableSize(block), std::memory_order_relaxed);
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
  if (moved != nullptr) {
    bytesInUse.fetch_add(UsableSize(moved) - before, std::memory_order_relaxed);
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

}  // namespace kvb::platform

#else

namespace kvb::platform {

std::int64_t HeapAllocatedBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}
bool HeapCountIsExact() { return false; }

}  // namespace kvb::platform

#endif
