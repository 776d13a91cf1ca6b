// Paths as the programs write them for people and scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvb {

// A path from the command line as UTF-8: unchanged when it is UTF-8 already,
// else decoded from code page 1252, the code page of the data sets' own texts.
std::string PathUtf8(std::string_view path);

// Where the file name of a path of this system begins: after its last
// separator ("/"; on Windows also "\\" and a drive's ":"); 0 when it has none.
std::size_t FileNameStart(std::string_view path);

// A place inside a catalogue, its parts (folders from the disc down, then the
// name) joined by "/" on every system: it names no file of this system. A part
// met while the path is still empty gets no "/" before it.
std::string CataloguePath(const std::vector<std::string>& parts);

}  // namespace kvb
