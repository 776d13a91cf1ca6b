// The texts that kvbdups and kvbdiff write: JSON strings, guarded CSV cells,
// control bytes shown on a terminal, stamps as times. Kept together so they
// can move to the shared text library in one step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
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

// Whether `stream` is a terminal (control bytes are then shown escaped).
bool IsTerminal(std::FILE* stream);

// `utf8` as a JSON string, quotes included; control characters as \uXXXX.
std::string JsonString(std::string_view utf8);

// One JSON object, member by member in the order added; names are ASCII.
class JsonObject {
 public:
  JsonObject& Raw(std::string_view name, std::string_view json);
  JsonObject& Text(std::string_view name, std::string_view utf8);
  JsonObject& Number(std::string_view name, std::uint64_t value);
  JsonObject& Null(std::string_view name);
  // The object's text; the builder is spent afterwards.
  std::string Close();

 private:
  std::string text_ = "{";
};

// One CSV cell (RFC 4180). A text that a spreadsheet would take for a formula
// (it begins with =, +, -, @, a tab or CR) gets a leading apostrophe.
std::string CsvText(std::string_view utf8);
// A number cell: written as it is.
inline std::string CsvNumber(std::uint64_t value) { return std::to_string(value); }
// Cells joined by commas (already made by CsvText / CsvNumber).
std::string CsvRow(std::initializer_list<std::string_view> cells);

// Bytes below 0x20 and DEL as \xNN, for a terminal.
std::string EscapeControlBytes(std::string_view text);

// A path from the command line as UTF-8 (decoded from 1252 unless UTF-8 already).
std::string PathUtf8(std::string_view path);

// "2004-06-15T13:45:30", or "" when the stamp names no valid time.
std::string StampText(std::uint32_t stamp);

}  // namespace kvb::across
