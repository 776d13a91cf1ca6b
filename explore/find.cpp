/*
 * Turns a query into a filter, flags and patterns, runs these over a list of catalogues and puts
 * the hits into words. CompileQuery comes first, and RunFind takes its result only if the Status
 * is good. WalkRecords applies the filter; the callback in RunFind then checks kind, day, name and
 * path itself. A hit refers to its catalogue by position, so DescribeHit must be given the same
 * list in the same order as RunFind.
 */
#include "explore/find.h"

#include <algorithm>
#include <chrono>

#include "explore/figures.h"
#include "stats/stamptext.h"
#include "store/kvb_io.h"
#include "store/kvb_query.h"

namespace kvb::explore {

Status CompileQuery(const FindQuery& query, CompiledQuery& compiled) {
  catalogue::SearchTerms terms;
  // An empty text stays unset and so sets no condition, instead of becoming an empty pattern.
  if (!query.Mask.empty()) terms.Name = query.Mask;
  if (!query.Path.empty()) terms.Path = query.Path;
  terms.Exact = query.Exact;
  terms.Regex = query.Regex;
  terms.Case = query.CaseSensitive;
  terms.Size = query.Size == SizeCondition::None     ? catalogue::SizeTest::None
               : query.Size == SizeCondition::Equal  ? catalogue::SizeTest::Equal
               : query.Size == SizeCondition::Larger ? catalogue::SizeTest::Larger
                                                     : catalogue::SizeTest::Smaller;
  terms.SizeValue = query.SizeValue;
  terms.Date = query.Date == DateCondition::None    ? catalogue::DateTest::None
               : query.Date == DateCondition::On    ? catalogue::DateTest::On
               : query.Date == DateCondition::After ? catalogue::DateTest::After
                                                    : catalogue::DateTest::Before;
  terms.DateText = query.DateText;
  terms.Files = query.Files;
  terms.Folders = query.Folders;
  terms.Discs = catalogue::DiscRecords::Skip;
  catalogue::SearchProblem problem;
  if (catalogue::BuildSearchQuery(terms, compiled, problem)) return Status();
  // The problem in the Find tab's words.
  using P = catalogue::SearchProblem;
  std::string error;
  switch (problem.What) {
    case P::kExactWithRegex:
      error =
          "a whole name and a regular expression exclude each other: the whole name is taken as "
          "it is";
      break;
    case P::kNamePattern:
      // Mask and Path are in code page 1252 while the message is UTF-8, hence the conversion;
      // DateText goes in as it is.
      error = "the name '" + Utf8(query.Mask) + "': " + problem.Detail;
      break;
    case P::kPathPattern:
      error = "the folder path '" + Utf8(query.Path) + "': " + problem.Detail;
      break;
    case P::kNoDate:
      error = "the date '" + query.DateText +
              "' is none: give 2004-06-15 or 2004-06-15T13:45:30 (1980 to 2107)";
      break;
    case P::kDateTooLate:
      error = "dates after or before go up to 2043-12-31, not " + query.DateText;
      break;
    case P::kFilesOnly:
      error = "size and date conditions find files only: tick Files";
      break;
    // Any problem without a case above ends up with this text, so a new SearchProblem value needs
    // a case of its own.
    default:
      error = "nothing to find: tick Files or Folders";
      break;
  }
  return Status::Failed(error);
}

namespace {

// The node enclosing (for a folder: being) the record the search delivered last.
std::uint32_t HitNode(const Catalogue& catalogue, const RecordView& record) {
  // The stack belongs to the running search and describes its latest record, so this has to be
  // called from within the walk's callback.
  const TKvbSearch& search = *record.Search;
  if (search.Depth >= 0 && search.StackDepth > 0) {
    const std::uint32_t node = catalogue.NodeAt(search.Stack[search.StackDepth - 1]);
    if (node != kNoNode) return node;
  }
  // Outside any disc: the last node that starts before the record, up to its top.
  const auto& nodes = catalogue.Nodes();
  // Needs the nodes in ascending order of offset. With nodes at 10, 50 and 90 and a record at 60,
  // the search stops at 90 and the node before it, at 50, is taken; from there the loop climbs to
  // its disc.
  const auto after = std::upper_bound(
      nodes.begin(), nodes.end(), record.Offset,
      [](std::uint32_t offset, const IndexNode& node) { return offset < node.Offset; });
  if (after == nodes.begin()) return kNoNode;
  std::uint32_t node = static_cast<std::uint32_t>(after - nodes.begin()) - 1;
  while (!catalogue.IsDisc(node)) node = nodes[node].Parent;
  return node;
}

}  // namespace

// Conditions run from cheap to costly: kind, day and name need only the record, the path needs the
// node and its chain of folders. The callback returns true even for a record that does not match,
// because that means go on with the walk.
FindSummary RunFind(const std::vector<const Catalogue*>& catalogues, const CompiledQuery& query,
                    const std::function<void(std::vector<FindHit>&&)>& onHits,
                    const std::atomic<bool>* cancel, std::size_t firstBatch, std::size_t batch) {
  FindSummary summary;
  std::vector<FindHit> hits;
  std::size_t due = firstBatch;
  // A few hits far apart still show soon.
  constexpr auto kLatency = std::chrono::milliseconds(50);
  auto last = std::chrono::steady_clock::now();
  // `onHits` never gets an empty batch. The vector is assigned anew because a moved-from one has
  // no guaranteed content. Any first delivery, even one caused by the latency, switches the limit
  // from firstBatch to batch.
  const auto flush = [&] {
    if (hits.empty()) return;
    onHits(std::move(hits));
    hits = {};
    due = batch;
    last = std::chrono::steady_clock::now();
  };
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    const Catalogue& catalogue = *catalogues[c];
    // The path of the folder the last hit lay in, kept for the hits after it.
    bool pathKnown = false;
    // kNoNode is also a possible folder, so it cannot mean "nothing kept yet"; pathKnown says
    // that. Node numbers hold for one catalogue only, so the kept path starts afresh with each.
    std::uint32_t pathNode = kNoNode;
    std::string path;
    // The filter upper-cases its mask as it goes: each search has its own copy.
    TKvbFilter filter = query.Filter;
    const WalkEnd end = WalkRecords(
        catalogue, query.SearchFlags, 0, query.Filter.Flags != 0 ? &filter : nullptr,
        [&](const RecordView& record) {
          if (record.Kind != RT_FILE && record.Kind != RT_FOLDER) return true;
          // The upper 16 bits of a stamp are its date, so the time of day plays no part: any time
          // on 2004-06-15 gives 0x30CF.
          if (query.OnDay && record.Kind == RT_FILE && (record.Stamp >> 16) != query.Day) {
            return true;
          }
          if (!query.Name.Matches(record.Name)) return true;
          const std::uint32_t node = HitNode(catalogue, record);
          if (!query.Path.Any()) {
            // A folder lies in its parent; a file in its node.
            const std::uint32_t folder =
                record.Kind == RT_FOLDER && node != kNoNode ? catalogue.Node(node).Parent : node;
            // Hits in the same folder follow each other often, so the path text is built only when
            // the folder changes.
            if (!pathKnown || folder != pathNode) {
              path = FolderPathText(folder != kNoNode ? catalogue.FolderChain(folder)
                                                      : std::vector<std::string>());
              pathKnown = true;
              pathNode = folder;
            }
            if (!query.Path.Matches(path)) return true;
          }
          FindHit hit;
          hit.Catalogue = c;
          hit.Node = node;
          hit.Offset = record.Offset;
          hit.Kind = record.Kind;
          hit.Size = record.Size;
          hit.Stamp = record.Stamp;
          hit.Name.assign(record.Name);
          hits.push_back(std::move(hit));
          ++summary.Hits;
          // The clock is read only when a hit arrives: a batch goes out when it is full, or with
          // the first hit that comes 50 ms or more after the last delivery.
          if (hits.size() >= due || std::chrono::steady_clock::now() - last >= kLatency) flush();
          return true;
        },
        cancel);
    // Cancelling ends the whole search, not just this catalogue; hits already collected are still
    // delivered by the last flush.
    if (end.Cancelled) {
      summary.Cancelled = true;
      break;
    }
    // Damage ends only this catalogue's walk. Its hits up to there stay, and the search goes on
    // with the next one.
    if (end.Result == KVB_BAD_RECORD || end.Result == KVB_CHANGED) {
      summary.Damaged.emplace_back(c, end);
    }
  }
  flush();
  return summary;
}

HitTexts DescribeHit(const std::vector<const Catalogue*>& catalogues, const FindHit& hit) {
  HitTexts texts;
  const Catalogue& catalogue = *catalogues[hit.Catalogue];
  texts.Catalogue = catalogue.Path();
  if (hit.Node != kNoNode) {
    texts.Disc = Utf8(catalogue.NodeName(catalogue.DiscOf(hit.Node)));
    // A folder hit's node is the folder itself, so its place is the parent; a file's node is
    // already the place. The names are joined as "A/B", without the outer slashes that the path
    // pattern sees.
    const std::uint32_t folder = hit.Kind == RT_FOLDER ? catalogue.Node(hit.Node).Parent : hit.Node;
    if (folder != kNoNode) {
      for (const std::string& name : catalogue.FolderChain(folder)) {
        if (!texts.Folder.empty()) texts.Folder += '/';
        texts.Folder += Utf8(name);
      }
    }
  }
  texts.Name = Utf8(hit.Name);
  // For a folder, Size and Time stay empty.
  if (hit.Kind == RT_FILE) {
    texts.Size = std::to_string(hit.Size);
    texts.Time = StampText(hit.Stamp, ' ');
  }
  return texts;
}

}  // namespace kvb::explore
