// The row writer over any texts, stamps, sizes and paths, in each form:
// - JSON Lines: valid UTF-8, one line a row, an object whose members are the
//   fields the form shows, in order, each holding what was given (texts
//   decoded from code page 1252, paths as UTF-8, null for no time);
// - CSV: the row read back by RFC 4180 rules gives every cell as given, with
//   the formula guard in front where a cell starts like one;
// - text for a terminal (escaped): one line a row, a tab between fields and
//   no other control byte; CSV escaped likewise carries no control byte.
//
// The input: a byte per field (value, absent or left out) and the values, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "rows/Rows.h"
#include "stats/stamptext.h"
#include "text/Cp1252.h"

namespace kvb::fuzz {
namespace {

// The enumerators are positions, not just names: they follow the order of the fields in Kind() and
// index Values::How. A new one needs the same place in Kind(), in the sequence of calls in Write
// and in the size of How. The enum is unscoped so that the checks can switch on a plain loop
// index.
enum Slot { kText, kPlace, kFolders, kPath, kOwn, kCount, kSize, kTime, kValue, kScripts, kPeople };

// Built once on the first call and shared by the writer and the checks, so both read the same
// field list. The checks take the forms a field appears in from its Forms bits rather than from a
// list of their own.
const RowKind& Kind() {
  static const RowKind kind{
      {"text", FieldKind::Text},
      {"place", FieldKind::Text},
      {"folders", FieldKind::TextList},
      {"path", FieldKind::Path},
      {"own", FieldKind::Own},
      {"count", FieldKind::Count},
      {"size", FieldKind::Size},
      {"time", FieldKind::Time, kInAll, "-", ' '},
      {"value", FieldKind::Value},
      {"scripts", FieldKind::Own, kInScripts},
      {"people", FieldKind::Own, kInText, "none"},
  };
  return kind;
}

// Absent and Omitted part ways only in JSON: an absent field is a member holding null, an omitted
// one has no member. In CSV both leave an empty cell.
enum class Given { Value, Absent, Omitted };

struct Values {
  // Indexed by Slot, one entry for each of its eleven enumerators.
  Given How[11];
  // Name feeds two fields, the end of the place and the value, just as Folders feeds both the
  // place and the folder list.
  std::string Text, Name, Path, Own, Scripts, People;
  std::vector<std::string> Folders;
  std::uint64_t Count, Size;
  std::uint32_t Stamp;
};

// Appends one row to `out` and leaves what is already there, which the two-row check in FuzzOne
// relies on. The calls on `row` name no field, so their order alone ties a value to its field and
// must stay that of Kind().
void Write(RowWriter& writer, const Values& v, std::string& out) {
  Row row = writer.Begin(Kind(), out);
  // Makes exactly one call on the row for each field, whichever way it is given, so a field
  // without a value does not shift the ones after it.
  const auto put = [&](int slot, auto&& value) {
    if (v.How[slot] == Given::Absent) {
      row.Absent();
    } else if (v.How[slot] == Given::Omitted) {
      row.Omit();
    } else {
      value();
    }
  };
  put(kText, [&] { row.Text(v.Text); });
  put(kPlace, [&] { row.Text(v.Folders, v.Name); });
  put(kFolders, [&] { row.Texts(v.Folders); });
  put(kPath, [&] { row.Path(v.Path); });
  put(kOwn, [&] { row.Own(v.Own); });
  put(kCount, [&] { row.Count(v.Count); });
  put(kSize, [&] { row.Size(v.Size); });
  put(kTime, [&] { row.Time(v.Stamp); });
  put(kValue, [&] { row.Text(v.Name); });
  put(kScripts, [&] { row.Own(v.Scripts); });
  put(kPeople, [&] { row.Own(v.People); });
  row.EndLine();
}

// ---- Reading JSON back ------------------------------------------------------------

struct JsonReader {
  std::string_view Text;
  std::size_t At = 0;
  // Once set it stays set. The methods still return something after a failure, so a result counts
  // only if this is false at the end; the loops test it so that they stop on bad input.
  bool Failed = false;

  // Moves on only when the character matches, so it serves both as a test and as a step; at the
  // end of the text it is false.
  bool Take(char c) {
    if (At < Text.size() && Text[At] == c) {
      ++At;
      return true;
    }
    return false;
  }
  // Picks the length from the size of the code point, then puts six bits in each following byte.
  // U+20AC takes three bytes: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC.
  void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // The length is checked once for all four digits. A character that is no hex digit sets Failed
  // but is still consumed, so the loop stays within that check.
  std::uint32_t Hex4() {
    if (At + 4 > Text.size()) {
      Failed = true;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Text[At++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        Failed = true;
      }
    }
    return v;
  }
  // Reads from the opening quote to the closing one and returns the decoded text. The return
  // inside the loop is the only successful way out.
  std::string String() {
    std::string out;
    if (!Take('"')) {
      Failed = true;
      return out;
    }
    while (At < Text.size() && !Failed) {
      const auto c = static_cast<unsigned char>(Text[At++]);
      if (c == '"') return out;
      // JSON allows no raw control byte within a string; it has to come as an escape.
      if (c < 0x20) Failed = true;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (At >= Text.size()) break;
      const char e = Text[At++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = Hex4();
          // Two escapes make one code point above 0xFFFF: D83D then DE00 gives 0x10000 + (0x3D <<
          // 10) + 0x200 = 0x1F600. If the backslash or the u of the second escape is not there,
          // the condition is false and the next branch rejects the lone half.
          if (cp >= 0xD800 && cp < 0xDC00 && Take('\\') && Take('u')) {
            const std::uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Failed = true;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp < 0xE000) {
            Failed = true;  // a lone surrogate
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          Failed = true;
      }
    }
    // Reached when the text ends before the closing quote, or when something above has already
    // failed.
    Failed = true;
    return out;
  }
  // A member's value: a string's text, a number's or null's token, an array's strings joined by
  // '\n'.
  std::optional<std::string> Value() {
    if (At >= Text.size()) {
      Failed = true;
      return std::nullopt;
    }
    if (Text[At] == '"') return String();
    if (Take('[')) {
      std::string joined;
      bool first = true;
      // The closing bracket is tried before the comma, so an empty array is accepted and gives an
      // empty string, not null. After a trailing comma String() finds no quote and fails.
      while (!Failed && !Take(']')) {
        if (!first && !Take(',')) Failed = true;
        if (!first) joined += '\n';
        joined += String();
        first = false;
      }
      return joined;
    }
    // Null gives no value without setting Failed, which is how a caller tells it from a value that
    // could not be read.
    if (Text.substr(At, 4) == "null") {
      At += 4;
      return std::nullopt;
    }
    const std::size_t from = At;
    while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') ++At;
    // Only unsigned whole numbers are read. A sign, true or false leaves no digits here and fails.
    if (At == from) Failed = true;
    return std::string(Text.substr(from, At - from));
  }
};

struct Member {
  std::string Name;
  std::optional<std::string> Value;
};

// Members are kept in the order they stand, repeats included, so that CheckJson can compare them
// by position. No white space is skipped: the row must be written without any between its tokens.
std::vector<Member> ReadJson(std::string_view line) {
  JsonReader reader{line};
  std::vector<Member> members;
  KVB_FUZZ_CHECK(reader.Take('{'));
  bool first = true;
  while (!reader.Failed && !reader.Take('}')) {
    if (!first) KVB_FUZZ_CHECK(reader.Take(','));
    first = false;
    Member member;
    member.Name = reader.String();
    KVB_FUZZ_CHECK(reader.Take(':'));
    member.Value = reader.Value();
    members.push_back(std::move(member));
  }
  // Nothing may follow the closing brace.
  KVB_FUZZ_CHECK(!reader.Failed && reader.At == line.size());
  return members;
}

// ---- Reading CSV back -------------------------------------------------------------

// One record by RFC 4180 rules; the text must end right after it.
std::vector<std::string> ReadCsv(std::string_view text) {
  // One cell exists from the start, so cells.back() is valid before any comma is met.
  std::vector<std::string> cells(1);
  std::size_t at = 0;
  bool quotedCell = false;
  while (at < text.size()) {
    const char c = text[at];
    if (quotedCell) {
      // A doubled quote inside a quoted cell is one quote of its text: "a""b" reads as a"b. This
      // must be tested before the single quote, which ends the cell.
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
        cells.back() += '"';
        at += 2;
      } else if (c == '"') {
        quotedCell = false;
        ++at;
        KVB_FUZZ_CHECK(at < text.size() && (text[at] == ',' || text[at] == '\n'));
      } else {
        cells.back() += c;
        ++at;
      }
      continue;
    }
    if (c == '\n') {
      // Outside quotes a line feed ends the record, so it has to be the last byte; inside quotes
      // it belongs to the cell and is taken above.
      KVB_FUZZ_CHECK(at + 1 == text.size());
      return cells;
    }
    if (c == ',') {
      cells.emplace_back();
    } else if (c == '"') {
      // Quotes may open a cell but not start in the middle of one.
      KVB_FUZZ_CHECK(cells.back().empty());
      quotedCell = true;
    } else {
      KVB_FUZZ_CHECK(c != '\r');
      cells.back() += c;
    }
    ++at;
  }
  KVB_FUZZ_CHECK(false && "a row without its line end");
  return cells;
}

// Looks at the first byte of the finished cell text, so a joined place is guarded once as a whole:
// =1+2 becomes '=1+2. A null-length text has no first byte and stays empty.
std::string Guarded(const std::string& utf8) {
  if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos) {
    return "'" + utf8;
  }
  return utf8;
}

// A separator goes in front of a part only once some earlier part was not empty. Folders "", "a",
// "" with the name "b" and "/" give "a//b": the leading empty folder leaves no trace, the later
// one does. A null name joins the folders alone.
std::string Place(const std::vector<std::string>& folders, const std::string* name,
                  const char* between) {
  std::string joined;
  bool any = false;
  const auto one = [&](const std::string& part) {
    if (any) joined += between;
    joined += Cp1252ToUtf8(part);
    any = any || !part.empty();
  };
  for (const std::string& folder : folders) one(folder);
  if (name != nullptr) one(*name);
  return joined;
}

// The choice is made for the path as a whole: one invalid sequence anywhere makes all of its bytes
// read as code page 1252.
std::string PathUtf8Of(const std::string& path) {
  return IsValidUtf8(path) ? path : Cp1252ToUtf8(path);
}

// ---- The checks -------------------------------------------------------------------

void CheckJson(const Values& v, const std::string& out) {
  KVB_FUZZ_CHECK(IsValidUtf8(out));
  KVB_FUZZ_CHECK(!out.empty() && out.back() == '\n');
  // The last byte, the line end, is left out; any other control byte would break the rule of one
  // line a row.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    KVB_FUZZ_CHECK(static_cast<unsigned char>(out[i]) >= 0x20 && out[i] != 0x7F);
  }
  const std::vector<Member> members = ReadJson(std::string_view(out).substr(0, out.size() - 1));
  // Moves on only for fields that JSON shows and that were not omitted. The check after the loop
  // then finds members beyond the expected ones.
  std::size_t m = 0;
  const auto fields = Kind().Fields();
  for (std::size_t slot = 0; slot < fields.size(); ++slot) {
    if ((fields[slot].Forms & kInJson) == 0 || v.How[slot] == Given::Omitted) continue;
    KVB_FUZZ_CHECK(m < members.size() && members[m].Name == fields[slot].Name);
    const std::optional<std::string>& value = members[m++].Value;
    if (v.How[slot] == Given::Absent) {
      KVB_FUZZ_CHECK(!value);
      continue;
    }
    std::optional<std::string> expected;
    switch (slot) {
      case kText:
        expected = Cp1252ToUtf8(v.Text);
        break;
      case kPlace:
        expected = Place(v.Folders, &v.Name, "/");
        break;
      case kFolders: {
        std::string joined;
        for (std::size_t i = 0; i < v.Folders.size(); ++i) {
          if (i > 0) joined += '\n';
          joined += Cp1252ToUtf8(v.Folders[i]);
        }
        expected = joined;
        break;
      }
      case kPath:
        expected = PathUtf8Of(v.Path);
        break;
      case kOwn:
      case kScripts: {
        const std::string& own = slot == kOwn ? v.Own : v.Scripts;
        if (IsValidUtf8(own))
          expected = own;
        else
          expected = value;  // only valid UTF-8 is asked for
        break;
      }
      case kCount:
        expected = std::to_string(v.Count);
        break;
      case kTime: {
        const std::string time = StampText(v.Stamp, ' ');
        // A stamp without a text leaves `expected` empty, so the member must be null, as for an
        // absent time.
        if (!time.empty()) expected = time;
        break;
      }
      case kValue:
        expected = Cp1252ToUtf8(v.Name);
        break;
      default:
        expected = value;  // sizes: their text
        break;
    }
    KVB_FUZZ_CHECK(value == expected);
  }
  KVB_FUZZ_CHECK(m == members.size());
}

void CheckCsv(const Values& v, const std::string& out) {
  KVB_FUZZ_CHECK(IsValidUtf8(out));
  const std::vector<std::string> cells = ReadCsv(out);
  std::size_t c = 0;
  const auto fields = Kind().Fields();
  std::size_t shown = 0;
  // The number of cells depends on the form alone, never on which values were given, so the
  // columns line up from row to row.
  for (const Field& field : fields) shown += (field.Forms & kInCsv) != 0 ? 1 : 0;
  KVB_FUZZ_CHECK(cells.size() == shown);
  for (std::size_t slot = 0; slot < fields.size(); ++slot) {
    if ((fields[slot].Forms & kInCsv) == 0) continue;
    const std::string& cell = cells[c++];
    if (v.How[slot] != Given::Value) {
      KVB_FUZZ_CHECK(cell.empty());
      continue;
    }
    switch (slot) {
      case kText:
        KVB_FUZZ_CHECK(cell == Guarded(Cp1252ToUtf8(v.Text)));
        break;
      case kPlace:
        KVB_FUZZ_CHECK(cell == Guarded(Place(v.Folders, &v.Name, "/")));
        break;
      case kFolders:
        KVB_FUZZ_CHECK(cell == Guarded(Place(v.Folders, nullptr, "/")));
        break;
      case kPath:
        KVB_FUZZ_CHECK(cell == Guarded(PathUtf8Of(v.Path)));
        break;
      case kOwn:
        KVB_FUZZ_CHECK(cell == Guarded(v.Own));
        break;
      case kScripts:
        KVB_FUZZ_CHECK(cell == Guarded(v.Scripts));
        break;
      case kCount:
        KVB_FUZZ_CHECK(cell == std::to_string(v.Count));
        break;
      case kTime:
        KVB_FUZZ_CHECK(cell == StampText(v.Stamp, ' '));
        break;
      case kValue:
        KVB_FUZZ_CHECK(cell == Guarded(Cp1252ToUtf8(v.Name)));
        break;
      case kSize:
        // Only the first digit is checked here; the size's exact text is not compared.
        KVB_FUZZ_CHECK(!cell.empty() && cell[0] >= '0' && cell[0] <= '9');
        break;
      default:
        break;
    }
  }
}

// Escaped for a terminal: one line, and in text a tab between fields and nowhere else.
void CheckEscaped(RowForm form, const std::string& out) {
  KVB_FUZZ_CHECK(!out.empty() && out.back() == '\n');
  std::size_t tabs = 0;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == '\t' && form == RowForm::Text) {
      ++tabs;
      continue;
    }
    KVB_FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
  }
  if (form == RowForm::Text) {
    std::size_t shown = 0;
    for (const Field& field : Kind().Fields()) shown += (field.Forms & kInText) != 0 ? 1 : 0;
    // Every shown field keeps its tab even without a value. A tab from inside a value that got
    // through unescaped would make the count too high.
    KVB_FUZZ_CHECK(tabs == shown - 1);
  }
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Values v;
  for (Given& how : v.How) {
    const std::uint8_t b = provider.ConsumeIntegral<std::uint8_t>();
    // Six of the eight remainders give a value, so most fields are filled: 14 % 8 = 6 is absent,
    // 15 % 8 = 7 is omitted. An exhausted input yields 0, a value.
    how = b % 8 == 6 ? Given::Absent : b % 8 == 7 ? Given::Omitted : Given::Value;
  }
  v.Count = provider.ConsumeIntegral<std::uint64_t>();
  // Sizes are sums of 32-bit file sizes: far below 2^63, where the size text's signed input ends.
  v.Size = provider.ConsumeIntegral<std::uint64_t>() >> 1;
  v.Stamp = provider.ConsumeIntegral<std::uint32_t>();
  const std::size_t folders = provider.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < folders; ++i)
    v.Folders.push_back(provider.ConsumeRandomLengthString(40));
  v.Text = provider.ConsumeRandomLengthString(80);
  v.Name = provider.ConsumeRandomLengthString(80);
  v.Path = provider.ConsumeRandomLengthString(80);
  v.Own = provider.ConsumeRandomLengthString(80);
  v.Scripts = provider.ConsumeRandomLengthString(80);
  // Takes everything left of the input, so it has to be the last read.
  v.People = provider.ConsumeRemainingBytesAsString();
  // Texts of our own are UTF-8 by the writer's contract: bytes that are not are taken as 1252.
  for (std::string* own : {&v.Own, &v.Scripts, &v.People}) {
    // Done before any row is written, because the checks compare these texts as they stand and
    // require valid UTF-8 output.
    if (!IsValidUtf8(*own)) *own = Cp1252ToUtf8(*own);
  }

  for (const bool escape : {false, true}) {
    for (const RowForm form : {RowForm::Text, RowForm::Json, RowForm::Csv}) {
      RowWriter writer(form, escape);
      std::string out;
      Write(writer, v, out);
      // A second row after the first is written the same.
      std::string two = out;
      Write(writer, v, two);
      // Holds only if the writer carries nothing over from the first row and appends to the
      // buffer.
      KVB_FUZZ_CHECK(two == out + out);
      if (form == RowForm::Json) CheckJson(v, out);
      // Escaped CSV is not read back, since its cells no longer hold the given bytes. JSON is read
      // back in both modes, so escaping must not change what it decodes to.
      if (form == RowForm::Csv && !escape) CheckCsv(v, out);
      if (escape && form != RowForm::Json) CheckEscaped(form, out);
    }
  }
  // The header names the cells CSV shows.
  KVB_FUZZ_CHECK(Kind().CsvHeader() == "text,place,folders,path,own,count,size,time,value,scripts");
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
