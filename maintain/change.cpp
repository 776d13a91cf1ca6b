#include "maintain/change.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "maintain/source.h"
#include "stats/sizetext.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "store/kvbdef.h"
#include "store/platform_change.h"
#include "text/Counted.h"
#include "text/Cp1252.h"
#include "text/PathText.h"
#include "writer/kvbwriter.h"

namespace kvb::maintain {

namespace {

// Offsets are 32-bit: a catalogue holds less than 4 GiB.
constexpr std::uint64_t kLargestCatalogue = 0xFFFFFFFFull;
// Copied runs go out in pieces of this size, so a change holds little of the
// old file at a time.
constexpr std::uint32_t kCopyPiece = 4u << 20;

std::string Reason() { return KvbReasonText(platform::LastFailure()); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The folder of `path` as a person reads it.
std::string FolderOfPath(const std::string& path) {
  const std::size_t start = FileNameStart(path);
  if (start == 0) return "the current folder";
  return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

Status Said(std::string error) {
  return error.empty() ? Status() : Status::Failed(std::move(error));
}

// The new catalogue: the header, then runs copied from old catalogues and
// records made anew, in order.
class Pieces {
 public:
  void Bytes(std::vector<std::uint8_t> bytes) {
    pieces_.push_back(Piece{nullptr, {}, std::move(bytes)});
  }
  void Copy(const Source& from, ByteRun run) {
    if (run.Size() > 0) pieces_.push_back(Piece{&from, run, {}});
  }
  // A disc's run with other disc data (a new name): its tag and data anew, the rest copied.
  void CopyWithData(const Source& from, ByteRun run, const std::uint8_t* data) {
    std::vector<std::uint8_t> head{RT_DISC};
    head.insert(head.end(), data, data + kDiscDataSize);
    Bytes(std::move(head));
    Copy(from, ByteRun{run.Begin + 1 + kDiscDataSize, run.End});
  }
  std::uint64_t Size() const {
    std::uint64_t size = 0;
    for (const Piece& piece : pieces_) size += piece.From ? piece.Run.Size() : piece.Own.size();
    return size;
  }
  // Writes every piece. On failure `error` says why.
  bool WriteTo(platform::NewFileBeside& file, std::string& error) const {
    for (const Piece& piece : pieces_) {
      if (piece.From == nullptr) {
        if (!file.Write(piece.Own.data(), piece.Own.size())) return Failed(error);
        continue;
      }
      // The old file is mapped: another program could still cut it under us.
      const KvbViewGuard guard(piece.From->Map().Handle());
      const std::uint8_t* view = piece.From->Map().View();
      for (std::uint32_t at = piece.Run.Begin; at < piece.Run.End; at += kCopyPiece) {
        const std::uint32_t count = std::min(kCopyPiece, piece.Run.End - at);
        if (!file.Write(view + at, count)) return Failed(error);
        if (guard.Tripped()) {
          error = piece.From->Path() + " changed while it was copied";
          return false;
        }
      }
    }
    return true;
  }

 private:
  struct Piece {
    const Source* From;
    ByteRun Run;
    std::vector<std::uint8_t> Own;
  };
  static bool Failed(std::string& error) {
    error = Reason();
    return false;
  }
  std::vector<Piece> pieces_;
};

// What Commit returns when the change must be planned again from every
// record; never shown, as PlanAgain takes it.
const std::string kPlanAgain = "\x01plan again";

// Runs `change` planned on the discs' spans and, when the check of every
// record says otherwise, once more planned on the records.
std::string PlannedOnSpans(const std::function<std::string(bool bySpans)>& change) {
  std::string result = change(true);
  if (result == kPlanAgain) result = change(false);
  return result;
}

// A header of a new catalogue, stamped now in UTC as the store stamps one.
std::vector<std::uint8_t> NewHeader() {
  writer::HeaderSpec header;
  header.Created = header.Modified = SystemTimeToDosStamp(platform::UtcNow());
  return writer::HeaderBytes(header);
}

// The old header, its change stamp set to now.
std::vector<std::uint8_t> ChangedHeader(const Source& source) {
  const std::uint8_t* view = source.Map().View();
  std::vector<std::uint8_t> header(view, view + kHeaderSize);
  const std::uint32_t now = SystemTimeToDosStamp(platform::UtcNow());
  for (unsigned i = 0; i < 4; ++i)
    header[kModifiedOffset + i] = static_cast<std::uint8_t>(now >> (8 * i));
  return header;
}

// What the changer of `target` holds for the whole change.
class Change {
 public:
  Change(std::string target, const ChangeOptions& options, ChangeReport& report)
      : shown_(std::move(target)), target_(shown_), options_(options), report_(report) {
    report_ = ChangeReport{};  // a report tells of one change
  }

  // Takes the lock. For a new catalogue (`fresh`), refuses a file that exists.
  std::string Begin(bool fresh) {
    // A catalogue reached through a symbolic link is changed where it lies.
    if (!fresh && !platform::ChangeTarget(shown_, target_)) return Cannot(Reason());
    if (!lock_.Acquire(target_, options_.Wait, options_.WaitMs)) {
      if (platform::LastFailure().Kind == platform::Failure::InUse) {
        return shown_ + " is being changed by another program";
      }
      return Cannot(InFolder("cannot make the lock file " + target_ + ".lock"));
    }
    // Only holders of the lock make temporary files of this catalogue: any
    // found now were left by a change that was killed.
    platform::RemoveLeftovers(target_);
    if (fresh) {
      std::error_code ec;
      // A file that cannot even be looked at counts as there: never overwritten.
      const auto status = std::filesystem::symlink_status(platform::FileSystemPath(target_), ec);
      if (std::filesystem::exists(status) || (ec && ec != std::errc::no_such_file_or_directory)) {
        return shown_ + ": exists already, not overwritten";
      }
      return {};
    }
    if (!platform::MayChange(target_)) return Cannot(FileReason());
    // A change puts a new file in place: other names of the old one would
    // silently keep the old catalogue.
    if (const std::uint32_t names = platform::NameCount(target_);
        names > 1 && !options_.BreakLinks) {
      return Cannot("it has " + std::to_string(names) +
                    " names (hard links), and a change puts a new file in place of this one "
                    "only: the other names would keep the old catalogue (--break-links changes "
                    "it all the same)");
    }
    return {};
  }

  // Opens a catalogue to copy from, refusing a damaged one unless salvaged:
  // then its discs after the damage are left out, and so said. `bySpans`
  // takes the discs from their spans and checks every record meanwhile: the
  // check's verdict then comes with Settle() or Commit().
  std::string Read(const std::string& path, Source& source, bool bySpans = false) {
    std::string error;
    if (!source.Open(path, error, bySpans)) return path + ": " + error;
    if (source.Checking()) {
      checking_.push_back(&source);
      return {};
    }
    return Check(source);
  }

  // Waits for the check of a source read by its spans. `changed` tells
  // whether the discs are other than the spans said (what was found on them
  // must be found again); the source is then as a plain Read leaves it.
  std::string Settle(Source& source, bool& changed) {
    changed = false;
    const auto it = std::find(checking_.begin(), checking_.end(), &source);
    if (it == checking_.end()) return {};
    checking_.erase(it);
    if (source.Settle()) return {};
    changed = true;
    return Check(source);
  }

  // A damaged catalogue is refused, or salvaged when the user asked for it.
  std::string Check(Source& source) {
    const std::string& path = source.Path();
    if (!source.SelfContained()) mustReadBack_ = true;
    if (source.Whole()) return {};
    if (source.End().Result == KVB_CHANGED) {
      return path + ": " + source.Problem() + "; nothing was changed";
    }
    if (!options_.Salvage) {
      return path + ": " + source.Problem() + "; nothing was changed (kvbcat check " + path +
             " tells the same; --salvage keeps the whole discs before it)";
    }
    // The disc the damage lies in is whole when its end mark came before it.
    std::vector<ByteRun> discs = source.Discs();
    std::uint32_t keptEnd = source.Lead().End;
    std::size_t whole = discs.size();
    if (!discs.empty()) {
      const std::uint32_t mark = source.DiscEndMark(discs.size() - 1);
      if (mark != 0) {
        keptEnd = mark;
      } else {
        whole -= 1;
        keptEnd = discs.back().Begin;
      }
    }
    salvaged_[&source] = SalvageEnd{whole, keptEnd};
    report_.Notes.push_back(path + ": " + source.Problem() + ": kept the " +
                            Counted(whole, "whole disc") + " before it; left out " +
                            std::to_string(source.Map().Size() - keptEnd) + " bytes from offset " +
                            std::to_string(keptEnd));
    return {};
  }

  // The discs of `source` a change may copy: of a salvaged one, the whole ones.
  std::size_t DiscCount(const Source& source) const {
    const auto it = salvaged_.find(&source);
    return it == salvaged_.end() ? source.Discs().size() : it->second.Discs;
  }
  ByteRun DiscRun(const Source& source, std::size_t disc) const {
    ByteRun run = source.Discs()[disc];
    const auto it = salvaged_.find(&source);
    if (it != salvaged_.end()) run.End = std::min(run.End, it->second.End);
    return run;
  }

  // Writes `pieces` beside the target and puts them in its place. `review`
  // (may be empty) sees the new file first.
  std::string Commit(const Pieces& pieces,
                     const std::function<void(const std::string&)>& review = {}) {
    const std::uint64_t size = pieces.Size();
    if (size > kLargestCatalogue) {
      return Cannot("the result would be " + std::to_string(size) + " bytes (" +
                    SizeToText(static_cast<std::int64_t>(size)) +
                    "), and a catalogue holds less than 4 GiB");
    }
    platform::NewFileBeside file;
    if (!file.Create(target_)) return Cannot(InFolder("cannot make the new version beside it"));
    std::string error;
    if (!pieces.WriteTo(file, error)) return Cannot(error);
    if (!file.Flush()) return Cannot(Reason());
    // The sources read by their spans have been checked meanwhile; a change
    // planned on spans that the records do not bear out is planned anew.
    for (Source* source : checking_) {
      if (!source->Settle()) return kPlanAgain;
    }
    checking_.clear();
    // Runs that start and end at the top level read the same anywhere; any
    // other is read back in its new place first.
    if (mustReadBack_) {
      if (std::string problem = ReadsBack(file.TemporaryPath()); !problem.empty()) {
        return Cannot(problem + "; nothing was changed");
      }
    }
    report_.Size = size;
    if (review) review(file.TemporaryPath());
    if (options_.DryRun) return {};
    bool done = false;
    if (fresh_) {
      done = file.CommitNew();
      if (!done && platform::LastFailure().Kind == platform::Failure::Exists) {
        return shown_ + ": made by another program meanwhile, not overwritten";
      }
    } else {
      const std::string backup = options_.BackupPath.empty() ? target_ + "~" : options_.BackupPath;
      done = file.Commit(options_.Backup ? &backup : nullptr);
    }
    report_.Replaced = file.Replaced();
    return done ? std::string() : CommitFailure(file);
  }

  // Why a commit failed, and whether the catalogue was changed all the same.
  std::string CommitFailure(const platform::NewFileBeside& file) const {
    using Step = platform::NewFileBeside::Step;
    const std::string why = Reason();
    if (!file.Replaced()) {
      switch (file.FailedStep()) {
        case Step::Prepare:
          return Cannot("cannot give the new version the old one's permissions and attributes: " +
                        why);
        case Step::Flush:
          return Cannot("cannot write the new version to the disk: " + why);
        case Step::Backup:
          return Cannot(InFolder("cannot keep the backup"));
        default:
          return Cannot(InFolder("cannot put the new version in its place"));
      }
    }
    const std::string made = shown_ + " was " + (fresh_ ? "written" : "changed");
    if (file.FailedStep() == Step::KeepBackup) {
      return made + ", but its old version could not be kept as " +
             (options_.BackupPath.empty() ? target_ + "~" : options_.BackupPath) + ": " + why;
    }
    return made +
           ", but the system could not confirm that it is on the disk (syncing its folder: " + why +
           "): a crash or power cut may still undo the change";
  }

  // Whether the new catalogue reads back whole with the discs it should
  // hold: the runs of a catalogue whose end marks do not match its discs can
  // read otherwise once they stand elsewhere. Empty when it does.
  std::string ReadsBack(const std::string& path) const {
    Source written;
    std::string error;
    if (!written.Open(path, error)) return "the new catalogue does not read back: " + error;
    if (!written.Whole()) return "the new catalogue does not read back: " + written.Problem();
    if (written.Discs().size() != report_.Discs) {
      return "the new catalogue would read as " + Counted(written.Discs().size(), "disc") +
             " instead of " + std::to_string(report_.Discs) +
             " (the end marks of the catalogue's discs do not match them)";
    }
    return {};
  }

  // An error found on discs read by their spans stands only when every
  // record bears the spans out; otherwise the change is planned anew.
  std::string Refuse(std::string error) {
    for (Source* source : checking_) {
      if (!source->Settle()) return kPlanAgain;
    }
    checking_.clear();
    return error;
  }

  std::string Cannot(const std::string& why) const {
    return "cannot " + std::string(fresh_ ? "write " : "change ") + shown_ + ": " + why;
  }
  // The last failure of making a file beside the target: the folder is
  // named when it is what refused.
  std::string InFolder(const std::string& what) const {
    const platform::FailureReason reason = platform::LastFailure();
    const std::string folder = FolderOfPath(target_);
    if (reason.Kind == platform::Failure::ReadOnlyFile) {
      return what + ": the file system holding " + folder + " is read-only";
    }
    if (reason.Kind == platform::Failure::PermissionDenied) {
      return what + ": the folder " + folder +
             " does not let you make files in it (a change writes the new catalogue beside the "
             "old one): " +
             Reason();
    }
    return what + " in " + folder + ": " + Reason();
  }
  // The last failure of MayChange: the file, or the file system it is on.
  std::string FileReason() const {
    const platform::FailureReason reason = platform::LastFailure();
    if (reason.Kind == platform::Failure::ReadOnlyFile && reason.SystemCode != 0) {
      return "the file system holding it is read-only";
    }
    return Reason();
  }
  void Fresh() { fresh_ = true; }

 private:
  struct SalvageEnd {
    std::size_t Discs;
    std::uint32_t End;
  };
  std::string shown_;   // as the user named it
  std::string target_;  // the file changed: where its symbolic links lead
  const ChangeOptions& options_;
  ChangeReport& report_;
  platform::ChangeLock lock_;
  std::map<const Source*, SalvageEnd> salvaged_;
  std::vector<Source*> checking_;  // read by their spans, not yet settled
  bool fresh_ = false;
  bool mustReadBack_ = false;
};

// The records of discs catalogued from `discs`, without a header.
std::string CatalogueInto(const std::vector<DiscSource>& discs, const ChangeOptions& options,
                          writer::DataSetBuilder& out) {
  cataloguer::CatalogueRun ownRun;
  cataloguer::CatalogueRun& run = options.Cataloguing != nullptr ? *options.Cataloguing : ownRun;
  for (const DiscSource& disc : discs) {
    std::string error;
    if (!cataloguer::CatalogueDisc(out, disc.Folder, disc.Name, run, &error)) return error;
  }
  return {};
}

// The one disc `reference` names, among the `copied` discs a change may copy
// (of a salvaged catalogue, the whole ones), or why there is not one.
std::string FindOne(const Source& source, const std::string& reference, std::size_t copied,
                    std::size_t& disc) {
  const std::vector<std::size_t> found = source.FindDiscs(reference);
  if (found.empty()) {
    return source.Path() + " has no disc " + Quoted(reference) + " (kvbcat discs " + source.Path() +
           " lists them; #N names disc N)";
  }
  if (found.size() > 1) {
    std::string numbers;
    for (const std::size_t d : found)
      numbers += (numbers.empty() ? "#" : ", #") + std::to_string(d + 1);
    return Quoted(reference) + " names " + Counted(found.size(), "disc") + " of " + source.Path() +
           " (" + numbers + "): name one by its number";
  }
  disc = found.front();
  if (disc >= copied) return "disc " + reference + " lies past the damage of " + source.Path();
  return {};
}

// The discs `references` name, each as FindOne finds it.
std::string FindAll(const Source& source, const std::vector<std::string>& references,
                    std::size_t copied, std::vector<bool>& chosen) {
  chosen.assign(source.Discs().size(), false);
  for (const std::string& reference : references) {
    std::size_t disc = 0;
    if (std::string error = FindOne(source, reference, copied, disc); !error.empty()) return error;
    chosen[disc] = true;
  }
  return {};
}

std::string CreateCatalogueText(const std::string& out, const std::vector<DiscSource>& discs,
                                const ChangeOptions& options, ChangeReport& report) {
  Change change(out, options, report);
  change.Fresh();
  if (std::string error = change.Begin(true); !error.empty()) return error;
  writer::DataSetBuilder records(std::vector<std::uint8_t>{});
  if (std::string error = CatalogueInto(discs, options, records); !error.empty()) return error;
  Pieces pieces;
  pieces.Bytes(NewHeader());
  pieces.Bytes(records.Take());
  report.Discs = static_cast<std::uint32_t>(discs.size());
  return change.Commit(pieces);
}

// Whether `discs` may be added to the `kept` discs of `source` by their
// names: "" when none of them is there already or given twice.
std::string NamesFree(const Source& source, std::size_t kept,
                      const std::vector<DiscSource>& discs) {
  std::vector<std::string> names;
  for (std::size_t d = 0; d < kept; ++d) names.emplace_back(source.DiscName(d));
  for (const DiscSource& disc : discs) {
    const std::string shown = disc.Name.empty() ? cataloguer::DiscLabel(disc.Folder) : disc.Name;
    const std::string name = Utf8ToCp1252(shown);
    const auto at = std::find(names.begin(), names.end(), name);
    if (at != names.end()) {
      const std::size_t number = static_cast<std::size_t>(at - names.begin()) + 1;
      if (number <= kept) {
        return source.Path() + " holds a disc named " + Quoted(shown) + " already (#" +
               std::to_string(number) + "): kvbcat update " + source.Path() + " " + Quoted(shown) +
               " " + disc.Folder + " re-catalogues it; --same-name adds another disc of that name";
      }
      return Quoted(shown) + " is given twice; --same-name adds discs of one name";
    }
    names.push_back(name);
  }
  return {};
}

std::string AddDiscsText(const std::string& catalogue, const std::vector<DiscSource>& discs,
                         const ChangeOptions& options, ChangeReport& report) {
  Change change(catalogue, options, report);
  if (std::string error = change.Begin(false); !error.empty()) return error;
  // The old discs are checked while the new ones are catalogued.
  Source source;
  if (std::string error = change.Read(catalogue, source, true); !error.empty()) return error;
  const auto namesFree = [&]() -> std::string {
    return options.SameName ? std::string() : NamesFree(source, change.DiscCount(source), discs);
  };
  bool changed = false;
  if (!namesFree().empty()) {
    // Settled first, so that a damaged catalogue is refused as such.
    if (std::string error = change.Settle(source, changed); !error.empty()) return error;
  }
  if (std::string error = namesFree(); !error.empty()) return error;
  writer::DataSetBuilder records(std::vector<std::uint8_t>{});
  if (std::string error = CatalogueInto(discs, options, records); !error.empty()) return error;
  if (std::string error = change.Settle(source, changed); !error.empty()) return error;
  if (changed) {
    if (std::string error = namesFree(); !error.empty()) return error;
  }
  const std::size_t kept = change.DiscCount(source);
  Pieces pieces;
  pieces.Bytes(ChangedHeader(source));
  pieces.Copy(source, source.Lead());
  for (std::size_t d = 0; d < kept; ++d) pieces.Copy(source, change.DiscRun(source, d));
  pieces.Bytes(records.Take());
  report.Discs = static_cast<std::uint32_t>(kept + discs.size());
  return change.Commit(pieces);
}

std::string RemoveDiscsText(const std::string& catalogue, const std::vector<std::string>& discs,
                            const ChangeOptions& options, ChangeReport& report) {
  return PlannedOnSpans([&](bool bySpans) -> std::string {
    Change change(catalogue, options, report);
    if (std::string error = change.Begin(false); !error.empty()) return error;
    Source source;
    if (std::string error = change.Read(catalogue, source, bySpans); !error.empty()) return error;
    // A disc past the damage of a salvaged catalogue may be named: it goes either way.
    std::vector<bool> chosen;
    if (std::string error = FindAll(source, discs, source.Discs().size(), chosen); !error.empty()) {
      return change.Refuse(error);
    }
    Pieces pieces;
    pieces.Bytes(ChangedHeader(source));
    pieces.Copy(source, source.Lead());
    for (std::size_t d = 0; d < change.DiscCount(source); ++d) {
      if (chosen[d]) continue;
      pieces.Copy(source, change.DiscRun(source, d));
      ++report.Discs;
    }
    return change.Commit(pieces);
  });
}

std::string RenameDiscText(const std::string& catalogue, const std::string& disc,
                           const std::string& newName, const ChangeOptions& options,
                           ChangeReport& report) {
  return PlannedOnSpans([&](bool bySpans) -> std::string {
    if (const std::string problem = cataloguer::DiscNameProblem(newName); !problem.empty()) {
      return Quoted(newName) + " cannot name a disc: " + problem;
    }
    Change change(catalogue, options, report);
    if (std::string error = change.Begin(false); !error.empty()) return error;
    Source source;
    if (std::string error = change.Read(catalogue, source, bySpans); !error.empty()) return error;
    std::size_t which = 0;
    if (std::string error = FindOne(source, disc, change.DiscCount(source), which);
        !error.empty()) {
      return change.Refuse(error);
    }
    std::size_t replaced = 0;
    const std::string name = Utf8ToCp1252(newName, &replaced);
    if (replaced > 0) {
      report.Notes.push_back(Quoted(newName) + ": " + std::to_string(replaced) +
                             " characters that code page 1252 cannot hold are stored as '?'");
    }
    TKvbDiscFacts facts;
    const bool hasFacts = source.DiscFacts(which, facts);
    std::uint8_t data[kDiscDataSize];
    KvbPutDiscData(data, name, hasFacts ? &facts : nullptr);
    Pieces pieces;
    pieces.Bytes(ChangedHeader(source));
    pieces.Copy(source, source.Lead());
    for (std::size_t d = 0; d < change.DiscCount(source); ++d) {
      if (d == which) {
        pieces.CopyWithData(source, change.DiscRun(source, d), data);
      } else {
        pieces.Copy(source, change.DiscRun(source, d));
      }
    }
    report.Discs = static_cast<std::uint32_t>(change.DiscCount(source));
    return change.Commit(pieces);
  });
}

std::string MergeCataloguesText(const std::string& out, const std::vector<std::string>& catalogues,
                                const ChangeOptions& options, ChangeReport& report) {
  return PlannedOnSpans([&](bool bySpans) -> std::string {
    Change change(out, options, report);
    change.Fresh();
    if (std::string error = change.Begin(true); !error.empty()) return error;
    std::vector<std::unique_ptr<Source>> sources;
    Pieces pieces;
    pieces.Bytes(NewHeader());
    std::vector<std::pair<std::string, std::string>> seen;  // name, where
    for (const std::string& path : catalogues) {
      sources.push_back(std::make_unique<Source>());
      Source& source = *sources.back();
      if (std::string error = change.Read(path, source, bySpans); !error.empty()) return error;
      pieces.Copy(source, source.Lead());
      for (std::size_t d = 0; d < change.DiscCount(source); ++d) {
        pieces.Copy(source, change.DiscRun(source, d));
        ++report.Discs;
        const std::string name(source.DiscName(d));
        const std::string where = path + " #" + std::to_string(d + 1);
        if (name.empty()) continue;
        for (const auto& [other, at] : seen) {
          if (other == name) {
            report.Notes.push_back("two discs named " + Quoted(Cp1252ToUtf8(name)) + ": " + at +
                                   " and " + where + "; both are kept");
            break;
          }
        }
        seen.emplace_back(name, where);
      }
    }
    return change.Commit(pieces);
  });
}

std::string ExtractDiscsText(const std::string& out, const std::string& catalogue,
                             const std::vector<std::string>& discs, const ChangeOptions& options,
                             ChangeReport& report) {
  return PlannedOnSpans([&](bool bySpans) -> std::string {
    Change change(out, options, report);
    change.Fresh();
    if (std::string error = change.Begin(true); !error.empty()) return error;
    Source source;
    if (std::string error = change.Read(catalogue, source, bySpans); !error.empty()) return error;
    std::vector<bool> chosen;
    if (std::string error = FindAll(source, discs, change.DiscCount(source), chosen);
        !error.empty()) {
      return change.Refuse(error);
    }
    Pieces pieces;
    pieces.Bytes(NewHeader());
    for (std::size_t d = 0; d < change.DiscCount(source); ++d) {
      if (!chosen[d]) continue;
      pieces.Copy(source, change.DiscRun(source, d));
      ++report.Discs;
    }
    return change.Commit(pieces);
  });
}

std::string RestoreCatalogueText(const std::string& catalogue, const std::string& previous,
                                 const ChangeOptions& options, ChangeReport& report) {
  Change change(catalogue, options, report);
  if (std::string error = change.Begin(false); !error.empty()) return error;
  Source source;
  std::string error;
  if (!source.Open(previous, error)) return previous + ": " + error;
  if (!source.Whole()) return previous + ": " + source.Problem() + "; nothing was changed";
  Pieces pieces;
  pieces.Copy(source, ByteRun{0, source.Map().Size()});
  report.Discs = static_cast<std::uint32_t>(source.Discs().size());
  return change.Commit(pieces);
}

std::string UpdateDiscText(
    const std::string& catalogue, const std::string& disc, const std::string& folder,
    const ChangeOptions& options, ChangeReport& report,
    const std::function<void(const std::string& oldPath, const std::string& newPath)>& review) {
  Change change(catalogue, options, report);
  if (std::string error = change.Begin(false); !error.empty()) return error;
  // The old discs are checked while the disc is catalogued anew.
  Source source;
  if (std::string error = change.Read(catalogue, source, true); !error.empty()) return error;
  bool changed = false;
  std::size_t which = 0;
  if (std::string error = FindOne(source, disc, change.DiscCount(source), which); !error.empty()) {
    // Settled first, so that a damaged catalogue is refused as such.
    if (std::string refused = change.Settle(source, changed); !refused.empty()) return refused;
    if (!changed) return error;
    if (error = FindOne(source, disc, change.DiscCount(source), which); !error.empty())
      return error;
  }
  // The disc keeps its name (a nameless one takes the folder's).
  std::string name = Cp1252ToUtf8(source.DiscName(which));
  auto records = std::make_unique<writer::DataSetBuilder>(std::vector<std::uint8_t>{});
  if (std::string error = CatalogueInto({DiscSource{folder, name}}, options, *records);
      !error.empty()) {
    return error;
  }
  if (std::string error = change.Settle(source, changed); !error.empty()) return error;
  if (changed) {
    // The records told otherwise than the spans: the disc is found anew, and
    // catalogued anew should that give it another name.
    if (std::string error = FindOne(source, disc, change.DiscCount(source), which);
        !error.empty()) {
      return error;
    }
    if (Cp1252ToUtf8(source.DiscName(which)) != name) {
      name = Cp1252ToUtf8(source.DiscName(which));
      records = std::make_unique<writer::DataSetBuilder>(std::vector<std::uint8_t>{});
      if (std::string error = CatalogueInto({DiscSource{folder, name}}, options, *records);
          !error.empty()) {
        return error;
      }
    }
  }
  Pieces pieces;
  pieces.Bytes(ChangedHeader(source));
  pieces.Copy(source, source.Lead());
  for (std::size_t d = 0; d < change.DiscCount(source); ++d) {
    if (d == which) {
      pieces.Bytes(records->Take());
    } else {
      pieces.Copy(source, change.DiscRun(source, d));
    }
  }
  report.Discs = static_cast<std::uint32_t>(change.DiscCount(source));
  return change.Commit(pieces, [&](const std::string& newPath) {
    if (review) review(catalogue, newPath);
  });
}

// A name no disc can hold is refused before anything is read or catalogued.
std::string NamesStorable(const std::vector<DiscSource>& discs) {
  for (const DiscSource& disc : discs) {
    std::string problem = cataloguer::DiscSourceProblem(disc.Folder, disc.Name);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

// The verbs' one way of saying what stopped them.
Status CreateCatalogue(const std::string& out, const std::vector<DiscSource>& discs,
                       const ChangeOptions& options, ChangeReport& report) {
  if (std::string problem = NamesStorable(discs); !problem.empty()) return Said(problem);
  return Said(CreateCatalogueText(out, discs, options, report));
}

Status AddDiscs(const std::string& catalogue, const std::vector<DiscSource>& discs,
                const ChangeOptions& options, ChangeReport& report) {
  if (std::string problem = NamesStorable(discs); !problem.empty()) return Said(problem);
  return Said(AddDiscsText(catalogue, discs, options, report));
}

Status RemoveDiscs(const std::string& catalogue, const std::vector<std::string>& discs,
                   const ChangeOptions& options, ChangeReport& report) {
  return Said(RemoveDiscsText(catalogue, discs, options, report));
}

Status RenameDisc(const std::string& catalogue, const std::string& disc, const std::string& newName,
                  const ChangeOptions& options, ChangeReport& report) {
  return Said(RenameDiscText(catalogue, disc, newName, options, report));
}

Status MergeCatalogues(const std::string& out, const std::vector<std::string>& catalogues,
                       const ChangeOptions& options, ChangeReport& report) {
  return Said(MergeCataloguesText(out, catalogues, options, report));
}

Status ExtractDiscs(const std::string& out, const std::string& catalogue,
                    const std::vector<std::string>& discs, const ChangeOptions& options,
                    ChangeReport& report) {
  return Said(ExtractDiscsText(out, catalogue, discs, options, report));
}

Status RestoreCatalogue(const std::string& catalogue, const std::string& previous,
                        const ChangeOptions& options, ChangeReport& report) {
  return Said(RestoreCatalogueText(catalogue, previous, options, report));
}

Status UpdateDisc(
    const std::string& catalogue, const std::string& disc, const std::string& folder,
    const ChangeOptions& options, ChangeReport& report,
    const std::function<void(const std::string& oldPath, const std::string& newPath)>& review) {
  return Said(UpdateDiscText(catalogue, disc, folder, options, report, review));
}

}  // namespace kvb::maintain
