/*
 * Checks a folder against a disc's records by cataloguing the folder afresh into memory and
 * comparing the two sets of records. The recorded side is read first, through ReadDiscFiles,
 * because its fingerprint kind decides how the folder is hashed. Both sides pass through
 * ForEachDiscFile, so their paths, sizes and stamps are built by the same code and compare
 * directly. VerifyDisc joins them by path: found files are sorted into kinds as they are walked,
 * and records that no found file matched are reported missing at the end.
 */
#include "maintain/verify.h"

#include <unordered_map>

#include "catalogue/walk.h"
#include "cataloguer/catalogue_folder.h"
#include "maintain/source.h"
#include "text/Cp1252.h"
#include "writer/kvbwriter.h"

namespace kvb::maintain {

namespace {

// Opens `catalogue` and finds the one disc `disc` names.
Status FindDisc(Source& source, const std::string& catalogue, const std::string& disc,
                std::size_t& index) {
  // `index` is written only on success; each failure leaves it as the caller set it.
  std::string error;
  if (!source.Open(catalogue, error)) return Status::Failed(catalogue + ": " + error);
  if (!source.Whole()) return Status::Failed(catalogue + ": " + source.Problem());
  const std::vector<std::size_t> found = source.FindDiscs(disc);
  if (found.empty()) return Status::Failed(catalogue + ": no disc " + disc);
  // Names need not be unique. Two discs called "Photos" stop here with "2 discs are named Photos",
  // since picking one could compare the folder with the wrong records.
  if (found.size() > 1) {
    return Status::Failed(catalogue + ": " + std::to_string(found.size()) + " discs are named " +
                          disc + "; name one by its number (#N)");
  }
  index = found[0];
  return {};
}

}  // namespace

const char* VerifyKindName(VerifyKind kind) {
  switch (kind) {
    case VerifyKind::Damaged:
      return "damaged";
    case VerifyKind::Changed:
      return "changed";
    case VerifyKind::Missing:
      return "missing";
    case VerifyKind::New:
      return "new";
    case VerifyKind::Unreadable:
      return "unreadable";
  }
  return "";
}

bool ForEachDiscFile(const catalogue::Mapping& mapping, std::uint32_t begin, std::uint32_t end,
                     const std::function<void(const DiscFile&)>& each) {
  // The names of the folders open at this point of the walk, outermost first. Folder records DCIM
  // and 2004 followed by file x.jpg give "DCIM/2004/x.jpg"; an end-of-folder record takes the last
  // name off again.
  std::vector<std::string> folders;
  std::string path;
  bool inDisc = false;
  const catalogue::WalkEnd walked =
      catalogue::Walk(mapping, SF_END_MARKS, begin, nullptr,
                      [&](const kvb::detail::StepRecord& last, const kvb::detail::ViewReader& r,
                          const TKvbSearch&) {
                        // Returning false ends the walk. `end` is exclusive: a record that starts
                        // there is no longer this disc's.
                        if (last.Offset >= end) return false;
                        switch (last.Kind) {
                          case RT_DISC:
                            // The first disc record only sets the flag; a second one means the
                            // next disc has begun, even if this one had no end record.
                            if (inDisc) return false;
                            inDisc = true;
                            break;
                          case RT_FOLDER:
                            folders.emplace_back(catalogue::CutAtZero(r.Body(RT_FOLDER).Name));
                            break;
                          case RT_END_FOLDER:
                            // An end without an open folder is passed over, because pop_back on an
                            // empty vector is undefined.
                            if (!folders.empty()) folders.pop_back();
                            break;
                          case RT_END_DISC:
                            return false;
                          case RT_FILE: {
                            const auto body = r.Body(RT_FILE);
                            path.clear();
                            for (const std::string& folder : folders) path += folder + '/';
                            path += r.FileName();
                            DiscFile file{path,
                                          catalogue::TrueFileSize(r.FileSize(), body.Extra),
                                          static_cast<std::uint32_t>(r.FileStamp()),
                                          {},
                                          last.Offset};
                            catalogue::ExtraTail tail;
                            // Without a readable tail Print keeps its initial value, which
                            // VerifyDisc tests with Empty().
                            if (catalogue::ReadExtraTail(body.Extra, tail)) file.Print = tail.Print;
                            // `file` lives only for this call, so a callback that wants to keep it
                            // must copy it, as ReadDiscFiles does.
                            each(file);
                            break;
                          }
                          default:
                            break;
                        }
                        return true;
                      });
  // The mapping is asked after the walk so that a change during it counts too. By then `each` has
  // already been given files, which is why ReadDiscFiles turns false into a failure.
  return walked.Clean() && !mapping.Changed();
}

Status ReadDiscFiles(const std::string& catalogue, const std::string& disc,
                     std::vector<DiscFile>& files, std::string& label, catalogue::HashKind& hash) {
  Source source;
  std::size_t index = 0;
  if (Status found = FindDisc(source, catalogue, disc, index); !found.Ok()) return found;
  label = source.DiscLabel(index);
  TKvbDiscFacts facts;
  hash = source.DiscFacts(index, facts) ? static_cast<catalogue::HashKind>(facts.Fingerprints)
                                        : catalogue::HashKind::None;
  const ByteRun run = source.Discs()[index];
  if (!ForEachDiscFile(source.Map(), run.Begin, run.End,
                       [&](const DiscFile& file) { files.push_back(file); })) {
    return Status::Failed(catalogue + ": the data set changed while it was read");
  }
  return {};
}

Status VerifyDisc(const std::string& catalogue, const std::string& disc, const std::string& folder,
                  const VerifyOptions& options, VerifyResult& result) {
  result = VerifyResult{};
  std::vector<DiscFile> recorded;
  catalogue::HashKind hash = catalogue::HashKind::None;
  if (Status read = ReadDiscFiles(catalogue, disc, recorded, result.Disc, hash); !read.Ok()) {
    return read;
  }
  // A disc whose facts were lost (an older program renamed it) may still hold fingerprints.
  for (std::size_t i = 0; i < recorded.size() && hash == catalogue::HashKind::None; ++i) {
    hash = recorded[i].Print.Kind;
  }
  result.Hash = hash;

  // The folder as it is now, catalogued as the disc was, into memory.
  cataloguer::CatalogueRun run;
  run.FollowLinks = options.FollowLinks;
  run.RecordFacts = false;
  run.Hash = hash;
  run.Cancel = options.Cancel;
  std::uint64_t bytesBefore = 0;  // of the files finished before the one being read
  run.Reading = [&](const std::string& path, std::uint64_t bytes) {
    // `bytes` covers only the file being read. With 200 bytes in finished files and 30 of this
    // one, the caller is told 230.
    if (options.Progress) options.Progress(path, run.Counts.Hashed, bytesBefore + bytes);
  };
  std::unordered_map<std::uint32_t, std::string> unreadable;
  run.Unreadable = [&](std::uint32_t record, const std::string&, const std::string& why) {
    // Keyed by the record's place in the new image, so that the comparison below can look it up by
    // DiscFile::Offset.
    unreadable.emplace(record, why);
  };
  run.Progress = [&](std::uint64_t) { bytesBefore = run.Counts.HashedBytes; };
  writer::DataSetBuilder image;
  std::string error;
  if (!cataloguer::CatalogueDisc(image, folder, "verify", run, &error)) {
    // With the cancel flag set, a failure is taken as a stop, and the files catalogued so far are
    // still compared below.
    if (options.Cancel == nullptr || !options.Cancel->load()) return Status::Failed(error);
    result.Stopped = true;
  }
  result.Counts.FilesRead = run.Counts.Hashed + unreadable.size();
  result.Counts.BytesRead = run.Counts.HashedBytes;

  std::unordered_map<std::string, std::size_t> byPath;
  byPath.reserve(recorded.size());
  for (std::size_t i = 0; i < recorded.size(); ++i) byPath.emplace(recorded[i].Path, i);
  // Runs parallel to `recorded`: the index stored in byPath finds both the record and its mark.
  std::vector<bool> seen(recorded.size(), false);
  catalogue::Mapping found;
  // Read before Take hands the bytes over, so the walk's end does not depend on what the builder
  // holds afterwards.
  const std::uint32_t size = image.Size();
  found.OpenBytes(image.Take(), folder);
  VerifyCounts& counts = result.Counts;
  ForEachDiscFile(found, kHeaderSize, size, [&](const DiscFile& now) {
    // Starts as New with nothing recorded; the branches below overwrite the kind once a record is
    // found.
    VerifyFinding finding{VerifyKind::New, now.Path, 0, now.Size, 0, now.Stamp, {}};
    const auto at = byPath.find(now.Path);
    if (at == byPath.end()) {
      ++counts.New;
      result.Findings.push_back(std::move(finding));
      return;
    }
    const DiscFile& then = recorded[at->second];
    seen[at->second] = true;
    finding.RecordedSize = then.Size;
    finding.RecordedStamp = then.Stamp;
    // The order of these tests decides the kind. An unreadable file comes first, as its content
    // cannot be judged. A differing size or stamp is Changed whatever the fingerprints say. Only
    // with both equal, say 1536 bytes and the same stamp on each side, does a different
    // fingerprint mean Damaged.
    if (const auto bad = unreadable.find(now.Offset); bad != unreadable.end()) {
      finding.Kind = VerifyKind::Unreadable;
      finding.Why = bad->second;
      ++counts.Unreadable;
    } else if (then.Size != now.Size || then.Stamp != now.Stamp) {
      finding.Kind = VerifyKind::Changed;
      ++counts.Changed;
    } else if (then.Print.Empty() || now.Print.Empty()) {
      // Counted twice on purpose: Unprinted is a part of Whole, not a kind beside it. Whole files
      // return early and leave no finding.
      ++counts.Whole;
      ++counts.Unprinted;
      return;
    } else if (then.Print == now.Print) {
      ++counts.Whole;
      return;
    } else {
      finding.Kind = VerifyKind::Damaged;
      ++counts.Damaged;
    }
    result.Findings.push_back(std::move(finding));
  });
  // After a stop, files not yet reached have no mark either and would all look missing.
  if (result.Stopped) return {};
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    if (seen[i]) continue;
    ++counts.Missing;
    result.Findings.push_back(VerifyFinding{
        VerifyKind::Missing, recorded[i].Path, recorded[i].Size, 0, recorded[i].Stamp, 0, {}});
  }
  return {};
}

}  // namespace kvb::maintain
