#include "app/kvbdiff/kvbdiff.h"

#include <exception>
#include <memory>
#include <optional>

#include "across/changes.h"
#include "across/textout.h"
#include "app/ConsoleProgram.h"
#include "catalogue/path.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "store/platform_programs.h"
#include "text/ConsoleText.h"
#include "text/Rows.h"

namespace kvb::diff {

const char* const kUsage =
    "Usage: kvbdiff [options] OLD NEW\n"
    "\n"
    "Says what changed from the catalogue OLD to the catalogue NEW of the same\n"
    "discs. Discs are matched by name (the k-th disc of a name in OLD with the\n"
    "k-th of that name in NEW), then folders and files by their path within the\n"
    "disc (byte for byte). Reported: discs, folders and files added and removed,\n"
    "files changed (size or stamp) and files moved (same name, size and stamp,\n"
    "another folder), with a summary per disc.\n"
    "\n"
    "  --by-number     match discs by their number instead of their name\n"
    "  --json          JSON Lines: one object per change, per disc and in total\n"
    "  --csv           CSV with a header row, one row per change\n"
    "                  Output is UTF-8, names decoded from code page 1252.\n"
    "  -h, --help      this text\n"
    "  --version       print the version\n"
    "  --              every later argument is a catalogue\n"
    "\n"
    "Exit status, as diff's: 0 when nothing changed, 1 when anything did, 2 for\n"
    "trouble: a usage error, or a catalogue that could not be read whole (it is\n"
    "named on standard error; of a damaged one, what comes before the damage is\n"
    "compared and reported).\n";

namespace {

using across::ChangeKind;
using across::kNoPlace;

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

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

RowForm FormOf(Format format) {
  return format == Format::Json  ? RowForm::Json
         : format == Format::Csv ? RowForm::Csv
                                 : RowForm::Text;
}

class Report {
 public:
  Report(const across::Catalogue& before, const across::Catalogue& after, Format format,
         std::FILE* out, bool terminal)
      : a_(before), b_(after), format_(format), out_(out), rows_(FormOf(format), terminal) {}

  void Write(const across::DiffResult& result) {
    if (format_ == Format::Csv) out_.Line(ChangeRow().CsvHeader());
    across::DiscPair total;
    std::uint64_t addedDiscs = 0, removedDiscs = 0;
    std::size_t next = 0;
    for (std::uint32_t p = 0; p < result.Discs.size(); ++p) {
      const across::DiscPair& pair = result.Discs[p];
      std::size_t end = next;
      while (end < result.Changes.size() && result.Changes[end].Pair == p) ++end;
      Add(total, pair);
      addedDiscs += pair.Old == kNoPlace ? 1 : 0;
      removedDiscs += pair.New == kNoPlace ? 1 : 0;
      if (end == next) continue;  // unchanged
      if (format_ == Format::Text) out_.Line("== " + DiscLabel(pair));
      for (std::size_t i = next; i < end; ++i) Change(pair, result.Changes[i]);
      Summary(pair);
      next = end;
    }
    if (format_ == Format::Text) {
      out_.Line("Total: " + Counts(total) + "; " + Num(addedDiscs) + " discs added; " +
                Num(removedDiscs) + " discs removed");
    } else if (format_ == Format::Json) {
      line_.clear();
      Row row = rows_.Begin(TotalRow(), line_);
      CountValues(row.Own("total"), total).Count(addedDiscs).Count(removedDiscs).EndLine();
      out_.Lines(line_);
    }
    out_.Flush();
  }

 private:
  static void Add(across::DiscPair& total, const across::DiscPair& pair) {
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

  std::string_view OldName(const across::DiscPair& pair) const {
    return pair.Old == kNoPlace ? std::string_view() : a_.DiscName(pair.Old);
  }
  std::string_view NewName(const across::DiscPair& pair) const {
    return pair.New == kNoPlace ? std::string_view() : b_.DiscName(pair.New);
  }
  std::string OldNumber(const across::DiscPair& pair) const {
    return pair.Old == kNoPlace ? "none" : Num(a_.Discs[pair.Old].Number);
  }
  std::string NewNumber(const across::DiscPair& pair) const {
    return pair.New == kNoPlace ? "none" : Num(b_.Discs[pair.New].Number);
  }

  std::string DiscLabel(const across::DiscPair& pair) const {
    std::string name = Shown(pair.Old != kNoPlace ? OldName(pair) : NewName(pair));
    if (pair.Old != kNoPlace && pair.New != kNoPlace && OldName(pair) != NewName(pair)) {
      name += " -> " + Shown(NewName(pair));
    }
    return name + " (disc " + OldNumber(pair) + " -> " + NewNumber(pair) + ")";
  }

  // A file's or folder's path within its disc, as recorded.
  std::string FilePath(const across::Catalogue& c, across::PathCache& cache, std::uint32_t file) {
    const across::FileRecord& record = c.Files[file];
    return catalogue::FilePath(cache.Folder(c, record.Place), c.FileName(record));
  }

  void Change(const across::DiscPair& pair, const across::Change& change) {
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

    if (format_ == Format::Text) {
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

  Row& DiscValues(Row& row, const across::DiscPair& pair) const {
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

  static std::string Counts(const across::DiscPair& pair) {
    return Num(pair.Added) + " added " + Bytes(pair.AddedBytes) + "; " + Num(pair.Removed) +
           " removed " + Bytes(pair.RemovedBytes) + "; " + Num(pair.Changed) + " changed " +
           Num(pair.ChangedOldBytes) + " -> " + Num(pair.ChangedNewBytes) + " bytes; " +
           Num(pair.Moved) + " moved " + Bytes(pair.MovedBytes) + "; " + Num(pair.AddedFolders) +
           " folders added; " + Num(pair.RemovedFolders) + " folders removed";
  }

  static Row& CountValues(Row& row, const across::DiscPair& pair) {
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

  void Summary(const across::DiscPair& pair) {
    if (format_ == Format::Text) {
      out_.Line("-- " + Counts(pair));
    } else if (format_ == Format::Json) {
      line_.clear();
      Row row = rows_.Begin(DiscRow(), line_);
      CountValues(DiscValues(row.Own("disc"), pair), pair).EndLine();
      out_.Lines(line_);
    }
  }

  const across::Catalogue& a_;
  const across::Catalogue& b_;
  Format format_;
  across::LineWriter out_;
  RowWriter rows_;
  std::string line_;  // the line being made, kept for the next
  across::PathCache pathsA_, pathsB_;
};

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  bool json = false, csv = false;
  std::vector<std::string> catalogues;
  ArgScanner scan(args);
  while (scan.Next()) {
    if (scan.IsOperand()) {
      catalogues.push_back(scan.Arg());
      continue;
    }
    const std::string name = scan.Name() == "-h" ? std::string("--help") : scan.Name();
    bool* flag = name == "--help"        ? &options.Help
                 : name == "--version"   ? &options.Version
                 : name == "--by-number" ? &options.ByNumber
                 : name == "--json"      ? &json
                 : name == "--csv"       ? &csv
                                         : nullptr;
    if (flag == nullptr) return Fail(error, "unknown option " + scan.Arg());
    if (scan.HasInlineValue()) return Fail(error, "option " + name + " takes no value");
    *flag = true;
  }
  if (options.Help || options.Version) return true;
  if (json && csv) return Fail(error, "--json and --csv exclude each other");
  options.Output = json ? Format::Json : csv ? Format::Csv : Format::Text;
  if (catalogues.size() != 2) {
    return Fail(error, "two catalogues are needed, OLD and NEW; " +
                           std::to_string(catalogues.size()) + " given");
  }
  options.Old = catalogues[0];
  options.New = catalogues[1];
  return true;
}

namespace {

int RunUnguarded(const Options& options, std::FILE* out, std::FILE* err) {
  std::unique_ptr<across::Catalogue> before, after;
  across::LoadForDiff(options.Old, options.New, before, after);
  bool failed = false, unusable = false;
  LineWriter errors(err, platform::IsTerminal(err));
  for (const across::Catalogue* catalogue : {before.get(), after.get()}) {
    const std::string problem = across::LoadProblem(*catalogue);
    if (problem.empty()) continue;
    failed = true;
    unusable = unusable || !catalogue->End().Usable();
    errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  // Against a catalogue that could not be read every disc would look added or removed.
  if (unusable) return 2;
  const across::DiffResult result = across::Diff(*before, *after, options.ByNumber);
  Report(*before, *after, options.Output, out, platform::IsTerminal(out)).Write(result);
  for (const across::Catalogue* catalogue : {before.get(), after.get()}) {
    const std::string problem = across::ReadBackProblem(*catalogue);
    if (problem.empty()) continue;
    failed = true;
    errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  // As diff and cmp: trouble outranks a difference, so scripts never take a
  // partial comparison for a whole one.
  if (failed) return 2;
  return result.Changes.empty() ? 0 : 1;
}

}  // namespace

int Run(const Options& options, std::FILE* out, std::FILE* err) {
  return CheckedOutput(kProgramName, out, err, RunGuarded(kProgramName, err, [&] {
                         return RunUnguarded(options, out, err);
                       }));
}

}  // namespace kvb::diff
