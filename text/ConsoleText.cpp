/*
 * Writes lines to a stdio stream, escaped or as they are, and remembers why output first failed. A
 * line's text goes out through Raw, then its line end; a failed FlushOutput leaves its reason in
 * one process-wide atomic that FirstWriteError reads.
 */
#include "text/ConsoleText.h"

#include <atomic>
#include <cerrno>

#include "text/Cp1252.h"

namespace kvb {

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string LineWriter::Shown(std::string_view text) const {
  return escape_ ? EscapeControlBytes(text) : std::string(text);
}

void LineWriter::Line(std::string_view text) {
  if (before_ != nullptr) FlushOutput(before_);
  if (escape_) {
    Raw(EscapeControlBytes(text));
  } else {
    Raw(text);
  }
  std::fputc('\n', stream_);
}

void LineWriter::Cp1252Line(std::string_view text) {
  if (before_ != nullptr) FlushOutput(before_);
  decoded_.clear();
  AppendCp1252AsUserText(text, escape_, decoded_);
  Raw(decoded_);
  std::fputc('\n', stream_);
}

namespace {
std::atomic<int> g_firstWriteError{0};
}  // namespace

bool FlushOutput(std::FILE* stream) {
  // Cleared so that a value found after a failed flush was set during it.
  errno = 0;
  if (std::fflush(stream) == 0) return true;
  int expected = 0;
  // The exchange succeeds only while the stored value is 0, so later failures keep the first
  // reason. EIO stands in for an unset errno, because 0 means no failure.
  g_firstWriteError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
  return false;
}

int FirstWriteError() { return g_firstWriteError.load(); }

void LineWriter::Raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream_); }

}  // namespace kvb
