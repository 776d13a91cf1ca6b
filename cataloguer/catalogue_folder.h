// Cataloguing real folders: one disc per folder, its folders and files as
// found on disk, in name order, appended to a data set image. Names are
// converted from the system's encoding (UTF-8) into code page 1252, the code
// page of every text in a data set. Used by the catalogue changes (kvbcat, the
// explorer's disc commands) and by `kvbgen catalogue`.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/kvb_discfacts.h"
#include "writer/kvbwriter.h"

namespace kvb::cataloguer {

struct CatalogueCounts {
  std::uint64_t Discs = 0;
  std::uint64_t Folders = 0;
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;         // sum of the recorded file sizes
  std::uint64_t LinksSkipped = 0;  // symbolic links met and not followed
};

// What a walk left out or changed, by kind.
enum class Problem {
  kCannotRead,       // an entry whose details could not be read: left out
  kCannotList,       // a folder that could not be listed: left out
  kListingCut,       // a folder whose listing ended early
  kSpecialFile,      // a device, socket or pipe: left out
  kBrokenLink,       // --follow-links: a link that leads nowhere: left out
  kLinkLoop,         // --follow-links: a link back into a folder above it: not followed
  kHugeFile,         // 4 GiB or more: recorded as 4294967295
  kOutsideCodePage,  // a name with characters code page 1252 cannot hold: stored with '?'
  kUndatable         // a time before 1980 or after 2107: stored as stamp 0, without a time
};
inline constexpr std::size_t kProblemKinds = 9;

// The problems of a run, counted by kind, with the first few paths of each,
// so that one kind met thousands of times still makes one warning.
class CatalogueProblems {
 public:
  static constexpr std::size_t kPathsShown = 3;

  void Add(Problem kind, std::string_view path, std::string_view detail = {});
  std::uint64_t Count(Problem kind) const { return groups_[Index(kind)].Count; }
  // One line per kind met, in the order of Problem: "2 files of 4 GiB or
  // more; recorded as 4294967295 bytes; first: a/b.iso (5368709120 bytes), …".
  std::vector<std::string> Lines() const;

 private:
  struct Group {
    std::uint64_t Count = 0;
    std::vector<std::string> First;
  };
  static std::size_t Index(Problem kind) { return static_cast<std::size_t>(kind); }

  std::array<Group, kProblemKinds> groups_;
};

// One run of `kvbgen catalogue` over any number of folders.
struct CatalogueRun {
  // Follow symbolic links: a link to a file is recorded as that file, a link
  // to a folder as that folder, except one that leads back into a folder
  // above it. Without it no link is followed or recorded (as du and find do).
  bool FollowLinks = false;
  // Record in each disc when, from which folder and from which file system
  // it was catalogued (see KvbReadDiscFacts), where the system tells.
  bool RecordFacts = true;
  // The time recorded as the cataloguing's; 0: now.
  std::time_t CataloguedAt = 0;
  // Called after every file with the files catalogued so far; may be empty.
  std::function<void(std::uint64_t files)> Progress;
  // Called as each folder is entered, with its path; may be empty.
  std::function<void(const std::string& folder)> Entering;
  // Set (by another thread) to stop: CatalogueDisc then says it was
  // cancelled, and what it appended is unfinished, to be thrown away. May be null.
  const std::atomic<bool>* Cancel = nullptr;
  CatalogueCounts Counts;
  CatalogueProblems Problems;
};

// A file size as the record's 32 bits: 4 GiB or more is written as
// 4294967295, and `clamped` (optional) tells so.
std::uint32_t ClampFileSize(std::uint64_t size, bool* clamped = nullptr);

// A modification time as a DOS stamp in local time; 0 for a time the stamp
// cannot hold (before 1980, after 2107).
std::uint32_t LocalDosStamp(std::time_t time);

// The folder's base name ("cdrom" for "/media/cdrom/"), the default name of
// its disc; "/" for the root; for a drive's root (E:\) its volume's label, or
// its letter ("E") when it has none.
std::string DiscLabel(const std::string& folder);

// The most code page 1252 characters a disc's name holds: the disc data's
// 160 bytes less the zero that ends it.
inline constexpr std::size_t kDiscNameMax = 159;

// Why `name` (UTF-8, as DiscNameData takes it) cannot be a disc's name, for
// people ("a disc's name cannot hold a tab"); empty when it can. Readers take
// a name only from printable text, so a control character would leave the
// disc nameless; an empty name or one longer than kDiscNameMax is refused too.
// Characters code page 1252 cannot hold are no reason: they are stored as '?'.
std::string DiscNameProblem(std::string_view name);
// The same for the disc of `folder` named `discName` (empty: DiscLabel of
// the folder), naming the folder: "photos: \"a\tb\" cannot name a disc: a
// disc's name cannot hold a tab". Empty when the name can be stored.
std::string DiscSourceProblem(const std::string& folder, const std::string& discName);

// The DiscData of a disc named `name` (in the system's encoding): the name in
// code page 1252, cut to 159 bytes (DiscNameProblem refuses a longer one),
// then zero bytes. This is our writer's
// convention; readers take a name only from such a printable text
// (KvbDiscName). `replaced` (optional) counts the characters stored as '?'.
std::vector<std::uint8_t> DiscNameData(std::string_view name, std::size_t* replaced = nullptr);

// The facts of a disc catalogued from `folder` (see KvbReadDiscFacts): the
// time `at` (0: now), the folder's absolute path, its volume's label,
// capacity and free space, texts in code page 1252.
TKvbDiscFacts DiscFactsOf(const std::string& folder, std::time_t at);

// Appends one disc for `folder`, named `discName` (the system's encoding;
// empty: DiscLabel of the folder): every entry below it, sorted by name
// (bytes) in each folder, with empty second texts and DiscSpan filled in.
// `folder` itself is followed when it is a link. What is left out or changed
// goes into run.Problems. False, with `error` set, when `folder` is not a
// readable folder (nothing appended) or run.Cancel was set (see there).
bool CatalogueDisc(writer::DataSetBuilder& out, const std::string& folder,
                   const std::string& discName, CatalogueRun& run, std::string* error);

}  // namespace kvb::cataloguer
