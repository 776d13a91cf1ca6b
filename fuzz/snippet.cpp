// Turns a fuzz input into the DataSetBuilder calls that make its data set, so
// that a finding can be reported and turned into a unit test.
//
//   fuzz_snippet INPUT           an input of fuzz_search or fuzz_stats (option prefix first)
//   fuzz_snippet --bare FILE     a data set file as it is
//
// Records are written as Disc/Folder/File/EndFolder/EndDisc while they are
// whole; whatever follows the first record that is not is written as Raw bytes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "store/kvbdef.h"

namespace kvb::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A C++ string literal; octal escapes keep the following characters apart.
std::string Literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // A quote or backslash would end the literal or start an escape, so both get a backslash of
    // their own.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7F && c != '?') {
      out += c;
    } else {
      // Control bytes, bytes from 0x7F up and '?' come here; two question marks in a row could
      // start a trigraph. Three digits are the most an octal escape takes, so byte 0x01 before the
      // digit 2 gives \0012 and stays two characters.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", u);
      out += escaped;
    }
  }
  out += '"';
  // A string built from a bare literal would stop at its first zero byte, so the length is passed
  // as well.
  if (text.find('\0') != std::string_view::npos) {
    return "std::string(" + out + ", " + std::to_string(text.size()) + ")";
  }
  return out;
}

std::string ByteList(const std::uint8_t* bytes, std::size_t count) {
  std::string out = "{";
  for (std::size_t i = 0; i < count; ++i) {
    char value[8];
    // The longest piece, ", 255", is five characters and its terminator, which fits the buffer.
    std::snprintf(value, sizeof value, "%s%u", i == 0 ? "" : ", ", bytes[i]);
    out += value;
  }
  return out + "}";
}

// Reads four bytes, lowest first, at any alignment: 78 56 34 12 gives 0x12345678. Each byte is
// widened before its shift, as a plain int could overflow at 24 bits. The caller makes sure that
// four bytes are there.
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The text up to its first zero byte, or the whole field when it has none; the search does not run
// past the field.
std::string FixedText(const std::uint8_t* field, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(field),
                     strnlen(reinterpret_cast<const char*>(field), size));
}

// Prints the declaration of b, on which the calls from PrintRecords are made. Each way out
// declares it, either from raw bytes or from a HeaderSpec.
void PrintHeader(const Bytes& data) {
  if (data.size() < kHeaderSize) {
    std::printf("writer::DataSetBuilder b(std::vector<std::uint8_t>%s);  // no whole header\n",
                ByteList(data.data(), data.size()).c_str());
    return;
  }
  const std::uint8_t* h = data.data();
  struct Field {
    const char* Name;
    std::uint32_t Offset;
    std::uint32_t Size;
  };
  const Field texts[] = {{"Text64", kText64Offset, kText64Size},
                         {"Text128", kText128Offset, kText128Size},
                         {"LockText", kLockTextOffset, kLockTextSize}};
  // The writer zero-fills a text field after its text; a header with other
  // bytes there is given whole.
  for (const Field& field : texts) {
    const std::size_t length = FixedText(h + field.Offset, field.Size).size();
    for (std::size_t i = length; i < field.Size; ++i) {
      if (h[field.Offset + i] != 0 || length == field.Size) {
        std::printf("writer::DataSetBuilder b(std::vector<std::uint8_t>%s);  // the header\n",
                    ByteList(h, kHeaderSize).c_str());
        return;
      }
    }
  }
  std::printf("writer::HeaderSpec header;\n");
  // Magic, Version and Reserved get a line only when they differ from the expected value, so such
  // a line marks an odd header.
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    std::printf("header.Magic = %s;\n",
                Literal(std::string_view(reinterpret_cast<const char*>(h), 4)).c_str());
  }
  if (U32(h + kVersionOffset) != kVersion) {
    std::printf("header.Version = %s;\n", Hex(U32(h + kVersionOffset)).c_str());
  }
  if (U32(h + kReservedOffset) != 0) {
    std::printf("header.Reserved = %s;\n", Hex(U32(h + kReservedOffset)).c_str());
  }
  std::printf("header.Created = %s;\n", Hex(U32(h + kCreatedOffset)).c_str());
  std::printf("header.Modified = %s;\n", Hex(U32(h + kModifiedOffset)).c_str());
  for (const Field& field : texts) {
    const std::string text = FixedText(h + field.Offset, field.Size);
    if (!text.empty()) std::printf("header.%s = %s;\n", field.Name, Literal(text).c_str());
  }
  std::printf("writer::DataSetBuilder b(header);\n");
}

void PrintRecords(const Bytes& data) {
  std::size_t at = kHeaderSize;
  const std::size_t size = data.size();
  // Reads a text with a 16-bit length before it, low byte first: 03 00 61 62 63 gives "abc" and
  // moves pos by 5. When the length or the text is cut short, pos and out stay as they were. The
  // subtractions cannot wrap because pos never passes size.
  auto text = [&](std::size_t& pos, std::string& out) {
    if (size - pos < 2) return false;
    const std::size_t count = data[pos] | (std::size_t{data[pos + 1]} << 8);
    if (size - pos - 2 < count) return false;
    out.assign(reinterpret_cast<const char*>(data.data() + pos + 2), count);
    pos += 2 + count;
    return true;
  };
  while (at < size) {
    const std::uint8_t tag = data[at];
    std::size_t pos = at + 1;
    bool whole = false;
    if (tag == RT_DISC && size - pos >= kDiscBodySize) {
      const std::uint8_t* body = data.data() + pos;
      // Trailing zeros of the disc data are dropped: 41 42 00 00 is printed as {65, 66}, and all
      // zeros leave the argument out. Zeros between other bytes stay.
      std::size_t used = kDiscDataSize;
      while (used > 0 && body[used - 1] == 0) --used;
      // The temporary strings behind the c_str() calls live until the whole printf statement ends.
      std::printf("b.Disc(false, %s%s%s);  // at %zu\n", Hex(U32(body + kDiscSpanOffset)).c_str(),
                  used != 0 ? ", " : "", used != 0 ? ByteList(body, used).c_str() : "", at);
      pos += kDiscBodySize;
      whole = true;
    } else if (tag == RT_FOLDER) {
      std::string name;
      if (text(pos, name)) {
        std::printf("b.Folder(%s);  // at %zu\n", Literal(name).c_str(), at);
        whole = true;
      }
    } else if (tag == RT_FILE) {
      std::string name, extra;
      // The size and the stamp take four bytes each. If they or the second text are cut short, pos
      // may have moved already, but at still marks the tag.
      if (text(pos, name) && size - pos >= 8) {
        const std::uint32_t fileSize = U32(data.data() + pos);
        // The stamp is printed signed, so FF FF FF FF comes out as -1.
        const auto stamp = static_cast<std::int32_t>(U32(data.data() + pos + 4));
        pos += 8;
        if (text(pos, extra)) {
          std::printf("b.File(%s, %uu, %d%s%s);  // at %zu\n", Literal(name).c_str(), fileSize,
                      stamp, extra.empty() ? "" : ", ", extra.empty() ? "" : Literal(extra).c_str(),
                      at);
          whole = true;
        }
      }
    } else if (tag == RT_END_FOLDER) {
      std::printf("b.EndFolder();  // at %zu\n", at);
      whole = true;
    } else if (tag == RT_END_DISC) {
      std::printf("b.EndDisc();  // at %zu\n", at);
      whole = true;
    }
    // Nothing has been printed for this record yet, so Raw starts at its tag and takes all the
    // rest. Reading stops there, as no later record boundary is known.
    if (!whole) {
      std::printf("b.Raw(%s);  // at %zu: %s\n", ByteList(data.data() + at, size - at).c_str(), at,
                  tag >= RT_DISC && tag <= RT_END_DISC ? "a record cut short" : "no record tag");
      return;
    }
    // pos is past the tag at least, so each round moves forward.
    at = pos;
  }
}

int Run(int argc, char** argv) {
  const bool bare = argc == 3 && std::strcmp(argv[1], "--bare") == 0;
  if (argc != 2 && !bare) {
    std::fprintf(stderr, "usage: fuzz_snippet INPUT | fuzz_snippet --bare DATASET\n");
    return 2;
  }
  // The file is the last argument in both forms. Binary mode keeps line-end bytes from being
  // translated.
  std::ifstream in(argv[argc - 1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz_snippet: cannot read %s\n", argv[argc - 1]);
    return 1;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes data = input;
  if (!bare) {
    const SplitInput split = Split(input.data(), input.size());
    std::printf("// option prefix: %s\n", ByteList(split.Options, split.OptionSize).c_str());
    // The split is made on input and copied into data, a separate vector, so the assignment does
    // not overwrite what it reads.
    data.assign(split.DataSet, split.DataSet + split.DataSetSize);
  }
  PrintHeader(data);
  // A header cut short has been printed whole by PrintHeader, and a data set of just a header has
  // no records. Malformed data still ends with 0; 1 means an unreadable file and 2 wrong
  // arguments.
  if (data.size() > kHeaderSize) PrintRecords(data);
  return 0;
}

}  // namespace
}  // namespace kvb::fuzz

int main(int argc, char** argv) { return kvb::fuzz::Run(argc, argv); }
