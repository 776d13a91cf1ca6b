#include "maintain/source.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "store/kvb_io.h"
#include "store/kvbdef.h"
#include "text/Cp1252.h"

namespace kvb::maintain {

Source::~Source() {
  // The checker reads the mapping: it ends before the mapping does.
  if (checker_.joinable()) checker_.join();
}

bool Source::Open(const std::string& path, std::string& error, bool bySpans) {
  if (mapping_.Open(path) != KVB_OK) {
    error = mapping_.OpenProblem();
    return false;
  }
  Layout spans;
  if (bySpans && ReadSpans(spans)) {
    try {
      checker_ = std::thread([this] { checked_ = ReadEveryRecord(); });
      Take(spans);
      return true;
    } catch (const std::system_error&) {
      // No thread to be had: read the records here.
    }
  }
  Take(ReadEveryRecord());
  return true;
}

bool Source::Settle() {
  if (!checker_.joinable()) return true;
  checker_.join();
  const bool same =
      checked_.End.Clean() && checked_.SelfContained && checked_.Tags.size() == discs_.size() &&
      checked_.Marks == endMarks_ &&
      std::equal(checked_.Tags.begin(), checked_.Tags.end(), discs_.begin(),
                 [](std::uint32_t tag, const ByteRun& run) { return tag == run.Begin; });
  Take(checked_);
  return same;
}

Source::Layout Source::ReadEveryRecord() const {
  Layout layout;
  // Every record is read (a walk without folders and files would jump over
  // discs by their spans, and so over damage inside them); files, the most,
  // are stepped over without a call.
  std::int32_t depth = -1;  // after the record delivered last
  layout.End = catalogue::Walk(
      mapping_, SF_NO_FILES | SF_END_MARKS, 0, nullptr,
      [&](const kvb::detail::StepRecord& last, const auto&, const TKvbSearch& search) {
        if (last.Kind == RT_DISC) {
          // A disc that starts anywhere but the top level, or
          // after a disc not closed, reads otherwise elsewhere.
          if (depth != -1 || search.Depth != 0) layout.SelfContained = false;
          layout.Tags.push_back(last.Offset);
          layout.Marks.push_back(0);
        } else if (last.Kind == RT_END_DISC && !layout.Marks.empty()) {
          layout.Marks.back() = last.Offset;  // one past the mark
        }
        depth = search.Depth;
        return true;
      });
  if (depth != -1) layout.SelfContained = false;
  return layout;
}

// Hops from disc to disc: each must start right where the one before ended,
// and its span must land on its end mark, up to the file's end. Anything
// else (no span, records outside discs) leaves it to reading every record.
bool Source::ReadSpans(Layout& layout) const {
  const std::uint8_t* view = mapping_.View();
  const std::uint32_t size = mapping_.Size();
  const KvbViewGuard guard(mapping_.Handle());
  std::uint32_t at = kHeaderSize;
  while (at < size) {
    if (size - at < kDiscRecordSize || view[at] != RT_DISC) return false;
    std::uint32_t span = 0;
    for (std::uint32_t i = 0; i < 4; ++i)
      span |= std::uint32_t{view[at + 1 + kDiscSpanOffset + i]} << (8 * i);
    const std::uint64_t mark = std::uint64_t{at} + span;
    if (span < kDiscRecordSize || mark >= size || view[mark] != RT_END_DISC) return false;
    layout.Tags.push_back(at);
    at = static_cast<std::uint32_t>(mark) + 1;
    layout.Marks.push_back(at);
  }
  return !guard.Tripped();
}

void Source::Take(const Layout& layout) {
  end_ = layout.End;
  selfContained_ = layout.SelfContained;
  const std::vector<std::uint32_t>& tags = layout.Tags;
  recordsEnd_ = end_.Clean() ? mapping_.Size() : end_.BadOffset;
  if (end_.Result == KVB_CHANGED) recordsEnd_ = kHeaderSize;  // nothing can be trusted
  lead_ = ByteRun{kHeaderSize, tags.empty() ? recordsEnd_ : tags.front()};
  discs_.clear();
  endMarks_.clear();
  for (std::size_t i = 0; i < tags.size() && tags[i] < recordsEnd_; ++i) {
    discs_.push_back(ByteRun{tags[i], i + 1 < tags.size() ? tags[i + 1] : recordsEnd_});
    endMarks_.push_back(layout.Marks[i]);
  }
}

std::string Source::Problem() const { return catalogue::WalkProblem(end_); }

const std::uint8_t* Source::DiscData(std::size_t disc) const {
  return mapping_.View() + discs_[disc].Begin + 1;
}

std::string_view Source::DiscName(std::size_t disc) const {
  return mapping_.DiscNameAt(discs_[disc].Begin);
}

bool Source::DiscFacts(std::size_t disc, TKvbDiscFacts& facts) const {
  return KvbReadDiscFacts(DiscData(disc), facts);
}

std::string Source::DiscLabel(std::size_t disc) const {
  return Cp1252ToUtf8(
      catalogue::DiscShownName(DiscName(disc), static_cast<std::uint32_t>(disc + 1)));
}

std::vector<std::size_t> Source::FindDiscs(const std::string& reference) const {
  std::vector<std::size_t> found;
  if (reference.size() > 1 && reference[0] == '#') {
    char* end = nullptr;
    const unsigned long number = std::strtoul(reference.c_str() + 1, &end, 10);
    if (end != nullptr && *end == '\0' && number >= 1 && number <= discs_.size()) {
      found.push_back(number - 1);
    }
    return found;
  }
  const std::string name = Utf8ToCp1252(reference);
  for (std::size_t disc = 0; disc < discs_.size(); ++disc) {
    if (DiscName(disc) == name) found.push_back(disc);
  }
  // A disc without a name goes by its stand-in ("Disc 3"), as the listings
  // show it, unless a disc is named so.
  if (found.empty()) {
    for (std::size_t disc = 0; disc < discs_.size(); ++disc) {
      const auto number = static_cast<std::uint32_t>(disc + 1);
      if (DiscName(disc).empty() && catalogue::DiscStandIn(number) == reference) {
        found.push_back(disc);
      }
    }
  }
  return found;
}

}  // namespace kvb::maintain
