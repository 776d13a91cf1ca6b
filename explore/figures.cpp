/*
 * Adds up a catalogue's or one node's files in a single walk, then turns the totals into chart
 * bars and report lines. GatherFigures does the counting; the series functions and ReportLines
 * only read its Figures, so they can run in any order and as often as needed. They rely on the
 * order it leaves behind: Extensions sorted by files, Years ascending. DiscSeries also needs the
 * same catalogue again, because PerDisc holds node numbers and no names.
 */
#include "explore/figures.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "explore/rows.h"
#include "stats/kvb_stats.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"

namespace kvb::explore {

// From bucket 1 on, a bucket starts at a power of two and ends just below its double: bucket 10
// starts at 512 and reads "512-1K", bucket 11 starts at 1024 and reads "1K-2K".
std::string SizeBucketLabel(std::size_t bucket) {
  if (bucket == 0) return "0";
  const auto unit = [](std::uint64_t value) {
    static constexpr const char* kUnits[] = {"", "K", "M", "G"};
    std::size_t u = 0;
    // Divides only while nothing is lost, so 512 stays "512"; the limit on u keeps the index
    // inside kUnits.
    while (value >= 1024 && value % 1024 == 0 && u < 3) {
      value /= 1024;
      ++u;
    }
    return std::to_string(value) + kUnits[u];
  };
  // Needs 64 bits: bucket 32 starts at 2G, and its double, 4G, no longer fits in 32.
  const std::uint64_t from = SizeBucketFrom(bucket);
  return bucket == 1 ? "1" : unit(from) + "-" + unit(from * 2);
}

int StampYear(std::uint32_t stamp) {
  platform::CalendarTime time{};
  return DecodeDosStamp(stamp, time) ? time.Year : 0;
}

Figures GatherFigures(const Catalogue& catalogue, std::uint32_t node,
                      const std::atomic<bool>* cancel) {
  Figures figures;
  if (node == kNoNode) {
    figures.Folders = catalogue.Total().Folders;
    figures.Discs = catalogue.Total().Discs;
    figures.WholeCatalogue = true;
  } else {
    figures.Folders = catalogue.Node(node).Folders;
    // An orphan node counts as no disc, even where IsDisc holds.
    figures.Discs = catalogue.IsDisc(node) && !catalogue.IsOrphan(node) ? 1 : 0;
  }
  std::unordered_map<std::uint64_t, Tally> byKey;
  std::map<int, Tally> byYear;
  std::map<std::uint32_t, Tally> byDisc;  // disc node -> totals
  std::uint32_t lastNode = kNoNode;
  std::uint32_t lastDisc = kNoNode;
  // Starts at the highest value so that the first file replaces it; it is copied to Smallest only
  // when there was a file.
  std::uint32_t smallest = 0xFFFFFFFFu;
  figures.End = catalogue.ForEachFile(
      node,
      [&](const FileRef& file) {
        ++figures.Files;
        figures.Bytes += file.Size;
        figures.Largest = std::max(figures.Largest, file.Size);
        smallest = std::min(smallest, file.Size);
        // The extension is packed into an integer key, so the map hashes numbers; it becomes text
        // again once per distinct extension, after the walk.
        Tally& ext = byKey[PackExtKey(NameExtKey(file.Name).View())];
        ++ext.Files;
        ext.Bytes += file.Size;
        Tally& size = figures.Sizes[SizeBucket(file.Size)];
        ++size.Files;
        size.Bytes += file.Size;
        const int year = StampYear(file.Stamp);
        Tally& when = year == 0 ? figures.Undated : byYear[year];
        ++when.Files;
        when.Bytes += file.Size;
        // Files of one node often follow each other, so the disc is looked up only when the node
        // changes.
        if (file.Node != lastNode) {
          lastNode = file.Node;
          lastDisc = catalogue.DiscOf(file.Node);
        }
        Tally& disc = byDisc[lastDisc];
        ++disc.Files;
        disc.Bytes += file.Size;
      },
      cancel);
  if (figures.Files > 0) {
    figures.Smallest = smallest;
    const std::uint64_t quotient = figures.Bytes / figures.Files;
    const std::uint64_t twice = 2 * (figures.Bytes % figures.Files);
    // Compares twice the remainder with the divisor to stay in integers. 5 bytes in 2 files:
    // quotient 2, tie, even, stays 2; 7 in 2: quotient 3, tie, odd, becomes 4. The result never
    // exceeds Largest, so it fits in 32 bits.
    const bool up = twice > figures.Files || (twice == figures.Files && (quotient & 1) != 0);
    figures.Average = static_cast<std::uint32_t>(quotient + (up ? 1 : 0));
  }
  for (const auto& [key, tally] : byKey) figures.Extensions.push_back({UnpackExtKey(key), tally});
  // The hash map yields its keys in no fixed order; the last comparison, by key, makes the result
  // the same each time.
  std::sort(figures.Extensions.begin(), figures.Extensions.end(),
            [](const ExtensionTally& a, const ExtensionTally& b) {
              if (a.Count.Files != b.Count.Files) return a.Count.Files > b.Count.Files;
              if (a.Count.Bytes != b.Count.Bytes) return a.Count.Bytes > b.Count.Bytes;
              return a.Key < b.Key;
            });
  figures.Years.assign(byYear.begin(), byYear.end());
  // Discs without files still get their bar.
  if (node == kNoNode) {
    // try_emplace leaves the tallies from the walk as they are and adds only missing discs, with
    // zeros.
    for (std::uint32_t disc : catalogue.Discs()) byDisc.try_emplace(disc);
  } else if (catalogue.IsDisc(node)) {
    byDisc.try_emplace(node);
  } else {
    // For a folder the walk has tallied its files under the enclosing disc, which is not below the
    // node.
    byDisc.clear();
  }
  figures.PerDisc.assign(byDisc.begin(), byDisc.end());
  return figures;
}

std::vector<SeriesPoint> ExtensionSeries(const Figures& figures, ExtensionMeasure measure,
                                         std::size_t top) {
  std::vector<const ExtensionTally*> order;
  for (const ExtensionTally& ext : figures.Extensions) order.push_back(&ext);
  const auto value = [measure](const ExtensionTally* ext) {
    return measure == ExtensionMeasure::Files ? ext->Count.Files : ext->Count.Bytes;
  };
  // Sorts pointers, leaving the figures untouched; equal values keep the order of Extensions.
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto* a, const auto* b) { return value(a) > value(b); });
  std::vector<SeriesPoint> series;
  std::uint64_t other = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i < top) {
      series.push_back({order[i]->Key.empty() ? "(none)" : Utf8(order[i]->Key), value(order[i])});
    } else {
      other += value(order[i]);
    }
  }
  if (order.size() > top) series.push_back({"other", other});
  return series;
}

std::vector<SeriesPoint> SizeSeries(const Figures& figures) {
  std::vector<SeriesPoint> series;
  std::size_t first = kSizeBuckets;
  std::size_t last = 0;
  for (std::size_t i = 0; i < kSizeBuckets; ++i) {
    if (figures.Sizes[i].Files == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  // Without any file, first is still kSizeBuckets and last is 0, so the series stays empty.
  for (std::size_t i = first; i <= last && first < kSizeBuckets; ++i) {
    series.push_back({SizeBucketLabel(i), figures.Sizes[i].Files});
  }
  return series;
}

std::vector<SeriesPoint> YearSeries(const Figures& figures) {
  std::vector<SeriesPoint> series;
  if (figures.Years.empty()) return series;
  auto at = figures.Years.begin();
  for (int year = figures.Years.front().first; year <= figures.Years.back().first; ++year) {
    std::uint64_t files = 0;
    // The iterator moves on only when its year is reached; a year in a gap gets 0. This needs
    // Years in ascending order without duplicates.
    if (at != figures.Years.end() && at->first == year) files = (at++)->second.Files;
    series.push_back({std::to_string(year), files});
  }
  return series;
}

std::vector<SeriesPoint> DiscSeries(const Catalogue& catalogue, const Figures& figures) {
  std::vector<SeriesPoint> series;
  for (const auto& [disc, tally] : figures.PerDisc) {
    series.push_back({Utf8(catalogue.NodeName(disc)), tally.Bytes});
  }
  return series;
}

std::vector<std::pair<std::string, std::string>> ReportLines(const Figures& f) {
  const auto size = [](std::uint64_t bytes) {
    return SizeToText(static_cast<std::int64_t>(bytes));
  };
  std::vector<std::pair<std::string, std::string>> lines{{"Files", CountText(f.Files)},
                                                         {"Folders", CountText(f.Folders)}};
  // A disc or folder has no discs to count.
  if (f.WholeCatalogue) lines.emplace_back("Discs", CountText(f.Discs));
  lines.insert(lines.end(), {{"Total size", size(f.Bytes) + " (" + CountText(f.Bytes) + " bytes)"},
                             {"Largest file", size(f.Largest)},
                             {"Smallest file", size(f.Smallest)},
                             {"Average file", size(f.Average)},
                             {"Extensions", CountText(f.Extensions.size())}});
  return lines;
}

}  // namespace kvb::explore
