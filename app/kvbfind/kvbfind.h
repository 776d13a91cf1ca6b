// kvbfind: answers "which disc holds that file?" over catalogue data sets.
// The search is the store's record search with its match filter; this module
// turns the command line into a filter and search flags, finds where each hit
// lies (data set, disc, enclosing folders) and writes the hits as text, JSON
// Lines or CSV.
//
//   kvbfind [options] DATASET...
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/mapping.h"
#include "catalogue/search_query.h"
#include "rows/Rows.h"
#include "store/kvb32.h"
#include "store/kvb_query.h"
#include "text/NamePattern.h"

namespace kvb::find {

inline constexpr const char* kProgramName = "kvbfind";

enum class Format { Text, Json, Csv };

// What to look for, in the library's terms (built as every search builds it):
// SearchFlags never hold SF_NO_DISCS, as discs are needed to know where a hit
// lies; ListDiscs prints disc items (--discs), else only folders and files.
using Query = catalogue::SearchQuery;

struct Options {
  bool Help = false;
  bool Version = false;
  Format Output = Format::Text;
  Query Find;
  std::vector<std::string> DataSets;  // in the order given
};

// Parses the arguments (the program's name not included). Options take their
// value as the next argument or after "=" ("--name=*.jpg"); "--" ends the
// options. False with `error` set on a usage error, including every
// combination the filter cannot express.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// One hit and where it lies. Valid only during the callback that receives it.
struct Hit {
  std::uint8_t Kind = 0;         // RT_DISC, RT_FOLDER or RT_FILE
  std::uint32_t Disc = 0;        // 1-based number of the enclosing disc; 0 before any disc
  std::uint32_t DiscOffset = 0;  // its record's offset (when Disc > 0)
  std::string_view DiscName;     // its name (KvbDiscName, code page 1252); empty when it has none
  std::uint32_t Offset = 0;      // the hit's record offset
  const std::vector<std::string>* Folders = nullptr;  // enclosing folders, from the disc down
  std::string_view Name;                              // folders and files
  std::uint32_t Size = 0;                             // files
  std::uint32_t Stamp = 0;                            // files: the DOS stamp
  const std::uint8_t* DiscData = nullptr;  // discs: their data, valid while the hit is handled
};

// How a search of one data set ended.
struct SearchEnd {
  // KVB_NO_MORE, KVB_BAD_RECORD at BadOffset, or KVB_CHANGED when the file
  // shrank or grew under the search (the hits before were whole).
  std::uint8_t Result = KVB_NO_MORE;
  std::uint32_t BadOffset = 0;
  std::uint8_t BadByte = 0;
  bool Cut = false;  // KVB_BAD_RECORD: the file ends inside the record at BadOffset
  std::uint64_t Hits = 0;
};

// Searches the open catalogue with the record search's machine and `query`'s
// filter and flags (the model's walk, catalogue/walk.h), and calls `onHit`
// for every hit in file order. A hit read from a view that failed under the
// search, or a record the file ends inside, is not handed on.
SearchEnd SearchDataSet(const catalogue::Mapping& mapping, Query& query,
                        const std::function<void(const Hit&)>& onHit);

// Writes hits in one of the three forms (rows/Rows.h). One writer per thread.
class HitWriter {
 public:
  // `escape`: write control bytes of the texts as \xNN (for a terminal).
  // `discs`: only discs are listed, with what they remember of their
  // cataloguing in every form (else in JSON only).
  HitWriter(std::FILE* out, Format format, bool escape, bool discs = false);
  // The CSV header; nothing for the other forms.
  void Begin();
  void Write(std::string_view dataSet, const Hit& hit);
  // The line that Write would print, without its line end.
  std::string Line(std::string_view dataSet, const Hit& hit) const;
  // That line with its line end, appended to `out`.
  void Append(std::string_view dataSet, const Hit& hit, std::string& out);

 private:
  std::FILE* out_;
  Format format_;
  RowWriter rows_;
  bool discs_;
  std::string line_;  // Write's line, kept for the next
};

// The CSV header of the hits (the hit row's CSV fields).
inline constexpr const char* kHitCsvHeader =
    "dataset,disc,disc_name,disc_offset,offset,kind,folder,name,size,size_text,stamp,time";

// The whole program over parsed options: searches every data set in turn and
// writes the hits to `out`, problems to `err`. Returns the exit status: 0 when
// anything was found (even if a data set failed), 1 when nothing was found and
// nothing failed, 2 when a data set failed and nothing was found.
// A data set that changed while it was searched is never a success: 1 when
// anything was found, else 2.
int RunFind(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kvb::find
