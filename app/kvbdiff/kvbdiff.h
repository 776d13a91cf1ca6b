// kvbdiff: what changed between two catalogues of the same discs: discs,
// folders and files added and removed, files changed in size or stamp, and
// files moved to another folder.
//
//   kvbdiff [options] OLD NEW
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvb::diff {

inline constexpr const char* kProgramName = "kvbdiff";

enum class Format { Text, Json, Csv };

struct Options {
  bool Help = false;
  bool Version = false;  // --version
  Format Output = Format::Text;
  bool ByNumber = false;  // match discs by number instead of by name
  std::string Old, New;
};

// Parses the arguments (the program's name not included). False with
// `error` set on a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The usage text of --help.
extern const char* const kUsage;

// Reads both catalogues, writes the changes to `out` and problems to `err`.
// Returns the exit status as diff does: 0 when nothing changed, 1 when
// anything did, 2 when a catalogue could not be read whole (or at all).
int Run(const Options& options, std::FILE* out, std::FILE* err);

inline constexpr const char* kChangesCsvHeader =
    "change,old_disc,new_disc,old_disc_name,new_disc_name,path,new_path,old_size,new_size,"
    "old_stamp,new_stamp,old_time,new_time";

}  // namespace kvb::diff
