// Text for people at a console: whole lines to a stream, with what a data set
// holds kept from sending control sequences to a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kvb {

// `text` with every byte below 0x20 and 0x7F written as \xNN.
std::string EscapeControlBytes(std::string_view text);

// Whole lines to one stream, escaped (EscapeControlBytes) when `escape` is set;
// the programs set it when the stream is a terminal (platform::IsTerminal).
class LineWriter {
 public:
  LineWriter(std::FILE* stream, bool escape) : stream_(stream), escape_(escape) {}

  bool Escapes() const { return escape_; }
  // `text` as this stream shows it: escaped or unchanged.
  std::string Shown(std::string_view text) const;
  // `text` as shown, then a line end.
  void Line(std::string_view text);
  // `text` byte for byte, for texts of our own (usage, headers).
  void Raw(std::string_view text);
  void Flush() { std::fflush(stream_); }

 private:
  std::FILE* stream_;
  bool escape_;
};

}  // namespace kvb
