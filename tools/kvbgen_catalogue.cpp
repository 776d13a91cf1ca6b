/*
 * Walks a real folder tree and appends it to a data set builder as one disc. CatalogueDisc checks
 * and lists the top folder before it opens the disc, then lets a Walker do the rest: List reads
 * and sorts one directory, Describe decides what is recorded, and Contents writes the entries and
 * goes back to List for each subfolder. The builder, hooks and counts are shared by reference, so
 * several calls add up in one data set.
 */
#include "tools/kvbgen_catalogue.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "store/kvb_io.h"

namespace kvb::gen {

std::uint32_t ClampFileSize(std::uint64_t size, bool* clamped) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Strictly greater: 4294967295 fits and is not flagged, while 4294967296 is recorded as the same
  // number but flagged.
  if (clamped != nullptr) *clamped = size > kMax;
  return static_cast<std::uint32_t>(std::min(size, kMax));
}

std::uint32_t LocalDosStamp(std::time_t time) {
  struct tm t {};
  if (::localtime_r(&time, &t) == nullptr) return 0;
  platform::CalendarTime calendar{};
  // Without this check the 16-bit cast below would wrap, and the year 67516 would pass for 1980.
  if (t.tm_year + 1900 < 0 || t.tm_year + 1900 > 0xFFFF) return 0;
  calendar.Year = static_cast<std::uint16_t>(t.tm_year + 1900);
  calendar.Month = static_cast<std::uint16_t>(t.tm_mon + 1);
  calendar.DayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
  calendar.Day = static_cast<std::uint16_t>(t.tm_mday);
  calendar.Hour = static_cast<std::uint16_t>(t.tm_hour);
  calendar.Minute = static_cast<std::uint16_t>(t.tm_min);
  // A leap second would make the whole stamp invalid; the stamp keeps two-second steps anyway.
  calendar.Second = static_cast<std::uint16_t>(std::min(t.tm_sec, 59));
  // Years outside 1980 to 2107 can get this far, so the 0 promised for them comes from this call.
  return SystemTimeToDosStamp(calendar);
}

std::string DiscLabel(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(folder, ec);
  if (ec) path = folder;
  path = path.lexically_normal();
  // "/media/cdrom/./" normalises to "/media/cdrom/", which has no file name, so its parent gives
  // "cdrom". For "/" the parent is "/" again, which leaves the label empty for now.
  if (!path.has_filename()) path = path.parent_path();
  std::string label = path.filename().string();
  if (label.empty()) label = path.string();  // the root itself
  if (label.size() > kDiscDataSize - 1) label.resize(kDiscDataSize - 1);
  return label;
}

namespace {

// For a folder Size and Stamp stay 0, because Describe returns before it reaches them.
struct Entry {
  std::string Name;
  bool IsFolder = false;
  std::uint32_t Size = 0;
  std::uint32_t Stamp = 0;
};

std::string Join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
 public:
  Walker(writer::DataSetBuilder& out, const CatalogueHooks& hooks, CatalogueCounts& counts)
      : out_(out), hooks_(hooks), counts_(counts) {}

  // The entries of `folder`, sorted by name; false when it cannot be opened.
  bool List(const std::string& folder, std::vector<Entry>& entries, int& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      error = errno;
      return false;
    }
    while (true) {
      // readdir returns null both at the end and on an error, and only errno tells them apart. It
      // is reset on each turn because Describe may have left it set.
      errno = 0;
      const struct dirent* item = ::readdir(dir);
      if (item == nullptr) {
        // What was read before the error is kept, and List still returns true.
        if (errno != 0) Warn(folder + ": listing cut short: " + std::strerror(errno));
        break;
      }
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      Entry entry;
      if (Describe(Join(folder, name), entry)) {
        entry.Name = name;
        entries.push_back(std::move(entry));
      }
    }
    ::closedir(dir);
    // readdir promises no order. Comparing bytes puts "Z.txt" before "a".
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
    return true;
  }

  // Recurses once per folder level. List has closed its directory by the time it returns, so
  // nested levels do not hold directory handles open.
  void Contents(const std::string& folder, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
      const std::string path = Join(folder, entry.Name);
      if (!entry.IsFolder) {
        // The cast keeps the stamp's bits: 0xFF9FBF7D, late in 2107, goes in as a negative number.
        out_.File(entry.Name, entry.Size, static_cast<std::int32_t>(entry.Stamp));
        ++counts_.Files;
        if (hooks_.Progress) hooks_.Progress(counts_.Files);
        continue;
      }
      // Listed before its record is written, so an unreadable folder leaves no trace.
      std::vector<Entry> inner;
      int error = 0;
      if (!List(path, inner, error)) {
        Warn(path + ": cannot read folder, left out: " + std::strerror(error));
        continue;
      }
      out_.Folder(entry.Name);
      ++counts_.Folders;
      Contents(path, inner);
      out_.EndFolder();
    }
  }

 private:
  void Warn(const std::string& message) {
    if (hooks_.Warn) hooks_.Warn(message);
  }

  // Fills in what the record needs; false (with a warning) for what is not recorded.
  bool Describe(const std::string& path, Entry& entry) {
    struct stat st {};
    // lstat sees the link itself. For a link, stat then overwrites st, so the type, size and time
    // used below are those of the target.
    if (::lstat(path.c_str(), &st) != 0) {
      Warn(path + ": cannot read, left out: " + std::strerror(errno));
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (::stat(path.c_str(), &st) != 0) {
        Warn(path + ": broken link, left out");
        return false;
      }
      // Following links into folders could loop; their contents are catalogued where they live.
      if (S_ISDIR(st.st_mode)) {
        Warn(path + ": link to a folder, not followed");
        return false;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      entry.IsFolder = true;
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      Warn(path + ": not a regular file, left out");
      return false;
    }
    bool clamped = false;
    entry.Size = ClampFileSize(static_cast<std::uint64_t>(st.st_size), &clamped);
    if (clamped) {
      Warn(path + ": " + std::to_string(st.st_size) + " bytes, recorded as " +
           std::to_string(entry.Size));
    }
    entry.Stamp = LocalDosStamp(st.st_mtime);
    return true;
  }

  writer::DataSetBuilder& out_;
  const CatalogueHooks& hooks_;
  CatalogueCounts& counts_;
};

}  // namespace

bool CatalogueDisc(writer::DataSetBuilder& out, const std::string& folder,
                   const CatalogueHooks& hooks, CatalogueCounts& counts, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = folder + ": " + why;
    return false;
  };
  struct stat st {};
  // stat follows links, so a link to a folder is accepted here, unlike one met inside the tree.
  if (::stat(folder.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("not a folder");

  Walker walker(out, hooks, counts);
  std::vector<Entry> entries;
  int listError = 0;
  if (!walker.List(folder, entries, listError)) return fail(std::strerror(listError));

  const std::string label = DiscLabel(folder);
  out.Disc(true, 0, std::vector<std::uint8_t>(label.begin(), label.end()));
  ++counts.Discs;
  walker.Contents(folder, entries);
  out.EndDisc();
  return true;
}

}  // namespace kvb::gen
