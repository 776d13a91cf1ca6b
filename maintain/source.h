// A catalogue read for changing: mapped read-only through the catalogue
// model, checked whole, and cut into the byte runs that a change copies
// unchanged. Disc N is the run from the N-th disc tag up to the next disc tag
// (its records and end mark, and any records after the end mark that lie
// outside every disc) or the end of the records; what comes before the first
// disc is a run of its own that every change keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/mapping.h"
#include "catalogue/walk.h"
#include "store/kvb_discfacts.h"

namespace kvb::maintain {

struct ByteRun {
  std::uint32_t Begin = 0;
  std::uint32_t End = 0;
  std::uint32_t Size() const { return End - Begin; }
};

class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Opens `path` and reads every record once. False, with `error` a text for
  // people ("cannot open: no such file (KVB_NOT_OPEN)"), when it does not
  // open or is no data set; a damaged or cut catalogue opens (see Whole()).
  //
  // With `bySpans`, the discs are taken at once from their recorded spans
  // when every disc has one that ends on its end mark, and the reading of
  // every record runs meanwhile on a thread of its own (Checking()), so a
  // change can plan and write while its source is still being checked.
  bool Open(const std::string& path, std::string& error, bool bySpans = false);
  // Whether the discs came from their spans and are still being checked.
  bool Checking() const { return checker_.joinable(); }
  // Waits for the check. True when every record read whole and the discs are
  // what their spans said; otherwise the source now holds what reading every
  // record found (as a plain Open would have), and whatever was planned on
  // the spans must be planned anew.
  bool Settle();

  const std::string& Path() const { return mapping_.Path(); }
  const catalogue::Mapping& Map() const { return mapping_; }
  // How the walk over every record ended; Whole() when it reached the end.
  const catalogue::WalkEnd& End() const { return end_; }
  bool Whole() const { return end_.Clean(); }
  // "damaged record at offset N (byte 0x09)", "ends inside a record at
  // offset N", "the data set changed while it was read"; empty when whole.
  std::string Problem() const;

  // The records before the first disc; empty in our writer's catalogues.
  ByteRun Lead() const { return lead_; }
  // One run per disc, in file order. Of a damaged catalogue, the last disc's
  // run ends at the damage (see LastDiscWhole).
  const std::vector<ByteRun>& Discs() const { return discs_; }
  // Where the disc's last end mark ends, 0 when none was read: of a damaged
  // catalogue, the last disc is whole when its end mark came before the damage.
  std::uint32_t DiscEndMark(std::size_t disc) const { return endMarks_[disc]; }
  // Whether every disc's run starts and ends at the top level of the walk,
  // so that it reads the same wherever it stands in another catalogue.
  bool SelfContained() const { return selfContained_ && Whole(); }
  // Where the readable records end: the file's end, or the damage.
  std::uint32_t RecordsEnd() const { return recordsEnd_; }

  // The disc's 160 bytes of data, its name (code page 1252; empty when it has
  // none) and its facts (false when it has none).
  const std::uint8_t* DiscData(std::size_t disc) const;
  std::string_view DiscName(std::size_t disc) const;
  bool DiscFacts(std::size_t disc, TKvbDiscFacts& facts) const;
  // "Photos" or, for a disc without a name, its stand-in "Disc 3".
  std::string DiscLabel(std::size_t disc) const;

  // The discs that `reference` names: "#N" for the N-th disc, else every disc
  // whose name is `reference` (given in UTF-8). Empty when none.
  std::vector<std::size_t> FindDiscs(const std::string& reference) const;

 private:
  // The discs as one reading found them.
  struct Layout {
    catalogue::WalkEnd End;
    std::vector<std::uint32_t> Tags;   // where each disc's tag stands
    std::vector<std::uint32_t> Marks;  // one past its last end mark, 0 when none
    bool SelfContained = true;
  };
  Layout ReadEveryRecord() const;
  bool ReadSpans(Layout& layout) const;
  void Take(const Layout& layout);

  catalogue::Mapping mapping_;
  std::thread checker_;
  Layout checked_;  // written by the checker, read after it joined
  catalogue::WalkEnd end_;
  ByteRun lead_;
  std::vector<ByteRun> discs_;
  std::vector<std::uint32_t> endMarks_;
  std::uint32_t recordsEnd_ = 0;
  bool selfContained_ = false;
};

}  // namespace kvb::maintain
