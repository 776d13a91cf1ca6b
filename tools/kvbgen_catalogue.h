// Cataloguing real folders: one disc per folder, its folders and files as
// found on disk, in name order, appended to a data set image. Used by
// `kvbgen catalogue`.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "tools/kvbwriter.h"

namespace kvb::gen {

struct CatalogueCounts {
  std::uint64_t Discs = 0;
  std::uint64_t Folders = 0;
  std::uint64_t Files = 0;
};

struct CatalogueHooks {
  // One line about something left out or changed (no trailing newline); may be empty.
  std::function<void(const std::string& message)> Warn;
  // Called after every file with the files catalogued so far; may be empty.
  std::function<void(std::uint64_t files)> Progress;
};

// A file size as the record's 32 bits: 4 GiB or more is written as
// 4294967295, and `clamped` (optional) tells so.
std::uint32_t ClampFileSize(std::uint64_t size, bool* clamped = nullptr);

// A modification time as a DOS stamp in local time; 0 for a time the stamp
// cannot hold (before 1980, after 2107).
std::uint32_t LocalDosStamp(std::time_t time);

// The disc's label kept in its DiscData: the folder's base name ("cdrom" for
// "/media/cdrom/"), at most 159 bytes.
std::string DiscLabel(const std::string& folder);

// Appends one disc for `folder`: every entry below it, sorted by name (bytes)
// in each folder, with empty second texts and DiscSpan filled in. Links to
// regular files are recorded as the file they lead to; links to folders are
// not followed (no loops), and neither they nor other special files are
// recorded. Entries that cannot be read are left out with a warning.
// False, with nothing appended and `error` set, when `folder` itself is not a
// readable folder.
bool CatalogueDisc(writer::DataSetBuilder& out, const std::string& folder,
                   const CatalogueHooks& hooks, CatalogueCounts& counts, std::string* error);

}  // namespace kvb::gen
