/*
 * Turns the result of Diff into lines of text, CSV or JSON. Report walks the discs and their
 * changes together in one pass, and FactsOf looks up the paths, sizes and stamps behind the
 * indexes of a change. The RowKind tables fix the columns of a row, and the code that writes the
 * values has to follow them in the same order. CSV holds rows of changes alone; JSON adds sums for
 * each changed disc and a total, and text says the same in words. Labels and counts are built as
 * plain strings by functions outside Report, so that another view can share them.
 */
#include "across/changes_report.h"

#include <functional>
#include <optional>
#include <string>

#include "across/textout.h"
#include "catalogue/disc.h"
#include "catalogue/path.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "text/Counted.h"

namespace kvb::across {

namespace {

std::string Num(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// ---- Shared with the explorer's view ---------------------------------------------

const char* KindName(ChangeKind kind) {
  // These names are written as the `change` column of CSV and JSON, so altering one alters the
  // format scripts read. The return after the switch serves only a value outside the enum.
  switch (kind) {
    case ChangeKind::RemovedDisc:
      return "removed_disc";
    case ChangeKind::AddedDisc:
      return "added_disc";
    case ChangeKind::RemovedFolder:
      return "removed_folder";
    case ChangeKind::AddedFolder:
      return "added_folder";
    case ChangeKind::Removed:
      return "removed";
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Changed:
      return "changed";
    case ChangeKind::Moved:
      return "moved";
  }
  return "";
}

// Fills only what the kind of change has; sizes and stamps left unset become absent columns in a
// row. For a disc change everything stays empty, since the disc is named elsewhere.
ChangeFacts FactsOf(const Catalogue& before, const Catalogue& after, const Change& change,
                    PathCache& beforePaths, PathCache& afterPaths) {
  ChangeFacts facts;
  // The cache has to belong to the catalogue passed with it: the same place index means different
  // folders in `before` and `after`.
  const auto filePath = [](const Catalogue& c, PathCache& cache, std::uint32_t file) {
    const FileRecord& record = c.Files[file];
    return catalogue::FilePath(cache.Folder(c, record.Place), c.FileName(record));
  };
  if (IsFileChange(change.Kind)) {
    if (change.Old != kNoPlace) {
      facts.Path = filePath(before, beforePaths, change.Old);
      facts.OldSize = before.Files[change.Old].Size;
      facts.OldStamp = before.Files[change.Old].Stamp;
    }
    // An added file has only a new side, so its path goes into Path; NewPath is filled only when
    // the old side has already taken Path.
    if (change.New != kNoPlace) {
      (change.Old != kNoPlace ? facts.NewPath : facts.Path) =
          filePath(after, afterPaths, change.New);
      facts.NewSize = after.Files[change.New].Size;
      facts.NewStamp = after.Files[change.New].Stamp;
    }
    // A changed file has one path on both sides, and NewPath would merely repeat it.
    if (change.Kind != ChangeKind::Moved) facts.NewPath.clear();
  } else if (IsFolderChange(change.Kind)) {
    // A folder change has just one side set, so testing Old is enough to choose the catalogue.
    facts.Path =
        change.Old != kNoPlace ? before.FolderPath(change.Old) : after.FolderPath(change.New);
  }
  return facts;
}

// Gives "Photos (disc 2 -> 3)" for a disc that kept its name, "Photos -> Pictures (disc 2 -> 3)"
// for one with a new name, and "Photos (disc none -> 3)" for an added one. `shown` turns a
// recorded name into the form the caller displays.
std::string DiscLabel(const Catalogue& before, const Catalogue& after, const DiscPair& pair,
                      const std::function<std::string(std::string_view)>& shown) {
  // A disc without a name is shown by its stand-in ("Disc 2").
  const std::string oldName =
      pair.Old == kNoPlace
          ? std::string()
          : catalogue::DiscShownName(before.DiscName(pair.Old), before.Discs[pair.Old].Number);
  const std::string newName =
      pair.New == kNoPlace
          ? std::string()
          : catalogue::DiscShownName(after.DiscName(pair.New), after.Discs[pair.New].Number);
  std::string name = shown(pair.Old != kNoPlace ? oldName : newName);
  if (pair.Old != kNoPlace && pair.New != kNoPlace && oldName != newName) {
    name += " -> " + shown(newName);
  }
  const auto number = [](const Catalogue& c, std::uint32_t disc) {
    return disc == kNoPlace ? std::string("none") : Num(c.Discs[disc].Number);
  };
  return name + " (disc " + number(before, pair.Old) + " -> " + number(after, pair.New) + ")";
}

namespace {

// The sums are unsigned, while SizeToText is given a signed number.
std::string SizeOf(std::uint64_t bytes) { return SizeToText(static_cast<std::int64_t>(bytes)); }

// The counts that are not zero, in words; empty when every one is.
std::string NonZeroCounts(const DiscPair& pair) {
  // A zero count becomes an empty string, and the callers rely on JoinParts to leave such parts
  // out together with their separator. With every part empty the whole text is empty, which is how
  // "no changes" is recognised.
  const auto files = [](std::uint64_t n, const char* what, const std::string& sizes) {
    return n == 0 ? std::string() : Counted(n, "file") + " " + what + " (" + sizes + ")";
  };
  const auto folders = [](std::uint64_t n, const char* what) {
    return n == 0 ? std::string() : Counted(n, "folder") + " " + what;
  };
  return JoinParts({files(pair.Added, "added", SizeOf(pair.AddedBytes)),
                    files(pair.Removed, "removed", SizeOf(pair.RemovedBytes)),
                    files(pair.Changed, "changed",
                          SizeOf(pair.ChangedOldBytes) + " -> " + SizeOf(pair.ChangedNewBytes)),
                    files(pair.Moved, "moved", SizeOf(pair.MovedBytes)),
                    folders(pair.AddedFolders, "added"), folders(pair.RemovedFolders, "removed")},
                   "; ");
}

}  // namespace

std::string ChangeCounts(const DiscPair& pair) {
  const std::string counts = NonZeroCounts(pair);
  return counts.empty() ? "no changes" : counts;
}

// The disc counts come on top of the sums and do not replace them: the files of an added disc are
// already among the added files.
std::string TotalCounts(const ChangeTotal& total) {
  const auto discs = [](std::uint64_t n, const char* what) {
    return n == 0 ? std::string() : Counted(n, "disc") + " " + what;
  };
  const std::string counts = JoinParts({NonZeroCounts(total.Sums), discs(total.AddedDiscs, "added"),
                                        discs(total.RemovedDiscs, "removed")},
                                       "; ");
  return counts.empty() ? "no changes" : counts;
}

ChangeTotal TotalOf(const DiffResult& result) {
  ChangeTotal total;
  DiscPair& sums = total.Sums;
  // Sums field by field, so a new count in DiscPair has to be added here as well as in
  // CountFields, CountValues and NonZeroCounts.
  for (const DiscPair& pair : result.Discs) {
    sums.Added += pair.Added;
    sums.AddedBytes += pair.AddedBytes;
    sums.Removed += pair.Removed;
    sums.RemovedBytes += pair.RemovedBytes;
    sums.Changed += pair.Changed;
    sums.ChangedOldBytes += pair.ChangedOldBytes;
    sums.ChangedNewBytes += pair.ChangedNewBytes;
    sums.Moved += pair.Moved;
    sums.MovedBytes += pair.MovedBytes;
    sums.AddedFolders += pair.AddedFolders;
    sums.RemovedFolders += pair.RemovedFolders;
    // A side without a disc tells the kind of pair: no old side is an added disc, no new side a
    // removed one. Matched pairs add to neither.
    total.AddedDiscs += pair.Old == kNoPlace ? 1 : 0;
    total.RemovedDiscs += pair.New == kNoPlace ? 1 : 0;
  }
  return total;
}

namespace {

// The discs a change lies on, old and new, by number and name; null where a side is missing.
const RowKind& DiscPairFields() {
  // Built on the first call and then shared, so the other tables can start from it whatever the
  // order of initialisation. DiscValues writes its four values in this order.
  static const RowKind kind{{"old_disc", FieldKind::Count},
                            {"new_disc", FieldKind::Count},
                            {"old_disc_name", FieldKind::Text},
                            {"new_disc_name", FieldKind::Text}};
  return kind;
}

// One change, for scripts (people read a sentence).
const RowKind& ChangeRow() {
  // Thirteen columns: the kind, four for the discs and eight for the item. Change() writes
  // thirteen values in the same order, so a column added here needs a call there at the same
  // position.
  static const RowKind kind = RowKind{{"change", FieldKind::Own}}
                                  .Then(DiscPairFields())
                                  .Then({
                                      {"path", FieldKind::Text},
                                      {"new_path", FieldKind::Text},
                                      {"old_size", FieldKind::Count},
                                      {"new_size", FieldKind::Count},
                                      {"old_stamp", FieldKind::Count},
                                      {"new_stamp", FieldKind::Count},
                                      {"old_time", FieldKind::Time},
                                      {"new_time", FieldKind::Time},
                                  });
  return kind;
}

const RowKind& CountFields() {
  // The eleven columns that CountValues fills, shared by the rows for a disc and for the total.
  static const RowKind kind{{"added", FieldKind::Count},
                            {"added_bytes", FieldKind::Count},
                            {"removed", FieldKind::Count},
                            {"removed_bytes", FieldKind::Count},
                            {"changed", FieldKind::Count},
                            {"changed_old_bytes", FieldKind::Count},
                            {"changed_new_bytes", FieldKind::Count},
                            {"moved", FieldKind::Count},
                            {"moved_bytes", FieldKind::Count},
                            {"added_folders", FieldKind::Count},
                            {"removed_folders", FieldKind::Count}};
  return kind;
}

// The sums of one disc pair, and of all (JSON only).
const RowKind& DiscRow() {
  static const RowKind kind =
      RowKind{{"change", FieldKind::Own}}.Then(DiscPairFields()).Then(CountFields());
  return kind;
}

const RowKind& TotalRow() {
  // Has no disc columns, as a total belongs to no single pair; the two disc counts follow the
  // shared ones.
  static const RowKind kind = RowKind{{"change", FieldKind::Own}}
                                  .Then(CountFields())
                                  .Then({
                                      {"added_discs", FieldKind::Count},
                                      {"removed_discs", FieldKind::Count},
                                  });
  return kind;
}

// Writes one result in one form. It keeps references to both catalogues, which must outlive it,
// and reuses its line buffer and path caches from change to change.
class Report {
 public:
  Report(const Catalogue& before, const Catalogue& after, RowForm format, std::FILE* out,
         bool terminal)
      : a_(before), b_(after), format_(format), out_(out), rows_(format, terminal) {}

  void Write(const DiffResult& result) {
    // Written before looking at the changes, so a result without any still gives a CSV with its
    // header.
    if (format_ == RowForm::Csv) out_.Line(ChangeRow().CsvHeader());
    const ChangeTotal sums = TotalOf(result);
    const DiscPair& total = sums.Sums;
    const std::uint64_t addedDiscs = sums.AddedDiscs, removedDiscs = sums.RemovedDiscs;
    // First change not yet written. This relies on Changes being grouped by rising Pair, as Diff
    // leaves them: with Pairs 0, 0, 2, disc 0 takes two changes, disc 1 none and disc 2 the last.
    // A change out of that order would never be reached, nor would those after it.
    std::size_t next = 0;
    for (std::uint32_t p = 0; p < result.Discs.size(); ++p) {
      const DiscPair& pair = result.Discs[p];
      std::size_t end = next;
      while (end < result.Changes.size() && result.Changes[end].Pair == p) ++end;
      // A disc without changes gets neither heading nor summary, in any form.
      if (end == next) continue;  // unchanged
      if (format_ == RowForm::Text) {
        out_.Line("== " +
                  DiscLabel(a_, b_, pair, [this](std::string_view name) { return Shown(name); }));
      }
      for (std::size_t i = next; i < end; ++i) Change(pair, result.Changes[i]);
      Summary(pair);
      next = end;
    }
    if (format_ == RowForm::Text) {
      out_.Line("Total: " + TotalCounts(sums));
    } else if (format_ == RowForm::Json) {
      line_.clear();
      Row row = rows_.Begin(TotalRow(), line_);
      CountValues(row.Own("total"), total).Count(addedDiscs).Count(removedDiscs).EndLine();
      out_.Lines(line_);
    }
    out_.Flush();
  }

 private:
  // A recorded (1252) text for a person: in the user's encoding.
  std::string Shown(std::string_view recorded) const {
    std::string shown;
    rows_.AppendText(recorded, shown);
    return shown;
  }

  // Text is finished inside the first branch and returns; CSV and JSON share the row built below
  // it.
  void Change(const DiscPair& pair, const Change& change) {
    const bool isFile = IsFileChange(change.Kind);
    const bool isFolder = IsFolderChange(change.Kind);
    const ChangeFacts facts = FactsOf(a_, b_, change, pathsA_, pathsB_);
    const std::string& path = facts.Path;
    const std::string& newPath = facts.NewPath;
    const auto &oldSize = facts.OldSize, &newSize = facts.NewSize;
    const auto &oldStamp = facts.OldStamp, &newStamp = facts.NewStamp;
    if (format_ == RowForm::Text) {
      std::string line;
      const auto sizeText = [](std::uint32_t size) { return Num(size); };
      switch (change.Kind) {
        case ChangeKind::RemovedDisc:
        case ChangeKind::AddedDisc:
          // Names no disc, because the heading written just before already does.
          line = change.Kind == ChangeKind::AddedDisc ? "added disc" : "removed disc";
          break;
        case ChangeKind::RemovedFolder:
        case ChangeKind::AddedFolder:
          line = (change.Kind == ChangeKind::AddedFolder ? "added folder\t" : "removed folder\t") +
                 Shown(path);
          break;
        case ChangeKind::Removed:
          // The values can be read without a test here: FactsOf sets size and stamp together for
          // each side that exists, and a removed file has an old side. The cases below likewise
          // use only sides their kind has.
          line =
              "removed\t" + Shown(path) + '\t' + sizeText(*oldSize) + '\t' + StampText(*oldStamp);
          break;
        case ChangeKind::Added:
          line = "added\t" + Shown(path) + '\t' + sizeText(*newSize) + '\t' + StampText(*newStamp);
          break;
        case ChangeKind::Changed:
          line = "changed\t" + Shown(path) + '\t' + sizeText(*oldSize) + " -> " +
                 sizeText(*newSize) + '\t' + StampText(*oldStamp) + " -> " + StampText(*newStamp);
          break;
        case ChangeKind::Moved:
          // One size and one stamp are enough, since a move is recognised only when both are the
          // same on the two sides.
          line = "moved\t" + Shown(path) + " -> " + Shown(newPath) + '\t' + sizeText(*oldSize) +
                 '\t' + StampText(*oldStamp);
          break;
      }
      out_.Line(line);
      return;
    }

    line_.clear();
    // From here each column takes exactly one call, in the order of ChangeRow. A missing value
    // must go out as Absent(); leaving out the call would shift the values after it into the wrong
    // columns.
    Row row = rows_.Begin(ChangeRow(), line_);
    DiscValues(row.Own(KindName(change.Kind)), pair);
    if (isFile || isFolder) {
      row.Text(path);
    } else {
      row.Absent();
    }
    if (change.Kind == ChangeKind::Moved) {
      row.Text(newPath);
    } else {
      row.Absent();
    }
    // The order in the braces is the column order. An added file gives absent, size, absent,
    // stamp.
    for (const auto& value : {oldSize, newSize, oldStamp, newStamp}) {
      if (value) {
        row.Count(*value);
      } else {
        row.Absent();
      }
    }
    // The stamps go out a second time, now as times, so a script can take either the number or the
    // readable form.
    for (const auto& stamp : {oldStamp, newStamp}) {
      if (stamp) {
        row.Time(*stamp);
      } else {
        row.Absent();
      }
    }
    row.EndLine();
    out_.Lines(line_);
  }

  Row& DiscValues(Row& row, const DiscPair& pair) const {
    if (pair.Old == kNoPlace) {
      row.Absent();
    } else {
      row.Count(a_.Discs[pair.Old].Number);
    }
    if (pair.New == kNoPlace) {
      row.Absent();
    } else {
      row.Count(b_.Discs[pair.New].Number);
    }
    if (pair.Old == kNoPlace) {
      row.Absent();
    } else {
      row.Text(a_.DiscName(pair.Old));
    }
    if (pair.New == kNoPlace) {
      row.Absent();
    } else {
      row.Text(b_.DiscName(pair.New));
    }
    return row;
  }

  // Returns the row so that the caller can go on with it: the total adds its two disc counts, a
  // disc row ends at once.
  static Row& CountValues(Row& row, const DiscPair& pair) {
    return row.Count(pair.Added)
        .Count(pair.AddedBytes)
        .Count(pair.Removed)
        .Count(pair.RemovedBytes)
        .Count(pair.Changed)
        .Count(pair.ChangedOldBytes)
        .Count(pair.ChangedNewBytes)
        .Count(pair.Moved)
        .Count(pair.MovedBytes)
        .Count(pair.AddedFolders)
        .Count(pair.RemovedFolders);
  }

  // CSV gets no summary, because its single header describes changes and a row of sums would not
  // fit those columns.
  void Summary(const DiscPair& pair) {
    if (format_ == RowForm::Text) {
      out_.Line("-- " + ChangeCounts(pair));
    } else if (format_ == RowForm::Json) {
      line_.clear();
      Row row = rows_.Begin(DiscRow(), line_);
      // The inner call runs first, being an argument, so the kind and the disc columns are in the
      // row before the counts.
      CountValues(DiscValues(row.Own("disc"), pair), pair).EndLine();
      out_.Lines(line_);
    }
  }

  const Catalogue& a_;
  const Catalogue& b_;
  RowForm format_;
  LineWriter out_;
  RowWriter rows_;
  std::string line_;  // the line being made, kept for the next
  PathCache pathsA_, pathsB_;
};

}  // namespace

void WriteChanges(const Catalogue& before, const Catalogue& after, const DiffResult& result,
                  RowForm form, std::FILE* out, bool terminal) {
  Report(before, after, form, out, terminal).Write(result);
}

}  // namespace kvb::across
