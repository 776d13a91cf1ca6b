/*
 * Builds CSV rows from UTF-8 fields: both CsvRow overloads share JoinFields, which appends each
 * field through AppendCsvField, where guarding and quoting happen.
 */
#include "text/Csv.h"

namespace kvb {

namespace {

bool StartsLikeFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

template <typename Fields>
std::string JoinFields(const Fields& fields) {
  std::string row;
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) row += ',';
    // A flag, not a test for an empty row, so that an empty first field still gets its comma: "",
    // "a" gives ,a.
    first = false;
    AppendCsvField(field, row);
  }
  return row;
}

}  // namespace

std::string CsvField(std::string_view utf8) {
  std::string cell;
  AppendCsvField(utf8, cell);
  return cell;
}

void AppendCsvField(std::string_view utf8, std::string& out) {
  const bool quoted = utf8.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  // Comes after the opening quote, so that the guard is part of the cell: =A1,B becomes "'=A1,B".
  if (StartsLikeFormula(utf8)) out += '\'';
  if (!quoted) {
    out += utf8;
    return;
  }
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string CsvRow(std::initializer_list<std::string_view> fields) { return JoinFields(fields); }

std::string CsvRow(const std::vector<std::string>& fields) { return JoinFields(fields); }

}  // namespace kvb
