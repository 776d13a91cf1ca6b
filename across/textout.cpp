/*
 * Formats numbered items on two threads and writes their text in item order. Each round covers two
 * neighbouring blocks, the lower for the calling thread and the upper for a helper. The writer is
 * touched only by the calling thread, after the join.
 */
#include "across/textout.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "text/ConsoleText.h"

namespace kvb::across {

void LineWriter::Flush() {
  std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
  FlushOutput(out_);
}

void WriteInOrder(std::size_t count, LineWriter& writer,
                  const std::function<void(std::size_t, int, std::string&)>& format) {
  // Big enough that starting a thread is cheap beside it, small enough to bound the text held.
  constexpr std::size_t kBlock = 4096;
  std::string first, second;
  for (std::size_t start = 0; start < count; start += 2 * kBlock) {
    const std::size_t middle = std::min(count, start + kBlock);
    const std::size_t end = std::min(count, start + 2 * kBlock);
    first.clear();
    second.clear();
    std::thread helper;
    std::exception_ptr failure;
    // With count 4096 or less the first block holds everything, so no helper starts.
    if (middle < end) {
      helper = std::thread([&] {
        try {
          for (std::size_t i = middle; i < end; ++i) format(i, 1, second);
        } catch (...) {
          failure = std::current_exception();
        }
      });
    }
    try {
      for (std::size_t i = start; i < middle; ++i) format(i, 0, first);
    } catch (...) {
      // Destroying a joinable std::thread ends the program, so join before rethrowing.
      if (helper.joinable()) helper.join();
      throw;
    }
    if (helper.joinable()) helper.join();
    if (failure) std::rethrow_exception(failure);
    writer.Lines(first);
    writer.Lines(second);
  }
}

}  // namespace kvb::across
