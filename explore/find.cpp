#include "explore/find.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "explore/figures.h"
#include "store/kvb_io.h"

namespace kvb::explore {

namespace {

// Date bounds from 2044 on would be negative to the filter's signed compare.
constexpr std::uint32_t kMaxDateHalf = 0x7FFF;

struct DateValue {
  std::uint32_t Stamp = 0;
  bool DateOnly = false;
  bool OddSecond = false;
};

// "2004-06-15", "2004-06-15T13:45" or "2004-06-15T13:45:30" (or a blank for the T).
bool ParseDate(std::string_view text, DateValue& value) {
  const auto digits = [&](std::size_t at, std::size_t count, std::uint16_t& number) {
    if (at + count > text.size()) return false;
    number = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      number = static_cast<std::uint16_t>(number * 10 + (text[i] - '0'));
    }
    return true;
  };
  platform::CalendarTime time{};
  if (!(text.size() == 10 || text.size() == 16 || text.size() == 19)) return false;
  if (!digits(0, 4, time.Year) || text[4] != '-' || !digits(5, 2, time.Month) || text[7] != '-' ||
      !digits(8, 2, time.Day)) {
    return false;
  }
  value = DateValue{};
  value.DateOnly = text.size() == 10;
  if (!value.DateOnly) {
    if ((text[10] != 'T' && text[10] != ' ') || !digits(11, 2, time.Hour) || text[13] != ':' ||
        !digits(14, 2, time.Minute)) {
      return false;
    }
    if (text.size() == 19 && (text[16] != ':' || !digits(17, 2, time.Second))) return false;
  }
  value.OddSecond = time.Second % 2 == 1;
  value.Stamp = SystemTimeToDosStamp(time);
  return value.Stamp != 0;
}

}  // namespace

bool ParseSizeText(std::string_view text, std::uint32_t& size) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1024;
        break;
      case 'M':
      case 'm':
        unit = 1024 * 1024;
        break;
      case 'G':
      case 'g':
        unit = 1024 * 1024 * 1024;
        break;
      default:
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value > 0xFFFFFFFFull / unit) return false;
  size = static_cast<std::uint32_t>(value * unit);
  return true;
}

bool CompileQuery(const FindQuery& query, CompiledQuery& compiled, std::string& error) {
  compiled = CompiledQuery{};
  TKvbFilter& filter = compiled.Filter;
  if (!query.Mask.empty()) {
    if (!query.Exact && query.Mask.find_first_not_of('*') == std::string::npos) {
      error = "the name '" + query.Mask + "' matches nothing: leave it empty to match any name";
      return false;
    }
    filter.Mask = query.Mask;
    filter.Flags |= MF_NAME;
    if (query.Exact) filter.Flags |= MF_EXACT;
    if (query.CaseSensitive) filter.Flags |= MF_CASE;
  }
  if (query.Size != SizeCondition::None) {
    filter.Size = query.SizeValue;
    filter.Flags |= query.Size == SizeCondition::Equal    ? MF_SIZE_EQ
                    : query.Size == SizeCondition::Larger ? MF_SIZE_ABOVE
                                                          : MF_SIZE_BELOW;
  }
  if (query.Date != DateCondition::None) {
    DateValue date;
    if (!ParseDate(query.DateText, date)) {
      error = "the date '" + query.DateText +
              "' is none: give 2004-06-15 or 2004-06-15T13:45:30 (1980 to 2107)";
      return false;
    }
    const std::uint32_t day = date.Stamp >> 16;
    if (query.Date == DateCondition::On) {
      if (date.DateOnly) {
        filter.Flags |= MF_DATE_AFTER;
        filter.Date = static_cast<std::int32_t>((day << 16) - 1);
        compiled.OnDay = true;
        compiled.Day = static_cast<std::uint16_t>(day);
      } else {
        filter.Flags |= MF_DATE_EQ;
        filter.Date = static_cast<std::int32_t>(date.Stamp);
      }
    } else if (day > kMaxDateHalf) {
      error = "dates after or before go up to 2043-12-31, not " + query.DateText;
      return false;
    } else if (query.Date == DateCondition::After) {
      filter.Flags |= MF_DATE_AFTER;
      filter.Date = static_cast<std::int32_t>(date.DateOnly ? (day << 16) | 0xFFFF : date.Stamp);
    } else {
      filter.Flags |= MF_DATE_BEFORE;
      filter.Date = static_cast<std::int32_t>(date.Stamp + (date.OddSecond ? 1 : 0));
    }
  }
  // Folders have no size or date: with such a condition only files can match.
  const bool filesOnly = query.Size != SizeCondition::None || query.Date != DateCondition::None;
  const bool folders = query.Folders && !filesOnly;
  if (!query.Files && !folders) {
    error = filesOnly ? "size and date conditions find files only: tick Files"
                      : "nothing to find: tick Files or Folders";
    return false;
  }
  compiled.Flags = SF_NO_DISCS;
  if (!folders) compiled.Flags |= SF_NO_FOLDERS;
  if (!query.Files) compiled.Flags |= SF_NO_FILES;
  return true;
}

namespace {

// The node enclosing (for a folder: being) the record the search delivered last.
std::uint32_t HitNode(const Catalogue& catalogue, const RecordView& record) {
  const TKvbSearch& search = *record.Search;
  if (search.Depth >= 0 && search.StackDepth > 0) {
    const std::uint32_t node = catalogue.NodeAt(search.Stack[search.StackDepth - 1]);
    if (node != kNoNode) return node;
  }
  // Outside any disc: the last node that starts before the record, up to its top.
  const auto& nodes = catalogue.Nodes();
  const auto after = std::upper_bound(
      nodes.begin(), nodes.end(), record.Offset,
      [](std::uint32_t offset, const IndexNode& node) { return offset < node.Offset; });
  if (after == nodes.begin()) return kNoNode;
  std::uint32_t node = static_cast<std::uint32_t>(after - nodes.begin()) - 1;
  while (!catalogue.IsDisc(node)) node = nodes[node].Parent;
  return node;
}

}  // namespace

FindSummary RunFind(const std::vector<const Catalogue*>& catalogues, const CompiledQuery& query,
                    const std::function<void(std::vector<FindHit>&&)>& onHits,
                    const std::atomic<bool>* cancel, std::size_t firstBatch, std::size_t batch) {
  FindSummary summary;
  std::vector<FindHit> hits;
  std::size_t due = firstBatch;
  // A few hits far apart still show soon.
  constexpr auto kLatency = std::chrono::milliseconds(50);
  auto last = std::chrono::steady_clock::now();
  const auto flush = [&] {
    if (hits.empty()) return;
    onHits(std::move(hits));
    hits = {};
    due = batch;
    last = std::chrono::steady_clock::now();
  };
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    const Catalogue& catalogue = *catalogues[c];
    // The filter upper-cases its mask as it goes: each search has its own copy.
    TKvbFilter filter = query.Filter;
    const WalkEnd end = WalkRecords(
        catalogue, query.Flags, 0, query.Filter.Flags != 0 ? &filter : nullptr,
        [&](const RecordView& record) {
          if (record.Kind != RT_FILE && record.Kind != RT_FOLDER) return true;
          if (query.OnDay && record.Kind == RT_FILE && (record.Stamp >> 16) != query.Day) {
            return true;
          }
          FindHit hit;
          hit.Catalogue = c;
          hit.Node = HitNode(catalogue, record);
          hit.Offset = record.Offset;
          hit.Kind = record.Kind;
          hit.Size = record.Size;
          hit.Stamp = record.Stamp;
          hit.Name.assign(record.Name);
          hits.push_back(std::move(hit));
          ++summary.Hits;
          if (hits.size() >= due || std::chrono::steady_clock::now() - last >= kLatency) flush();
          return true;
        },
        cancel);
    if (end.Cancelled) {
      summary.Cancelled = true;
      break;
    }
    if (end.Result == KVB_BAD_RECORD) summary.Damaged.emplace_back(c, end);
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
    const std::uint32_t folder = hit.Kind == RT_FOLDER ? catalogue.Node(hit.Node).Parent : hit.Node;
    if (folder != kNoNode) {
      for (const std::string& name : catalogue.FolderChain(folder)) {
        if (!texts.Folder.empty()) texts.Folder += '/';
        texts.Folder += Utf8(name);
      }
    }
  }
  texts.Name = Utf8(hit.Name);
  if (hit.Kind == RT_FILE) {
    texts.Size = std::to_string(hit.Size);
    texts.Time = StampText(hit.Stamp);
  }
  return texts;
}

}  // namespace kvb::explore
