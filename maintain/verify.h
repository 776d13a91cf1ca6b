// Is a disc still whole? Reads every file of a folder once and compares it
// with the disc's records: the same content (by fingerprint, where the disc
// has them), changed in place with its size and stamp the same (damaged or
// edited), changed, missing, new, or unreadable. Never writes the catalogue.
// Also the disc's files with their fingerprints, for checksum lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/extra_tail.h"
#include "catalogue/mapping.h"
#include "text/Status.h"

namespace kvb::maintain {

// What verify found of a file that is not whole.
enum class VerifyKind : std::uint8_t {
  Damaged,     // content differs, size and stamp the same: damaged or edited in place
  Changed,     // size or stamp differ
  Missing,     // recorded, not in the folder
  New,         // in the folder, not recorded
  Unreadable,  // could not be read whole (Why says the system's reason)
};
// "damaged", "changed", "missing", "new", "unreadable".
const char* VerifyKindName(VerifyKind kind);

struct VerifyFinding {
  VerifyKind Kind;
  std::string Path;  // within the disc, folders joined by '/', code page 1252
  std::uint64_t RecordedSize = 0, FoundSize = 0;
  std::uint32_t RecordedStamp = 0, FoundStamp = 0;
  std::string Why;  // Unreadable: the system's reason
};

struct VerifyCounts {
  std::uint64_t FilesRead = 0, BytesRead = 0;
  std::uint64_t Whole = 0, Damaged = 0, Changed = 0, Missing = 0, New = 0, Unreadable = 0;
  std::uint64_t Unprinted = 0;  // whole by size and stamp, without a fingerprint to compare
};

struct VerifyOptions {
  bool FollowLinks = false;  // as the disc was catalogued
  // Set (by another thread, or a signal) to stop: what was found so far stands.
  const std::atomic<bool>* Cancel = nullptr;
  // Called as files are read: the file, files and bytes read so far. May be empty.
  std::function<void(const std::string& path, std::uint64_t files, std::uint64_t bytes)> Progress;
};

struct VerifyResult {
  VerifyCounts Counts;
  std::vector<VerifyFinding> Findings;  // in the folder's order, then the missing ones
  catalogue::HashKind Hash = catalogue::HashKind::None;  // the disc's fingerprints
  std::string Disc;                                      // the disc's label, for people
  bool Stopped = false;  // cancelled: files not reached are not counted, none is missing
  bool Differs() const {
    const VerifyCounts& c = Counts;
    return c.Damaged + c.Changed + c.Missing + c.New + c.Unreadable > 0;
  }
};

// Verifies disc `disc` ("#N" or a name, UTF-8) of `catalogue` against
// `folder`. Ok, or why it could not (no such catalogue or disc, a damaged
// catalogue, a folder that cannot be read): then `result` says nothing.
Status VerifyDisc(const std::string& catalogue, const std::string& disc, const std::string& folder,
                  const VerifyOptions& options, VerifyResult& result);

// One recorded file of a disc.
struct DiscFile {
  std::string Path;    // within the disc, folders joined by '/', code page 1252
  std::uint64_t Size;  // the true size where the record keeps one
  std::uint32_t Stamp;
  catalogue::Fingerprint Print;
  std::uint32_t Offset;  // of the record
};

// The files of the disc whose records lie in [begin, end) of `mapping`, in
// record order, each handed to `each`. False when the walk did not end cleanly.
bool ForEachDiscFile(const catalogue::Mapping& mapping, std::uint32_t begin, std::uint32_t end,
                     const std::function<void(const DiscFile&)>& each);

// The files of disc `disc` of `catalogue` (as VerifyDisc finds it); `label`
// gets the disc's label and `hash` the kind of fingerprint its facts name.
Status ReadDiscFiles(const std::string& catalogue, const std::string& disc,
                     std::vector<DiscFile>& files, std::string& label, catalogue::HashKind& hash);

}  // namespace kvb::maintain
