/*
 * Turns a real folder into the records of one disc in a data set image. CatalogueDisc checks the
 * folder, lists its top level and settles the disc's name before it writes anything; Walker then
 * goes down depth first, listing each folder in full before that folder's record is written. Names
 * stay in UTF-8 during the walk and become code page 1252 when a record takes them. What is left
 * out or changed is noted in the run's problems, which are counted by kind and worded as warnings
 * at the end.
 */
#include "cataloguer/catalogue_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include "store/kvb_io.h"
#include "store/platform_change.h"
#include "store/platform_folders.h"
#include "text/Cp1252.h"

namespace kvb::cataloguer {

namespace {

// The texts for one kind of problem. One and Many carry their own verbs because they follow the
// count directly, while Outcome reads the same after both. A row's place in the table below is the
// number of its kind, so the enum and the table must change together.
struct ProblemText {
  const char* One;
  const char* Many;
  const char* Outcome;
};

// Indexed by Problem.
constexpr std::array<ProblemText, kProblemKinds> kProblemTexts = {{
    {"entry could not be read", "entries could not be read", "left out"},
    {"folder could not be listed", "folders could not be listed", "left out"},
    {"folder listing ended early", "folder listings ended early", "later entries are missing"},
    {"special file (device, socket or pipe)", "special files (devices, sockets or pipes)",
     "left out"},
    {"broken symbolic link", "broken symbolic links", "left out"},
    {"symbolic link leads back into a folder above it",
     "symbolic links lead back into a folder above them", "not followed"},
    {"file of 4 GiB or more", "files of 4 GiB or more", "recorded as 4294967295 bytes"},
    {"name had characters outside code page 1252", "names had characters outside code page 1252",
     "stored with ? in their place"},
    {"file has a time before 1980 or after 2107", "files have times before 1980 or after 2107",
     "stored without a time"},
}};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "a tab", "a control character (0x01)": a character no disc name may hold.
std::string ControlName(std::uint32_t c) {
  // Common characters are named and the rest are shown by code point: 1 gives "a control character
  // (U+0001)".
  switch (c) {
    case 0x09:
      return "a tab";
    case 0x0A:
      return "a newline";
    case 0x0D:
      return "a carriage return";
    case 0x1B:
      return "an escape character";
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "a control character (U+%04X)", unsigned{c});
      return text;
    }
  }
}

}  // namespace

// Counts each call but keeps only the first kPathsShown paths of a kind, so the order of the calls
// decides which paths a warning shows.
void CatalogueProblems::Add(Problem kind, std::string_view path, std::string_view detail) {
  Group& group = groups_[Index(kind)];
  ++group.Count;
  if (group.First.size() < kPathsShown) {
    std::string shown(path);
    if (!detail.empty()) {
      shown += " (";
      shown += detail;
      shown += ')';
    }
    group.First.push_back(std::move(shown));
  }
}

std::vector<std::string> CatalogueProblems::Lines() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kProblemKinds; ++i) {
    const Group& group = groups_[i];
    if (group.Count == 0) continue;
    const ProblemText& text = kProblemTexts[i];
    // Five broken links give "5 broken symbolic links; left out; first: a, b, c". With three or
    // fewer the list is whole, so "first: " is dropped.
    std::string line = std::to_string(group.Count) + " " +
                       (group.Count == 1 ? text.One : text.Many) + "; " + text.Outcome + "; " +
                       (group.Count > group.First.size() ? "first: " : "");
    for (std::size_t k = 0; k < group.First.size(); ++k) {
      if (k > 0) line += ", ";
      line += group.First[k];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::uint32_t ClampFileSize(std::uint64_t size, bool* clamped) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Exactly 4294967295 bytes still fits and does not count as clamped; 4294967296 is the first
  // size that does.
  if (clamped != nullptr) *clamped = size > kMax;
  return static_cast<std::uint32_t>(std::min(size, kMax));
}

// Splits the time into local calendar fields and leaves the packing to SystemTimeToDosStamp. A
// time that cannot be split gives 0, which Walker reports as a file without a usable time.
std::uint32_t LocalDosStamp(std::time_t time) {
  struct tm t {};
#ifdef _WIN32
  // The Windows function takes the result first and returns zero on success; the POSIX one takes
  // the time first and returns null on failure.
  if (::localtime_s(&t, &time) != 0) return 0;
#else
  if (::localtime_r(&time, &t) == nullptr) return 0;
#endif
  platform::CalendarTime calendar{};
  // Tested before the cast to 16 bits, where a larger year would wrap: 67516 would become 1980 and
  // pass for a real date.
  if (t.tm_year + 1900 < 0 || t.tm_year + 1900 > 0xFFFF) return 0;
  calendar.Year = static_cast<std::uint16_t>(t.tm_year + 1900);
  calendar.Month = static_cast<std::uint16_t>(t.tm_mon + 1);
  calendar.DayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
  calendar.Day = static_cast<std::uint16_t>(t.tm_mday);
  calendar.Hour = static_cast<std::uint16_t>(t.tm_hour);
  calendar.Minute = static_cast<std::uint16_t>(t.tm_min);
  // A leap second would make the whole stamp invalid; the stamp keeps two-second steps anyway.
  calendar.Second = static_cast<std::uint16_t>(std::min(t.tm_sec, 59));
  return SystemTimeToDosStamp(calendar);
}

namespace {

// Paths in UTF-8 both ways: narrow paths would go through the ANSI code page on Windows.
std::filesystem::path PathOfUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string DiscLabel(const std::string& folder) {
  // In UTF-8, as DiscNameData takes the name.
  const std::filesystem::path given = PathOfUtf8(platform::WalkPathOf(folder));
  std::error_code ec;
  // Made absolute so that "." has a name too: in /home/x it becomes /home/x/. and then /home/x/,
  // which loses its last separator below and gives "x". If this fails, the path is used as given
  // instead of throwing.
  std::filesystem::path path = std::filesystem::absolute(given, ec);
  if (ec) path = given;
  path = path.lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string label = Utf8OfPath(path.filename());
  if (!label.empty()) return label;
  // The root itself. A drive (E:\) is known by its volume's label, else by its letter.
  const std::string drive = Utf8OfPath(path.root_name());
  if (drive.size() == 2 && drive[1] == ':') {
    // The separator is put back because "E:" alone means the current folder of that drive, not its
    // root.
    label = platform::VolumeOf(drive + "\\").Label;
    return label.empty() ? drive.substr(0, 1) : label;
  }
  return Utf8OfPath(path);
}

std::string DiscNameProblem(std::string_view name) {
  if (name.empty()) return "a disc's name cannot be empty";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(name[i]);
    if (c < 0x20 || c == 0x7F) return "a disc's name cannot hold " + ControlName(c);
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size()) {
      // For U+0080 to U+00BF the byte after 0xC2 equals the code point, so 0xC2 0x85 is reported
      // as U+0085.
      const auto next = static_cast<std::uint8_t>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return "a disc's name cannot hold " + ControlName(next);
    }
  }
  // Measured after conversion, since the limit is in stored characters: 100 letters é take 200
  // bytes in UTF-8 but count as 100.
  const std::size_t length = Utf8ToCp1252(name).size();
  if (length > kDiscNameMax) {
    return "a disc's name holds at most " + std::to_string(kDiscNameMax) +
           " characters; this one has " + std::to_string(length);
  }
  return {};
}

// Tests the name the disc will really get. The advice to give a name is added only when the
// folder's own label fails, as a caller who gave one has already done so.
std::string DiscSourceProblem(const std::string& folder, const std::string& discName) {
  if (!discName.empty()) {
    const std::string problem = DiscNameProblem(discName);
    return problem.empty() ? problem
                           : folder + ": " + Quoted(discName) + " cannot name a disc: " + problem;
  }
  const std::string label = DiscLabel(folder);
  const std::string problem = DiscNameProblem(label);
  return problem.empty()
             ? problem
             : folder + ": its name " + Quoted(label) + " cannot name a disc: " + problem +
                   "; give the disc a name (--name)";
}

std::vector<std::uint8_t> DiscNameData(std::string_view name, std::size_t* replaced) {
  std::string bytes = Utf8ToCp1252(name, replaced);
  // Code page 1252 has one byte per character, so the cut cannot split one. CatalogueDisc has
  // refused longer names before it comes here.
  if (bytes.size() > kDiscNameMax) bytes.resize(kDiscNameMax);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Collects the disc's facts for KvbPutDiscData. Characters replaced in the path or the label are
// not counted as problems, unlike those in names.
TKvbDiscFacts DiscFactsOf(const std::string& folder, std::time_t at) {
  TKvbDiscFacts facts;
  facts.Catalogued = LocalDosStamp(at != 0 ? at : std::time(nullptr));
  // As the walk takes the folder: in UTF-8, also on Windows.
  const std::filesystem::path given = PathOfUtf8(platform::WalkPathOf(folder));
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(given, ec);
  if (ec) path = given;
  path = path.lexically_normal();
  // "photos/" is the folder "photos"; a root keeps its separator.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  facts.Folder = Utf8ToCp1252(Utf8OfPath(path));
  const platform::VolumeFacts volume = platform::VolumeOf(folder);
  facts.Label = Utf8ToCp1252(volume.Label);
  facts.Capacity = volume.Capacity;
  facts.Free = volume.Free;
  return facts;
}

namespace {

// What one record needs, kept until its whole folder is listed and sorted. Device and Id stay 0
// for a folder taken without details, and are compared only when links are followed.
struct Entry {
  std::string Name;  // in UTF-8, as the walk keeps names
  bool IsFolder = false;
  std::uint32_t Size = 0;
  std::uint32_t Stamp = 0;
  // Folders, when links are followed: who they are, to stop loops.
  std::uint64_t Device = 0, Id = 0;
};

// Adds a separator only where the folder does not end in one, so "/" and "a" give "/a" and not
// "//a".
std::string Join(const std::string& folder, const std::string& name) {
  const bool ends =
      !folder.empty() &&
      std::string_view(platform::kFolderEnds).find(folder.back()) != std::string::npos;
  return ends ? folder + name : folder + platform::kPathSeparator + name;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Walks one disc. List gathers a folder's entries and Contents writes them, calling List and then
// itself for each folder inside. OpenRoot must come before Contents, so that a link back to the
// disc's own folder is known as a loop at once. The builder and the run are held by reference and
// must outlive the walker.
class Walker {
 public:
  Walker(writer::DataSetBuilder& out, CatalogueRun& run) : out_(out), run_(run) {}

  // The entries of `folder`, sorted by name; false, with the reason in
  // `error`, when it cannot be opened.
  bool List(const std::string& folder, std::vector<Entry>& entries, std::string& error) {
    platform::FolderListing listing;
    if (!listing.Open(folder, error)) return false;
    platform::FolderItem item;
    std::string cut;
    while (listing.Next(item, cut)) {
      Entry entry;
      if (Describe(listing, folder, item, entry)) {
        // Moved only now, because Describe needs the name for the paths of its problems.
        entry.Name = std::move(item.Name);
        entries.push_back(std::move(entry));
      }
    }
    // A listing that breaks off still succeeds: the entries read so far are recorded and the
    // folder is named in a warning.
    if (!cut.empty()) run_.Problems.Add(Problem::kListingCut, folder, cut);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
    // Named in the order of the records, as the entries are, whatever order the system listed.
    std::sort(leftOut_.begin(), leftOut_.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Path < b.Path; });
    for (const LeftOut& left : leftOut_) run_.Problems.Add(left.Kind, left.Path, left.Detail);
    // Emptied before the walk goes deeper, since all levels share this one list.
    leftOut_.clear();
    return true;
  }

  // Writes the records of `entries`, the contents of `folder`.
  void Contents(const std::string& folder, const std::vector<Entry>& entries) {
    if (run_.Entering) run_.Entering(folder);
    for (const Entry& entry : entries) {
      if (Cancelled()) return;
      const std::string path = Join(folder, entry.Name);
      const std::string_view name = Stored(entry.Name, path);
      if (!entry.IsFolder) {
        out_.File(name, entry.Size, static_cast<std::int32_t>(entry.Stamp));
        ++run_.Counts.Files;
        run_.Counts.Bytes += entry.Size;
        if (run_.Progress) run_.Progress(run_.Counts.Files);
        continue;
      }
      // Only folders now open are compared, not all those seen. A link inside "a" that leads to
      // "a" is refused, but a link beside "a" that leads to it is recorded as a second full copy.
      if (run_.FollowLinks && IsOpen(entry.Device, entry.Id)) {
        run_.Problems.Add(Problem::kLinkLoop, path);
        continue;
      }
      // Listed before its record is written, so an unreadable folder leaves no trace.
      std::vector<Entry> inner;
      std::string error;
      if (!List(path, inner, error)) {
        run_.Problems.Add(Problem::kCannotList, path, error);
        continue;
      }
      // The name may point into converted_, so it has to be written before Contents goes down,
      // where the next call of Stored can overwrite it.
      out_.Folder(name);
      ++run_.Counts.Folders;
      // Open just while its contents are written, so open_ is always the chain of folders from the
      // disc down to this one.
      open_.emplace_back(entry.Device, entry.Id);
      Contents(path, inner);
      open_.pop_back();
      // Also reached when a cancel cut the contents short, so each folder record written gets its
      // end.
      out_.EndFolder();
    }
  }

  bool Cancelled() const {
    // Relaxed order is enough, as nothing but the flag itself is read on the strength of it.
    return run_.Cancel != nullptr && run_.Cancel->load(std::memory_order_relaxed);
  }

  // The disc's own folder, the first one open.
  void OpenRoot(std::uint64_t device, std::uint64_t id) { open_.emplace_back(device, id); }

 private:
  // Fills in what the record needs; false for what is not recorded.
  bool Describe(platform::FolderListing& listing, const std::string& folder,
                platform::FolderItem& item, Entry& entry) {
    using platform::ItemKind;
    // Without links to follow, a folder needs no details (it has no size or
    // stamp), and a link none at all: most of a tree takes no system call here.
    if (!run_.FollowLinks && item.Kind == ItemKind::Folder) {
      entry.IsFolder = true;
      return true;
    }
    if (!run_.FollowLinks && item.Kind == ItemKind::Link) {
      ++run_.Counts.LinksSkipped;
      return false;
    }
    std::string error;
    // Asks about the entry itself, not about a link's target. The listing need not have known the
    // kind, so a link or a folder may first show itself here and is tested for again below.
    if (!item.Described && !listing.Describe(item, false, error)) {
      Leave(Problem::kCannotRead, Join(folder, item.Name), error);
      return false;
    }
    if (item.Kind == ItemKind::Link) {
      if (!run_.FollowLinks) {
        ++run_.Counts.LinksSkipped;
        return false;
      }
      // Asked again, this time through the link: the item then describes the target, and the tests
      // below record it as a file or folder under the link's own name.
      if (!listing.Describe(item, true, error)) {
        Leave(Problem::kBrokenLink, Join(folder, item.Name));
        return false;
      }
    }
    if (item.Kind == ItemKind::Folder) {
      entry.IsFolder = true;
      entry.Device = item.Device;
      entry.Id = item.Id;
      return true;
    }
    if (item.Kind != ItemKind::File) {
      Leave(Problem::kSpecialFile, Join(folder, item.Name));
      return false;
    }
    bool clamped = false;
    entry.Size = ClampFileSize(item.Size, &clamped);
    if (clamped) {
      // The file is still recorded, with the clamped size; the true size goes into the warning.
      Leave(Problem::kHugeFile, Join(folder, item.Name), std::to_string(item.Size) + " bytes");
    }
    entry.Stamp = LocalDosStamp(static_cast<std::time_t>(item.Modified));
    if (entry.Stamp == 0) Leave(Problem::kUndatable, Join(folder, item.Name));
    return true;
  }

  // Holds a problem back until List has sorted them by path. It serves entries that are kept, such
  // as huge files, as well as those left out.
  void Leave(Problem kind, std::string path, std::string detail = {}) {
    leftOut_.push_back(LeftOut{kind, std::move(path), std::move(detail)});
  }

  // The name as the record holds it: in code page 1252.
  std::string_view Stored(const std::string& name, const std::string& path) {
    // ASCII reads the same in both encodings, so such a name is handed on without a copy. Any
    // other result points into converted_ and holds only until the next converted name.
    if (IsAscii(name)) return name;
    std::size_t replaced = 0;
    converted_ = Utf8ToCp1252(name, &replaced);
    if (replaced > 0) run_.Problems.Add(Problem::kOutsideCodePage, path);
    return converted_;
  }

  bool IsOpen(std::uint64_t device, std::uint64_t id) const {
    // Both numbers are compared because an id is unique only within its own file system.
    return std::find(open_.begin(), open_.end(), std::make_pair(device, id)) != open_.end();
  }

  writer::DataSetBuilder& out_;
  CatalogueRun& run_;
  std::string converted_;
  struct LeftOut {
    Problem Kind;
    std::string Path, Detail;
  };
  std::vector<LeftOut> leftOut_;  // problems of the folder being listed
  std::vector<std::pair<std::uint64_t, std::uint64_t>> open_;  // folders open, from the disc down
};

}  // namespace

// Whatever can refuse the folder or its name comes before the first record, so those failures
// leave the builder untouched, though the run may already have gained problems from List. After
// that only a cancel makes it fail.
bool CatalogueDisc(writer::DataSetBuilder& out, const std::string& folder,
                   const std::string& discName, CatalogueRun& run, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = folder + ": " + why;
    return false;
  };
  const std::string root = platform::WalkPathOf(folder);
  platform::FolderItem self;
  std::string why;
  if (!platform::DescribePath(root, self, why)) return fail(why);
  if (self.Kind != platform::ItemKind::Folder) return fail("not a folder");

  Walker walker(out, run);
  walker.OpenRoot(self.Device, self.Id);
  std::vector<Entry> entries;
  if (!walker.List(root, entries, why)) return fail(why);

  const std::string name = discName.empty() ? DiscLabel(folder) : discName;
  if (std::string problem = DiscSourceProblem(folder, discName); !problem.empty()) {
    // This text already names the folder; `fail` would put it in front a second time.
    if (error != nullptr) *error = std::move(problem);
    return false;
  }
  std::size_t replaced = 0;
  std::vector<std::uint8_t> data = DiscNameData(name, &replaced);
  if (run.RecordFacts) {
    const TKvbDiscFacts facts = DiscFactsOf(folder, run.CataloguedAt);
    // Copied out first, because the next line overwrites the data with a full block of zeros for
    // KvbPutDiscData to fill.
    const std::string name1252(data.begin(), data.end());
    data.assign(kDiscDataSize, 0);
    KvbPutDiscData(data.data(), name1252, &facts);
  }
  out.Disc(true, 0, data);
  if (replaced > 0) run.Problems.Add(Problem::kOutsideCodePage, name, "disc name");
  ++run.Counts.Discs;
  walker.Contents(root, entries);
  // The disc is left open: a cancelled run's records are thrown away whole.
  if (walker.Cancelled()) return fail("cataloguing was cancelled");
  out.EndDisc();
  return true;
}

}  // namespace kvb::cataloguer
