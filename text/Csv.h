// CSV text for the programs' machine output (RFC 4180 quoting, UTF-8).
//
// A cell that starts with "=", "+", "-", "@", TAB or CR is taken for a
// formula by spreadsheets, so a catalogued name such as
// =HYPERLINK("http://x","y") would become a live link when the file is
// opened. Such a cell is written with a "'" in front, the common guard that
// spreadsheets show as text. No figure we write starts with one of these
// characters, so only names, paths and texts ever carry the guard.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kvb {

// `utf8` as one CSV field: guarded with a leading "'" when it starts like a
// formula; then in double quotes, with inner quotes doubled, when it holds a
// comma, a quote, CR or LF; else as it is.
std::string CsvField(std::string_view utf8);
// The same, appended to `out`.
void AppendCsvField(std::string_view utf8, std::string& out);
// The fields through CsvField, joined by commas.
std::string CsvRow(std::initializer_list<std::string_view> fields);
std::string CsvRow(const std::vector<std::string>& fields);

}  // namespace kvb
