// Rows of the programs' listings in three forms: text for people (fields
// joined by tabs), JSON Lines and CSV. A program describes each kind of row
// once, as its fields' names and what each holds (RowKind); it then gives a
// row's values in that order and gets each form with its escaping, the CSV
// formula guard on every text cell (text/Csv.h) and the separators. A new
// kind of row is one more RowKind beside the program's others, never a
// printer of its own.
#pragma once

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvb {

enum class RowForm { Text, Json, Csv };

// What a field holds, and so how each form writes it.
enum class FieldKind : std::uint8_t {
  // A text from a catalogue: code page 1252 bytes, decoded to UTF-8 (text for
  // people: to the user's encoding), control bytes as \xNN on a terminal.
  Text,
  // Texts from a catalogue, such as a place's folders: a JSON array, joined
  // by "/" in the other forms.
  TextList,
  // A path of this system: as it is for people, UTF-8 for scripts (PathUtf8).
  Path,
  // A text of our own, UTF-8 ("file", a result's name, a message).
  Own,
  // A whole number, or a number given as its text (a ratio).
  Count,
  // A byte count as a size text, "1.50 Kb": the user's decimal separator for
  // people, "." for scripts.
  Size,
  // A DOS stamp as its time, "2004-06-15T13:45:30"; absent (JSON null) when
  // it names no valid time.
  Time,
  // JSON only: an object or array made as a row of its own.
  Json,
  // Any of Text, Path, Own and Count, chosen per row (a column of mixed values).
  Value,
};

// The forms that show a field.
inline constexpr std::uint8_t kInText = 1, kInJson = 2, kInCsv = 4;
inline constexpr std::uint8_t kInScripts = kInJson | kInCsv, kInAll = kInText | kInScripts;

struct Field {
  std::string_view Name;  // plain ASCII; the JSON member and the CSV column
  FieldKind Kind = FieldKind::Own;
  std::uint8_t Forms = kInAll;
  // The text form of an absent value (JSON null, an empty CSV cell).
  std::string_view TextAbsent = {};
  // Time: the character between date and time ("T", or a blank for people).
  char TimeSeparator = 'T';
};

// The fields of one kind of row, in order. Made once, read by any thread.
class RowKind {
 public:
  RowKind(std::initializer_list<Field> fields);
  // These fields, then those of `more`.
  RowKind Then(const RowKind& more) const;

  // The names of the fields CSV shows, joined by commas (no line end).
  std::string CsvHeader() const;
  std::span<const Field> Fields() const { return fields_; }

 private:
  RowKind() = default;
  std::vector<Field> fields_;
};

class RowWriter;

// Whether a value of kind `given` may fill a field of kind `kind`.
bool FieldFits(FieldKind kind, FieldKind given);

// One row being written: its values are given in the order of its kind's
// fields, one call each (values of fields the form does not show are passed
// over at the cost of a test), then End. Valid while its writer and its text
// live.
class Row {
 public:
  Row& Text(std::string_view cp1252) {
    if (const Field* field = Next(FieldKind::Text)) PutText(*field, cp1252);
    return *this;
  }
  // A place inside a catalogue: the parts joined by "/", none before a part
  // while the text is still empty (a place at the top of a disc).
  Row& Text(std::span<const std::string> folders) {
    if (const Field* field = Next(FieldKind::Text)) PutJoined(*field, folders, nullptr);
    return *this;
  }
  // The same with `name` as the last part (a file, or a folder by its name).
  Row& Text(std::span<const std::string> folders, std::string_view name) {
    if (const Field* field = Next(FieldKind::Text)) PutJoined(*field, folders, &name);
    return *this;
  }
  Row& Texts(std::span<const std::string> cp1252) {
    if (const Field* field = Next(FieldKind::TextList)) PutTexts(*field, cp1252);
    return *this;
  }
  Row& Path(std::string_view path) {
    if (const Field* field = Next(FieldKind::Path)) PutPath(*field, path);
    return *this;
  }
  Row& Own(std::string_view utf8) {
    if (const Field* field = Next(FieldKind::Own)) PutOwn(*field, utf8);
    return *this;
  }
  Row& Count(std::uint64_t value) {
    if (const Field* field = Next(FieldKind::Count)) PutCount(*field, value);
    return *this;
  }
  // A number's text, written as a number.
  Row& Figure(std::string_view digits) {
    if (const Field* field = Next(FieldKind::Count)) PutFigure(*field, digits);
    return *this;
  }
  Row& Size(std::uint64_t bytes) {
    if (const Field* field = Next(FieldKind::Size)) PutSize(*field, bytes);
    return *this;
  }
  Row& Time(std::uint32_t stamp) {
    if (const Field* field = Next(FieldKind::Time)) PutTime(*field, stamp);
    return *this;
  }
  Row& Json(std::string_view json) {
    if (const Field* field = Next(FieldKind::Json)) PutFigure(*field, json);
    return *this;
  }
  // The field has no value: JSON null, an empty cell, the field's TextAbsent.
  Row& Absent() {
    if (const Field* field = Next()) PutAbsent(*field);
    return *this;
  }
  // The field is left out of this row: no JSON member; an empty cell, an
  // empty text field.
  Row& Omit() {
    if (const Field* field = Next()) PutOmitted(*field);
    return *this;
  }
  // Closes the row: "}" in JSON. No line end, so a row can sit in another.
  void End();
  // Closes the row and ends the line.
  void EndLine();

 private:
  friend class RowWriter;
  Row(RowWriter& writer, const RowKind& kind, std::string& out);

  // The next field, or null when the form does not show it.
  const Field* Next() {
    assert(next_ != end_ && "more values than the row's fields");
    const Field* field = next_++;
    return (field->Forms & shown_) != 0 ? field : nullptr;
  }
  const Field* Next([[maybe_unused]] FieldKind given) {
    assert(next_ == end_ || FieldFits(next_->Kind, given));
    return Next();
  }
  // The separator (and JSON's member name) before a field's value.
  void Start(const Field& field);
  void PutCsv(std::string_view utf8);
  void PutText(const Field& field, std::string_view cp1252);
  void PutJoined(const Field& field, std::span<const std::string> folders,
                 const std::string_view* name);
  void PutTexts(const Field& field, std::span<const std::string> cp1252);
  void PutPath(const Field& field, std::string_view path);
  void PutOwn(const Field& field, std::string_view utf8);
  void PutCount(const Field& field, std::uint64_t value);
  void PutFigure(const Field& field, std::string_view text);
  void PutSize(const Field& field, std::uint64_t bytes);
  void PutTime(const Field& field, std::uint32_t stamp);
  void PutAbsent(const Field& field);
  void PutOmitted(const Field& field);

  RowWriter& writer_;
  std::string& out_;
  const Field* next_;
  const Field* end_;
  std::uint8_t shown_;  // the form's bit (kInText, kInJson, kInCsv)
  char separator_;      // between fields: a tab for people, else a comma
  bool first_ = true;
};

// Writes rows of any kind in one form. Keeps a buffer for decoding, so a
// thread that formats rows uses a writer of its own.
class RowWriter {
 public:
  // `escape`: write control bytes as \xNN, for a terminal (text and CSV).
  RowWriter(RowForm form, bool escape) : form_(form), escape_(escape) {}

  RowForm Form() const { return form_; }
  bool Escapes() const { return escape_; }

  // Starts a row of `kind` at the end of `out`.
  Row Begin(const RowKind& kind, std::string& out) { return Row(*this, kind, out); }

  // Pieces of free text lines for people (headings, sums), escaped as rows are.
  // A text from a catalogue in the user's encoding.
  void AppendText(std::string_view cp1252, std::string& out) const;
  // A text of our own or a path.
  void AppendOwn(std::string_view text, std::string& out) const;

 private:
  friend class Row;
  RowForm form_;
  bool escape_;
  std::string decoded_;  // a value's UTF-8 before its escaping
};

}  // namespace kvb
