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
    first = false;
    row += CsvField(field);
  }
  return row;
}

}  // namespace

std::string CsvField(std::string_view utf8) {
  std::string cell;
  if (StartsLikeFormula(utf8)) cell += '\'';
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

std::string CsvRow(std::initializer_list<std::string_view> fields) { return JoinFields(fields); }

std::string CsvRow(const std::vector<std::string>& fields) { return JoinFields(fields); }

}  // namespace kvb
