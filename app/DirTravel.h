// Lists the files of one folder whose names match a wildcard mask; the window
// fills its list of data sets with it.
#pragma once

#include <string>
#include <vector>

namespace kvb {

// Appends to `list` (not cleared first) the files of `folder` whose names match
// `mask` ("*" any run, "?" one character, letter case ignored): with
// `fullPaths` as folder, one path separator ("/", "\\" on Windows) and name,
// else the bare name. Hidden files are listed, directories (and links to
// directories) are not. An empty folder means the current directory; a folder
// that cannot be read adds nothing. On Windows the entries come in the order
// the system's folder search yields them; on Linux, whose listing order means
// nothing, sorted by name, ASCII letters folded, ties by bytes.
void ListFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool fullPaths);

}  // namespace kvb
