// kvbdups: files stored more than once across catalogues (space to win
// back), files stored only once (the ones at risk), and folders whose whole
// content is stored more than once.
//
//   kvbdups [options] CATALOGUE...
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "across/copies.h"

namespace kvb::dups {

inline constexpr const char* kProgramName = "kvbdups";

enum class Format { Text, Json, Csv };

struct Options {
  bool Help = false;
  bool Version = false;  // --version
  Format Output = Format::Text;
  across::KeyRules Rules;               // Rules.Empty and Rules.Folders as the options say
  bool Single = false;                  // --single: files without a second copy
  std::uint64_t Top = 0;                // --top N: the N groups with most bytes to win back; 0: all
  std::vector<std::string> Catalogues;  // in the order given
};

// Parses the arguments (the program's name not included). Options take their
// value as the next argument or after "=". False with `error` set on a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The usage text of --help.
extern const char* const kUsage;

// Does the work: reads every catalogue, writes the result to `out` and
// problems to `err`. Returns the exit status: 0 when anything was found (even
// if a catalogue failed), 1 when nothing was found, 2 when a catalogue could
// not be read and nothing was found.
int Run(const Options& options, std::FILE* out, std::FILE* err);

// CSV headers of the three listings.
inline constexpr const char* kCopiesCsvHeader =
    "group,name,size,copies,extra_bytes,catalogue,disc,disc_name,folder,path,stamp,time";
inline constexpr const char* kFoldersCsvHeader =
    "group,files,bytes,copies,extra_bytes,catalogue,disc,disc_name,path";
inline constexpr const char* kSingleCsvHeader =
    "kind,catalogue,disc,disc_name,folder,path,files,bytes,stamp,time";

}  // namespace kvb::dups
