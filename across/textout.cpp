#include "across/textout.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "store/kvb_io.h"
#include "text/Cp1252.h"

namespace kvb::across {

void LineWriter::Flush() {
  std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
  std::fflush(out_);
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
      if (helper.joinable()) helper.join();
      throw;
    }
    if (helper.joinable()) helper.join();
    if (failure) std::rethrow_exception(failure);
    writer.Lines(first);
    writer.Lines(second);
  }
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    bool c1 = false;
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      c1 = next >= 0x80 && next <= 0x9F;  // U+0080..U+009F, which some terminals act on
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(utf8[++i]) : byte;
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

JsonObject& JsonObject::Raw(std::string_view name, std::string_view json) {
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(name);
  text_ += ':';
  text_ += json;
  return *this;
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view utf8) {
  return Raw(name, JsonString(utf8));
}

JsonObject& JsonObject::Number(std::string_view name, std::uint64_t value) {
  return Raw(name, std::to_string(value));
}

JsonObject& JsonObject::Null(std::string_view name) { return Raw(name, "null"); }

std::string JsonObject::Close() {
  text_ += '}';
  return std::move(text_);
}

std::string CsvText(std::string_view utf8) {
  std::string cell;
  if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos) {
    cell += '\'';
  }
  cell += utf8;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvRow(std::initializer_list<std::string_view> cells) {
  std::string row;
  bool first = true;
  for (const std::string_view cell : cells) {
    if (!first) row += ',';
    first = false;
    row += cell;
  }
  return row;
}

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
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

std::string PathUtf8(std::string_view path) {
  return IsValidUtf8(path) ? std::string(path) : Cp1252ToUtf8(path);
}

std::string StampText(std::uint32_t stamp) {
  platform::CalendarTime time{};
  time.Year = static_cast<std::uint16_t>(1980 + (stamp >> 25));
  time.Month = static_cast<std::uint16_t>((stamp >> 21) & 0x0F);
  time.Day = static_cast<std::uint16_t>((stamp >> 16) & 0x1F);
  time.Hour = static_cast<std::uint16_t>((stamp >> 11) & 0x1F);
  time.Minute = static_cast<std::uint16_t>((stamp >> 5) & 0x3F);
  time.Second = static_cast<std::uint16_t>((stamp & 0x1F) * 2);
  // The store's own conversion decides: a valid time gives its stamp back.
  const std::uint32_t again = SystemTimeToDosStamp(time);
  if (again == 0 || again != stamp) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{time.Year},
                unsigned{time.Month}, unsigned{time.Day}, unsigned{time.Hour},
                unsigned{time.Minute}, unsigned{time.Second});
  return text;
}

}  // namespace kvb::across
