// The one way a place inside a catalogue is written, for every program: the
// folders from the disc down, then the file's name, joined by "/" on every
// system (it names no file of this system).
#pragma once

#include <string>
#include <string_view>

namespace kvb::catalogue {

// Appends a file's path within its disc: `folder` (its folder path, empty
// for a file directly in the disc), "/" and `name`. The "/" is written
// whenever there is a folder, also for an empty name (the format allows one),
// so a file never reads as the folder that holds it.
inline void AppendFilePath(std::string& out, std::string_view folder, std::string_view name) {
  out += folder;
  if (!folder.empty()) out += '/';
  out += name;
}

inline std::string FilePath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  AppendFilePath(path, folder, name);
  return path;
}

}  // namespace kvb::catalogue
