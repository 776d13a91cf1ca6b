// Per-file compact records of one catalogue, for the questions that compare
// files (which exist twice, which only once, what changed): read once into a
// fingerprint of the name (or of the path), size, stamp, the record's offset
// and its folder, 24 bytes a file, and 12 bytes a folder for its place. Names
// are not copied: they are read back from the mapping for what is reported,
// so the catalogue stays open (read-only) for as long as its records are used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/mapping.h"
#include "catalogue/walk.h"
#include "store/kvb32.h"

namespace kvb::catalogue {

// What a file's fingerprint covers.
enum class KeyHash : std::uint8_t {
  NameFolded,  // the name, letter case ignored (text/LetterCase.h)
  NameExact,   // the name, byte for byte
  None,        // nothing (size alone decides)
  Path,        // folders from the disc down and the name, byte for byte
};

struct LoadOptions {
  KeyHash Hash = KeyHash::NameFolded;
  std::uint32_t MinSize = 0;     // files below this size are not kept (they still count in folders)
  bool KeepFiles = true;         // false: no file is kept (folder contents alone are wanted)
  bool FolderContents = false;   // fingerprint every folder's content (names and sizes below it)
  bool FoldedContents = true;    // names in folder contents with letter case ignored
  bool StampInContents = false;  // stamps count in folder contents
};

// One kept file: 24 bytes.
struct FileRecord {
  std::uint64_t Hash;  // by LoadOptions::Hash
  std::uint32_t Size;
  std::uint32_t Stamp;   // the DOS stamp as recorded
  std::uint32_t Offset;  // of the file record; the name is read back from there
  std::uint32_t Place;   // index into Places; kNoPlace before any disc
};
static_assert(sizeof(FileRecord) == 24);

inline constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;

// A disc's root or a folder.
struct Place {
  std::uint32_t Offset;  // of the disc or folder record
  std::uint32_t Parent;  // kNoPlace for a disc's root
  std::uint32_t Disc;    // index into Discs
};

struct DiscEntry {
  std::uint32_t Number;  // 1-based, in the catalogue's order
  std::uint32_t Offset;  // of the disc record
  std::uint32_t Root;    // its Place
  // Kept files of this disc: Files[FirstFile, EndFile), in file order until sorted.
  std::uint32_t FirstFile;
  std::uint32_t EndFile;
};

// A folder's content, when asked for (LoadOptions::FolderContents).
struct Content {
  std::uint64_t Fingerprint;  // of the names and sizes below, in any order; 0 when empty
  std::uint64_t Bytes;        // sum of the file sizes below
  std::uint64_t Files;        // files below, at any depth
};

// How reading a catalogue ended.
struct LoadEnd {
  std::uint8_t Open = KVB_OK;       // the open's result (Mapping::Open)
  TKvbReason OpenReason;            // the system's reason when the open failed
  std::uint8_t Walk = KVB_NO_MORE;  // KVB_NO_MORE; KVB_BAD_RECORD at BadOffset (Cut: a
                                    // record the file ends inside); KVB_CHANGED
  std::uint32_t BadOffset = 0;
  std::uint8_t BadByte = 0;
  bool Cut = false;
  std::string Failure;  // an exception's text (out of memory), else empty
  bool Ok() const { return Open == KVB_OK && Walk == KVB_NO_MORE && Failure.empty(); }
  bool Usable() const { return Open == KVB_OK && Failure.empty(); }
};

// One catalogue, open and read into per-file records. Not copyable; records
// and names stay valid while it lives.
class FileSet {
 public:
  FileSet() = default;
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Opens `path` and reads its records. On a damaged or cut record the
  // records before it are kept (End().Walk says so); a file that changed
  // while it was read says so too. Walks on several threads at once are fine:
  // each keeps its state in its own search record.
  void Load(const std::string& path, const LoadOptions& options);

  const std::string& Path() const { return mapping_.Path(); }
  const LoadEnd& End() const { return end_; }
  const Mapping& Map() const { return mapping_; }

  std::vector<FileRecord> Files;
  std::vector<Place> Places;
  std::vector<DiscEntry> Discs;
  std::vector<Content> Contents;          // one per place, when asked for
  std::vector<std::uint64_t> PathHashes;  // one per place, with KeyHash::Path
  std::uint64_t Folders = 0;              // folder records met (whether kept or not)
  std::uint64_t FilesRead = 0;            // file records met, kept or not

  // Texts read back from the mapping (guarded), cut at a zero byte as an item holds them.
  std::string_view FileName(const FileRecord& file) const { return mapping_.NameAt(file.Offset); }
  std::string_view PlaceName(std::uint32_t place) const;  // a folder's name; "" for a disc root
  // The folders from the disc down to `place`, joined by '/', as recorded (1252).
  std::string FolderPath(std::uint32_t place) const;
  void AppendFolderPath(std::uint32_t place, std::string& out) const;
  // A file's path within its disc (catalogue/path.h), as recorded (1252).
  std::string FilePath(const FileRecord& file) const;
  // The disc's name from its DiscData (empty when there is none).
  std::string_view DiscName(std::uint32_t disc) const;
  // 1-based disc number of a place; 0 for files before any disc.
  std::uint32_t DiscNumber(std::uint32_t place) const {
    return place == kNoPlace ? 0 : Discs[Places[place].Disc].Number;
  }
  std::uint32_t DiscOf(std::uint32_t place) const {
    return place == kNoPlace ? kNoPlace : Places[place].Disc;
  }

 private:
  Mapping mapping_;
  LoadEnd end_;
};

// What went wrong reading `files`, for a person ("not a data set
// (KVB_NOT_DATASET)", "damaged record at offset ...", "ends inside a record
// at offset ...", "the data set changed while it was read"); empty when
// nothing did.
std::string LoadProblem(const FileSet& files);
// What went wrong reading names back after the load: the file changed under
// a guarded read ("the data set changed while its names were read ...");
// empty when nothing did.
std::string ReadBackProblem(const FileSet& files);

// Folder paths of places, keeping the last one asked for: files listed in
// file order ask for the same folder many times in a row.
class PathCache {
 public:
  const std::string& Folder(const FileSet& files, std::uint32_t place);

 private:
  const FileSet* catalogue_ = nullptr;
  std::uint32_t place_ = kNoPlace;
  std::string path_;
};

// ---- Fingerprints ---------------------------------------------------------------

// A 64-bit hash of `name`, with letter case folded (Upper1252) when `fold`.
std::uint64_t NameHash(std::string_view name, bool fold);
// Combines two hashes (order matters).
std::uint64_t HashCombine(std::uint64_t a, std::uint64_t b);

}  // namespace kvb::catalogue
