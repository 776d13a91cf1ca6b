// Text for people at a console: whole lines to a stream, with what a data set
// holds kept from sending control sequences to a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kvb {

// Flushes `stream`. stdio keeps only a flag when a write fails, and errno
// is gone by the time a program checks its output at the end, so the first
// failure's reason (an errno value) is kept: FirstWriteError() gives it, 0
// while every flush went well. False when this flush failed.
bool FlushOutput(std::FILE* stream);
int FirstWriteError();

// `text` with every byte below 0x20 and 0x7F written as \xNN.
std::string EscapeControlBytes(std::string_view text);

// Whole lines to one stream, escaped (EscapeControlBytes) when `escape` is set;
// the programs set it when the stream is a terminal (platform::IsTerminal).
// With `before`, that stream is flushed before every line, so that where both
// go to one place an error line follows the output it belongs to.
class LineWriter {
 public:
  LineWriter(std::FILE* stream, bool escape, std::FILE* before = nullptr)
      : stream_(stream), before_(before), escape_(escape) {
    decoded_.reserve(1024);  // before any run, so a run's heap count does not see it
  }

  bool Escapes() const { return escape_; }
  // `text` as this stream shows it: escaped or unchanged.
  std::string Shown(std::string_view text) const;
  // `text` as shown, then a line end.
  void Line(std::string_view text);
  // A line of a data set's texts: decoded from code page 1252 into the user's
  // encoding, control characters escaped when `escape` is set.
  void Cp1252Line(std::string_view text);
  // `text` byte for byte, for texts of our own (usage, headers).
  void Raw(std::string_view text);
  void Flush() { FlushOutput(stream_); }

 private:
  std::FILE* stream_;
  std::FILE* before_;
  bool escape_;
  std::string decoded_;
};

}  // namespace kvb
