// The overview of a catalogue, a disc or a folder: the statistics report's
// figures and the series of its charts (extensions by bytes and by files,
// file sizes by powers of two, files by year, bytes per disc), gathered in one
// walk over the node's records.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "explore/catalogue.h"
#include "stats/sizebuckets.h"

namespace kvb::explore {

// The export's size buckets (stats/sizebuckets.h) as labels for people:
// "0", "1", "2-4", "4-8", ... with unit suffixes: "1K-2K".
std::string SizeBucketLabel(std::size_t bucket);

struct Tally {
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

struct ExtensionTally {
  std::string Key;  // the statistics' extension key (upper case, at most 5 characters)
  Tally Count;
};

struct Figures {
  std::uint64_t Files = 0;
  std::uint64_t Folders = 0;
  std::uint64_t Discs = 0;
  bool WholeCatalogue = false;  // of a catalogue, not of one disc or folder
  std::uint64_t Bytes = 0;
  std::uint32_t Largest = 0;
  std::uint32_t Smallest = 0;  // 0 when there is no file
  std::uint32_t Average = 0;   // rounded half to even, as the report does
  // Every key, most files first (then most bytes, then the key).
  std::vector<ExtensionTally> Extensions;
  std::array<Tally, kSizeBuckets> Sizes{};
  // Files by the year of their stamp, oldest year first; files whose stamp is
  // no valid time are counted in Undated.
  std::vector<std::pair<int, Tally>> Years;
  Tally Undated;
  // Bytes per disc below the node (one entry for a disc, none for a folder).
  std::vector<std::pair<std::uint32_t, Tally>> PerDisc;  // disc node, totals
  WalkEnd End;
};

// One walk over the files of `node` (kNoNode: the whole catalogue).
Figures GatherFigures(const Catalogue& catalogue, std::uint32_t node,
                      const std::atomic<bool>* cancel = nullptr);

// The figures' report as names and values for people, in the order shown:
// files, folders, discs, total size ("1.50 Mb (1,572,864 bytes)"), largest,
// smallest and average file, extensions.
std::vector<std::pair<std::string, std::string>> ReportLines(const Figures& figures);

// A chart's bars: the `top` largest values and, when more exist, "other"
// with the rest.
struct SeriesPoint {
  std::string Label;  // UTF-8
  std::uint64_t Value = 0;
};
enum class ExtensionMeasure { Files, Bytes };
std::vector<SeriesPoint> ExtensionSeries(const Figures& figures, ExtensionMeasure measure,
                                         std::size_t top = 10);
// Buckets from the first to the last non-empty one, by files.
std::vector<SeriesPoint> SizeSeries(const Figures& figures);
// Every year from the first to the last with files (years without any included), by files.
std::vector<SeriesPoint> YearSeries(const Figures& figures);
// Bytes per disc, labelled with the disc's name.
std::vector<SeriesPoint> DiscSeries(const Catalogue& catalogue, const Figures& figures);

// The year of a DOS stamp, or 0 when the stamp names no valid date and time.
// (Its text for people: StampText(stamp, ' ') of stats/stamptext.h.)
int StampYear(std::uint32_t stamp);

}  // namespace kvb::explore
