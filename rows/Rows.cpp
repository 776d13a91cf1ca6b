/*
 * Writes rows as tab-separated text, JSON objects or CSV cells, one field at a time in the order a
 * RowKind lists them. Row steps through that list; a value the form shows reaches a Put method,
 * which normally calls Start for the separator and member name and then writes the value with the
 * form's escaping. Catalogue text bound for JSON or CSV is first decoded into the writer's
 * decoded_ buffer, which rows of one writer share and which holds one value at a time. Output is
 * appended to the caller's string, and a row is complete only after End or EndLine.
 */
#include "rows/Rows.h"

#include <cassert>
#include <charconv>

#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "text/ConsoleText.h"
#include "text/Cp1252.h"
#include "text/Csv.h"
#include "text/Json.h"

namespace kvb {

namespace {

// RowForm counts 0, 1, 2 while Field::Forms is a mask of 1, 2 and 4, so the form must be
// translated before Row::Next can test it.
std::uint8_t FormBit(RowForm form) {
  switch (form) {
    case RowForm::Json:
      return kInJson;
    case RowForm::Csv:
      return kInCsv;
    case RowForm::Text:
      break;
  }
  return kInText;
}

// Most names are printable ASCII, which every form and encoding writes as it is.
bool PrintableAscii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // DEL and everything above it fail, so an "é" stored as 0xE9 goes the decoding way. An empty
    // text passes.
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

// Appends without clearing `out`; PutJoined relies on that to build a path piece by piece.
void AppendUtf8Of(std::string_view cp1252, std::string& out) {
  if (PrintableAscii(cp1252)) {
    out += cp1252;
  } else {
    AppendCp1252AsUtf8(cp1252, false, out);
  }
}

void AppendNumber(std::uint64_t value, std::string& out) {
  char digits[24];
  // The largest 64-bit value has 20 digits, so the buffer always suffices and the error code needs
  // no test.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Calls `onPiece` for each folder and the name of a place, with whether a
// "/" goes before it.
template <typename OnPiece>
void ForEachPiece(std::span<const std::string> folders, const std::string_view* name,
                  OnPiece&& onPiece) {
  // Turns true at the first piece that is not empty and stays so. Folders "" and "F" with an empty
  // name give "F/": no slash before "F", one before the name. A null name adds no piece at all,
  // unlike an empty one.
  bool any = false;
  const auto one = [&](std::string_view text) {
    onPiece(text, any);
    any = any || !text.empty();
  };
  for (const std::string& folder : folders) one(folder);
  if (name != nullptr) one(*name);
}

}  // namespace

bool FieldFits(FieldKind kind, FieldKind given) {
  if (kind == given) return true;
  // Not symmetric: a Value field takes these four kinds, but a Text field does not take Value.
  // Sizes, times, lists and JSON need fields of their own kind.
  return kind == FieldKind::Value && (given == FieldKind::Text || given == FieldKind::Path ||
                                      given == FieldKind::Own || given == FieldKind::Count);
}

// ---- RowKind ---------------------------------------------------------------------------

RowKind::RowKind(std::initializer_list<Field> fields) : fields_(fields) {}

RowKind RowKind::Then(const RowKind& more) const {
  RowKind both;
  both.fields_ = fields_;
  both.fields_.insert(both.fields_.end(), more.fields_.begin(), more.fields_.end());
  return both;
}

std::string RowKind::CsvHeader() const {
  std::string header;
  for (const Field& field : fields_) {
    // Skips the same fields as Row::Next does for CSV, which keeps the header in step with the
    // cells.
    if ((field.Forms & kInCsv) == 0) continue;
    if (!header.empty()) header += ',';
    header += field.Name;
  }
  return header;
}

// ---- RowWriter ---------------------------------------------------------------------------

void RowWriter::AppendText(std::string_view cp1252, std::string& out) const {
  if (PrintableAscii(cp1252)) {
    out += cp1252;
  } else {
    AppendCp1252AsUserText(cp1252, escape_, out);
  }
}

void RowWriter::AppendOwn(std::string_view text, std::string& out) const {
  if (escape_ && !PrintableAscii(text)) {
    out += EscapeControlBytes(text);
  } else {
    out += text;
  }
}

// ---- Row --------------------------------------------------------------------------------

Row::Row(RowWriter& writer, const RowKind& kind, std::string& out)
    : writer_(writer),
      out_(out),
      next_(kind.Fields().data()),
      end_(kind.Fields().data() + kind.Fields().size()),
      shown_(FormBit(writer.form_)),
      separator_(writer.form_ == RowForm::Text ? '\t' : ',') {
  // The row keeps pointers into the kind's field list, so the kind must outlive it as well.
  if (writer_.form_ == RowForm::Json) out_ += '{';
}

void Row::Start(const Field& field) {
  if (!first_) out_ += separator_;
  first_ = false;
  // JSON and CSV share the comma, so the form decides whether a member name follows. The name is
  // written unescaped, which is why it must be plain ASCII.
  if (separator_ == ',' && writer_.form_ == RowForm::Json) {
    out_ += '"';
    out_ += field.Name;
    out_ += "\":";
  }
}

void Row::PutCsv(std::string_view utf8) {
  // On a terminal a cell shows control bytes escaped, as the text form does.
  if (writer_.escape_ && !PrintableAscii(utf8)) {
    // Control bytes are escaped first, so that the CSV quoting judges the text that will really
    // stand in the cell.
    AppendCsvField(EscapeControlBytes(utf8), out_);
  } else {
    AppendCsvField(utf8, out_);
  }
}

void Row::PutText(const Field& field, std::string_view cp1252) {
  Start(field);
  std::string& decoded = writer_.decoded_;
  switch (writer_.form_) {
    case RowForm::Text:
      writer_.AppendText(cp1252, out_);
      break;
    case RowForm::Json:
      // The buffer still holds the previous value, possibly from another row of this writer.
      decoded.clear();
      AppendUtf8Of(cp1252, decoded);
      AppendJsonString(decoded, out_);
      break;
    case RowForm::Csv:
      decoded.clear();
      AppendUtf8Of(cp1252, decoded);
      PutCsv(decoded);
      break;
  }
}

void Row::PutJoined(const Field& field, std::span<const std::string> folders,
                    const std::string_view* name) {
  Start(field);
  if (writer_.form_ == RowForm::Text) {
    ForEachPiece(folders, name, [&](std::string_view piece, bool slash) {
      if (slash) out_ += '/';
      writer_.AppendText(piece, out_);
    });
    return;
  }
  std::string& decoded = writer_.decoded_;
  decoded.clear();
  // Scripts need the whole place as one value, so it is joined before quoting; the text form above
  // can write each piece straight out.
  ForEachPiece(folders, name, [&](std::string_view piece, bool slash) {
    if (slash) decoded += '/';
    AppendUtf8Of(piece, decoded);
  });
  if (writer_.form_ == RowForm::Json) {
    AppendJsonString(decoded, out_);
  } else {
    PutCsv(decoded);
  }
}

void Row::PutTexts(const Field& field, std::span<const std::string> cp1252) {
  // Must come before Start: PutJoined calls Start itself, and a second call would write another
  // separator.
  if (writer_.form_ != RowForm::Json) {
    PutJoined(field, cp1252, nullptr);
    return;
  }
  Start(field);
  std::string& decoded = writer_.decoded_;
  out_ += '[';
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    if (i > 0) out_ += ',';
    decoded.clear();
    AppendUtf8Of(cp1252[i], decoded);
    AppendJsonString(decoded, out_);
  }
  out_ += ']';
}

void Row::PutPath(const Field& field, std::string_view path) {
  Start(field);
  if (writer_.form_ == RowForm::Text) {
    writer_.AppendOwn(path, out_);
    return;
  }
  std::string_view utf8 = path;
  // Bytes that are not valid UTF-8 are read as code page 1252: "caf\xE9.kvb" becomes "café.kvb".
  // The view then points into decoded_, which nothing changes before it is written.
  if (!IsValidUtf8(path)) {
    writer_.decoded_.clear();
    AppendCp1252AsUtf8(path, false, writer_.decoded_);
    utf8 = writer_.decoded_;
  }
  if (writer_.form_ == RowForm::Json) {
    AppendJsonString(utf8, out_);
  } else {
    PutCsv(utf8);
  }
}

void Row::PutOwn(const Field& field, std::string_view utf8) {
  Start(field);
  switch (writer_.form_) {
    case RowForm::Text:
      writer_.AppendOwn(utf8, out_);
      break;
    case RowForm::Json:
      AppendJsonString(utf8, out_);
      break;
    case RowForm::Csv:
      PutCsv(utf8);
      break;
  }
}

void Row::PutCount(const Field& field, std::uint64_t value) {
  Start(field);
  AppendNumber(value, out_);
}

void Row::PutFigure(const Field& field, std::string_view text) {
  Start(field);
  // Written verbatim, with no quoting or escaping. Row::Json comes through here too, so the caller
  // must hand over text that is already valid in the form.
  out_ += text;
}

void Row::PutSize(const Field& field, std::uint64_t bytes) {
  Start(field);
  const auto size = static_cast<std::int64_t>(bytes);
  switch (writer_.form_) {
    case RowForm::Text:
      out_ += SizeToText(size);
      break;
    case RowForm::Json:
      AppendJsonString(SizeToText(size, '.'), out_);
      break;
    case RowForm::Csv:
      AppendCsvField(SizeToText(size, '.'), out_);
      break;
  }
}

void Row::PutTime(const Field& field, std::uint32_t stamp) {
  Start(field);
  const std::string time = StampText(stamp, field.TimeSeparator);
  switch (writer_.form_) {
    case RowForm::Text:
      // An empty `time` means the stamp names no valid time. People see the field's TextAbsent,
      // JSON gets null, and CSV needs no test because an empty text makes an empty cell.
      out_ += time.empty() ? field.TextAbsent : std::string_view(time);
      break;
    case RowForm::Json:
      if (time.empty()) {
        out_ += "null";
      } else {
        AppendJsonString(time, out_);
      }
      break;
    case RowForm::Csv:
      AppendCsvField(time, out_);
      break;
  }
}

// CSV has no branch here: the separator from Start alone leaves the cell empty.
void Row::PutAbsent(const Field& field) {
  Start(field);
  if (writer_.form_ == RowForm::Json) {
    out_ += "null";
  } else if (writer_.form_ == RowForm::Text) {
    out_ += field.TextAbsent;
  }
}

void Row::PutOmitted(const Field& field) {
  // JSON skips Start, so neither a comma nor a name appears; the other forms need it to keep later
  // columns in place. Values "group", omitted and 0.25 give "group,,0.25" in CSV, but only two
  // members in JSON.
  if (writer_.form_ != RowForm::Json) Start(field);
}

void Row::End() {
  // Fields the form hides count as well: each value call moves next_ on, shown or not, so callers
  // give the same calls for every form.
  assert(next_ == end_ && "a row without a value for each of its fields");
  if (writer_.form_ == RowForm::Json) out_ += '}';
}

void Row::EndLine() {
  End();
  out_ += '\n';
}

}  // namespace kvb
