// How kvbdups and kvbdiff write their listings: lines gathered in large
// blocks, formatted on two threads. The texts themselves come from text/.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace kvb::across {

// Lines gathered in a large buffer before they are written: listings can run
// to millions of lines.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  ~LineWriter() { Flush(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  void Line(std::string_view text) {
    buffer_ += text;
    buffer_ += '\n';
    if (buffer_.size() > (1u << 16)) Flush();
  }
  // Text of whole lines, newlines included.
  void Lines(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() > (1u << 16)) Flush();
  }
  void Flush();

 private:
  std::FILE* out_;
  std::string buffer_;
};

// Formats items 0..count-1 on two threads, in blocks, and writes their text
// in item order. `format(item, worker, out)` appends the item's lines to
// `out`; `worker` (0 or 1) picks state that only one thread touches.
void WriteInOrder(
    std::size_t count, LineWriter& writer,
    const std::function<void(std::size_t item, int worker, std::string& out)>& format);

}  // namespace kvb::across
