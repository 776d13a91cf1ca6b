#include "across/changes_report.h"

#include <optional>
#include <string>

#include "across/textout.h"
#include "catalogue/path.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"

namespace kvb::across {

namespace {

std::string Num(std::uint64_t value) { return std::to_string(value); }

std::string Bytes(std::uint64_t bytes) {
  return Num(bytes) + " bytes (" + SizeToText(static_cast<std::int64_t>(bytes)) + ")";
}

const char* KindName(ChangeKind kind) {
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

// The discs a change lies on, old and new, by number and name; null where a side is missing.
const RowKind& DiscPairFields() {
  static const RowKind kind{{"old_disc", FieldKind::Count},
                            {"new_disc", FieldKind::Count},
                            {"old_disc_name", FieldKind::Text},
                            {"new_disc_name", FieldKind::Text}};
  return kind;
}

// One change, for scripts (people read a sentence).
const RowKind& ChangeRow() {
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
  static const RowKind kind = RowKind{{"change", FieldKind::Own}}
                                  .Then(CountFields())
                                  .Then({
                                      {"added_discs", FieldKind::Count},
                                      {"removed_discs", FieldKind::Count},
                                  });
  return kind;
}

class Report {
 public:
  Report(const Catalogue& before, const Catalogue& after, RowForm format, std::FILE* out,
         bool terminal)
      : a_(before), b_(after), format_(format), out_(out), rows_(format, terminal) {}

  void Write(const DiffResult& result) {
    if (format_ == RowForm::Csv) out_.Line(ChangeRow().CsvHeader());
    DiscPair total;
    std::uint64_t addedDiscs = 0, removedDiscs = 0;
    std::size_t next = 0;
    for (std::uint32_t p = 0; p < result.Discs.size(); ++p) {
      const DiscPair& pair = result.Discs[p];
      std::size_t end = next;
      while (end < result.Changes.size() && result.Changes[end].Pair == p) ++end;
      Add(total, pair);
      addedDiscs += pair.Old == kNoPlace ? 1 : 0;
      removedDiscs += pair.New == kNoPlace ? 1 : 0;
      if (end == next) continue;  // unchanged
      if (format_ == RowForm::Text) out_.Line("== " + DiscLabel(pair));
      for (std::size_t i = next; i < end; ++i) Change(pair, result.Changes[i]);
      Summary(pair);
      next = end;
    }
    if (format_ == RowForm::Text) {
      out_.Line("Total: " + Counts(total) + "; " + Num(addedDiscs) + " discs added; " +
                Num(removedDiscs) + " discs removed");
    } else if (format_ == RowForm::Json) {
      line_.clear();
      Row row = rows_.Begin(TotalRow(), line_);
      CountValues(row.Own("total"), total).Count(addedDiscs).Count(removedDiscs).EndLine();
      out_.Lines(line_);
    }
    out_.Flush();
  }

 private:
  static void Add(DiscPair& total, const DiscPair& pair) {
    total.Added += pair.Added;
    total.AddedBytes += pair.AddedBytes;
    total.Removed += pair.Removed;
    total.RemovedBytes += pair.RemovedBytes;
    total.Changed += pair.Changed;
    total.ChangedOldBytes += pair.ChangedOldBytes;
    total.ChangedNewBytes += pair.ChangedNewBytes;
    total.Moved += pair.Moved;
    total.MovedBytes += pair.MovedBytes;
    total.AddedFolders += pair.AddedFolders;
    total.RemovedFolders += pair.RemovedFolders;
  }

  // A recorded (1252) text for a person: in the user's encoding.
  std::string Shown(std::string_view recorded) const {
    std::string shown;
    rows_.AppendText(recorded, shown);
    return shown;
  }

  std::string_view OldName(const DiscPair& pair) const {
    return pair.Old == kNoPlace ? std::string_view() : a_.DiscName(pair.Old);
  }
  std::string_view NewName(const DiscPair& pair) const {
    return pair.New == kNoPlace ? std::string_view() : b_.DiscName(pair.New);
  }
  std::string OldNumber(const DiscPair& pair) const {
    return pair.Old == kNoPlace ? "none" : Num(a_.Discs[pair.Old].Number);
  }
  std::string NewNumber(const DiscPair& pair) const {
    return pair.New == kNoPlace ? "none" : Num(b_.Discs[pair.New].Number);
  }

  std::string DiscLabel(const DiscPair& pair) const {
    std::string name = Shown(pair.Old != kNoPlace ? OldName(pair) : NewName(pair));
    if (pair.Old != kNoPlace && pair.New != kNoPlace && OldName(pair) != NewName(pair)) {
      name += " -> " + Shown(NewName(pair));
    }
    return name + " (disc " + OldNumber(pair) + " -> " + NewNumber(pair) + ")";
  }

  // A file's or folder's path within its disc, as recorded.
  std::string FilePath(const Catalogue& c, PathCache& cache, std::uint32_t file) {
    const FileRecord& record = c.Files[file];
    return catalogue::FilePath(cache.Folder(c, record.Place), c.FileName(record));
  }

  void Change(const DiscPair& pair, const Change& change) {
    const bool isFile = change.Kind == ChangeKind::Removed || change.Kind == ChangeKind::Added ||
                        change.Kind == ChangeKind::Changed || change.Kind == ChangeKind::Moved;
    const bool isFolder =
        change.Kind == ChangeKind::RemovedFolder || change.Kind == ChangeKind::AddedFolder;
    std::string path, newPath;
    std::optional<std::uint32_t> oldSize, newSize, oldStamp, newStamp;
    if (isFile) {
      if (change.Old != kNoPlace) {
        path = FilePath(a_, pathsA_, change.Old);
        oldSize = a_.Files[change.Old].Size;
        oldStamp = a_.Files[change.Old].Stamp;
      }
      if (change.New != kNoPlace) {
        (change.Old != kNoPlace ? newPath : path) = FilePath(b_, pathsB_, change.New);
        newSize = b_.Files[change.New].Size;
        newStamp = b_.Files[change.New].Stamp;
      }
      if (change.Kind != ChangeKind::Moved) newPath.clear();
    } else if (isFolder) {
      path = change.Old != kNoPlace ? a_.FolderPath(change.Old) : b_.FolderPath(change.New);
    }

    if (format_ == RowForm::Text) {
      std::string line;
      const auto sizeText = [](std::uint32_t size) { return Num(size); };
      switch (change.Kind) {
        case ChangeKind::RemovedDisc:
        case ChangeKind::AddedDisc:
          line = change.Kind == ChangeKind::AddedDisc ? "added disc" : "removed disc";
          break;
        case ChangeKind::RemovedFolder:
        case ChangeKind::AddedFolder:
          line = (change.Kind == ChangeKind::AddedFolder ? "added folder\t" : "removed folder\t") +
                 Shown(path);
          break;
        case ChangeKind::Removed:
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
          line = "moved\t" + Shown(path) + " -> " + Shown(newPath) + '\t' + sizeText(*oldSize) +
                 '\t' + StampText(*oldStamp);
          break;
      }
      out_.Line(line);
      return;
    }

    line_.clear();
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
    for (const auto& value : {oldSize, newSize, oldStamp, newStamp}) {
      if (value) {
        row.Count(*value);
      } else {
        row.Absent();
      }
    }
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
      row.Text(OldName(pair));
    }
    if (pair.New == kNoPlace) {
      row.Absent();
    } else {
      row.Text(NewName(pair));
    }
    return row;
  }

  static std::string Counts(const DiscPair& pair) {
    return Num(pair.Added) + " added " + Bytes(pair.AddedBytes) + "; " + Num(pair.Removed) +
           " removed " + Bytes(pair.RemovedBytes) + "; " + Num(pair.Changed) + " changed " +
           Num(pair.ChangedOldBytes) + " -> " + Num(pair.ChangedNewBytes) + " bytes; " +
           Num(pair.Moved) + " moved " + Bytes(pair.MovedBytes) + "; " + Num(pair.AddedFolders) +
           " folders added; " + Num(pair.RemovedFolders) + " folders removed";
  }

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

  void Summary(const DiscPair& pair) {
    if (format_ == RowForm::Text) {
      out_.Line("-- " + Counts(pair));
    } else if (format_ == RowForm::Json) {
      line_.clear();
      Row row = rows_.Begin(DiscRow(), line_);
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
