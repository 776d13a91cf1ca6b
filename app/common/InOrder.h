// Several data sets at once, their output in the order given: the console
// programs' work on each data set runs on worker threads, one per processor,
// and the calling thread writes each result as soon as those before it are out.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kvb {

// Threads worth using: one per processor, at least 1.
unsigned ProcessorCount();

// Whether every path names a file of its own. Two handles on one file lock
// each other out, so such a list is worked on one data set at a time. A path
// that cannot be examined counts as its own file (its open fails either way).
bool DistinctFiles(const std::vector<std::string>& paths);
// For each path, the index of the first path that names the same file (its
// own index when none before it does): through another path, a hard or a
// symbolic link. A path that cannot be examined names a file of its own.
std::vector<std::size_t> FirstOfSameFile(const std::vector<std::string>& paths);

// Starts a thread; RunInOrder's tests swap in one that fails.
struct StartThread {
  template <typename Body>
  std::thread operator()(Body&& body) const {
    return std::thread(std::forward<Body>(body));
  }
};

// Runs work(i) for every i in [0, count) on up to `threads` threads and hands
// each result to emit(i, result) on the calling thread, in the order of i.
// At most `threads` items are in work or waiting to be written at a time. An exception from work(i)
// is thrown again from here at item i, after the workers have stopped. When
// the system gives fewer threads than asked for, it goes on with those it
// gave, or on the calling thread alone when it gave none.
template <typename Result, typename Work, typename Emit, typename Start = StartThread>
void RunInOrder(std::size_t count, unsigned threads, Work work, Emit emit, Start start = {}) {
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) emit(i, work(i));
    return;
  }
  struct Slot {
    std::optional<Result> Value;
    std::exception_ptr Error;
    bool Done = false;
  };
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next item a worker takes
  std::size_t written = 0;  // items handed to emit
  bool stop = false;
  const std::size_t ahead = threads;  // items in work or waiting to be written

  auto worker = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next == count || next < written + ahead; });
      if (stop || next == count) return;
      const std::size_t i = next++;
      lock.unlock();
      std::optional<Result> value;
      std::exception_ptr error;
      try {
        value.emplace(work(i));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      slots[i].Value = std::move(value);
      slots[i].Error = error;
      slots[i].Done = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.push_back(start(worker));
    } catch (...) {
      break;  // out of threads: the ones started do the work
    }
  }
  if (pool.empty()) {
    for (std::size_t i = 0; i < count; ++i) emit(i, work(i));
    return;
  }
  auto finish = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& thread : pool) thread.join();
  };

  try {
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slots[i].Done; });
      Slot slot = std::move(slots[i]);
      lock.unlock();
      if (slot.Error) std::rethrow_exception(slot.Error);
      emit(i, std::move(*slot.Value));
      lock.lock();
      written = i + 1;
      lock.unlock();
      changed.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace kvb
