#include "maintain/source.h"

#include <cstdlib>

#include "store/kvb_io.h"
#include "store/kvbdef.h"
#include "text/Cp1252.h"

namespace kvb::maintain {

bool Source::Open(const std::string& path, std::string& error) {
  if (mapping_.Open(path) != KVB_OK) {
    error = mapping_.OpenProblem();
    return false;
  }
  std::vector<std::uint32_t> tags, marks;
  // Every record is read (a walk without folders and files would jump over
  // discs by their spans, and so over damage inside them); files, the most,
  // are stepped over without a call.
  std::int32_t depth = -1;  // after the record delivered last
  selfContained_ = true;
  end_ = catalogue::Walk(
      mapping_, SF_NO_FILES | SF_END_MARKS, 0, nullptr,
      [&](const kvb::detail::StepRecord& last, const auto&, const TKvbSearch& search) {
        if (last.Kind == RT_DISC) {
          // A disc that starts anywhere but the top level, or
          // after a disc not closed, reads otherwise elsewhere.
          if (depth != -1 || search.Depth != 0) selfContained_ = false;
          tags.push_back(last.Offset);
          marks.push_back(0);
        } else if (last.Kind == RT_END_DISC && !marks.empty()) {
          marks.back() = last.Offset;  // one past the mark
        }
        depth = search.Depth;
        return true;
      });
  if (depth != -1) selfContained_ = false;
  recordsEnd_ = end_.Clean() ? mapping_.Size() : end_.BadOffset;
  if (end_.Result == KVB_CHANGED) recordsEnd_ = kHeaderSize;  // nothing can be trusted
  lead_ = ByteRun{kHeaderSize, tags.empty() ? recordsEnd_ : tags.front()};
  discs_.clear();
  endMarks_.clear();
  for (std::size_t i = 0; i < tags.size() && tags[i] < recordsEnd_; ++i) {
    discs_.push_back(ByteRun{tags[i], i + 1 < tags.size() ? tags[i + 1] : recordsEnd_});
    endMarks_.push_back(marks[i]);
  }
  return true;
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
  const std::string_view name = DiscName(disc);
  if (name.empty()) return "disc " + std::to_string(disc + 1);
  return Cp1252ToUtf8(name);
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
  return found;
}

}  // namespace kvb::maintain
