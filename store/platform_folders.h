// Operating-system services above the store's own (store/platform.h): the
// program's path, folder listings and walks for cataloguing, the locale's
// decimal separator (the size text's). Implemented by the same
// store/platform_*.cpp back ends; what only the programs need is in
// app/common/platform_programs.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/platform.h"

namespace kvb::platform {

// Full path of the running executable ("" when unknown).
std::string ExecutablePath();

// Whether `folder` can be listed: Failure::None, or why not (NoSuchFile,
// PermissionDenied, NotFolder).
FailureReason ProbeFolder(const std::string& folder);
// Removes a file (its path read as OpenDataFile reads it); false when it
// could not be removed.
bool RemoveFile(const char* path);

#ifdef _WIN32
// The character that separates folders in a path.
inline constexpr char kPathSeparator = '\\';
// The characters after which a path's file name starts (a drive's "C:" too).
inline constexpr const char* kFolderEnds = "\\:";
// The system's folder search yields names in an order of its own, which the
// programs keep.
inline constexpr bool kListingOrderIsArbitrary = false;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kFolderEnds = "/";
// readdir yields names in no useful order; the programs sort them.
inline constexpr bool kListingOrderIsArbitrary = true;
#endif

// One entry of a folder listing.
struct DirEntry {
  std::string Name;
  bool IsDirectory;  // true also for a link that leads to a directory
};
// The entries of `folder` whose names match `mask` ("*" and "?" wildcards,
// letter case ignored), in the order the system yields them; "." and ".." are
// left out. Empty for a folder that cannot be read. On Windows the system's
// own search does the matching, short (8.3) names included.
std::vector<DirEntry> ListDirectory(const std::string& folder, const std::string& mask);

// ---- Cataloguing a folder ----------------------------------------------------
// Paths given to these calls and names they yield are in UTF-8, as a catalogue
// walk keeps them (Linux names are taken as UTF-8; Windows ones are converted
// from the wide calls). WalkPathOf turns a path as the program spells it
// (see SetDataFilePathEncoding) into one.
std::string WalkPathOf(const std::string& path);
// A command-line argument that is a text, not a path, in UTF-8: Windows
// hands arguments over in its ANSI code page, Linux as they were typed.
// Read by the path setting as WalkPathOf reads a path: the console programs
// keep the ANSI one; a program in the UTF-8 one takes the wide command line.
inline std::string ArgumentText(const std::string& argument) { return WalkPathOf(argument); }

#ifdef _WIN32
// SHA-256 by the system's own provider (CNG), for the Windows builds'
// fingerprints; the Linux builds take libcrypto's.
class SystemSha256 {
 public:
  SystemSha256();  // throws std::runtime_error when the system has none
  ~SystemSha256();
  SystemSha256(const SystemSha256&) = delete;
  SystemSha256& operator=(const SystemSha256&) = delete;
  void Update(const void* data, std::size_t size);
  void Finish(std::uint8_t digest[32]);

 private:
  void* algorithm_ = nullptr;
  void* hash_ = nullptr;
};

// Text between UTF-8 and the UTF-16 of the wide calls; a character UTF-8
// cannot hold (a lone surrogate) becomes U+FFFD.
std::wstring WideOfUtf8(const std::string& utf8);
std::string Utf8OfWide(const std::wstring& wide);
#endif

// What a folder's entry is, as a catalogue sees it. A link is a symbolic link
// on Linux, a symbolic link or junction on Windows.
enum class ItemKind { Unknown, File, Folder, Link, Special };

struct FolderItem {
  std::string Name;
  ItemKind Kind = ItemKind::Unknown;
  // Whether Size, Modified and the identity below are filled in (a Linux
  // listing gives the kind only; Describe fills in the rest).
  bool Described = false;
  std::uint64_t Size = 0;
  std::int64_t Modified = 0;  // seconds since 1970, UTC
  // Who a folder is (device and file number), to stop loops of links.
  std::uint64_t Device = 0, Id = 0;
};

// The entries of one folder, in the order the system yields them; "." and
// ".." are left out.
class FolderListing {
 public:
  FolderListing() = default;
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // False, with the system's reason in `error`, when it cannot be listed.
  bool Open(const std::string& folder, std::string& error);
  // The next entry; false at the end. `error` is set when the listing ended
  // before its end.
  bool Next(FolderItem& item, std::string& error);
  // Describes the entry `item.Name` of this folder (through a link, with
  // `follow`); false, with the reason in `error`, when it cannot be read.
  bool Describe(FolderItem& item, bool follow, std::string& error);

 private:
  void* handle_ = nullptr;
  std::string folder_;
  FolderItem first_;  // Windows: the entry the search opened with
  bool hasFirst_ = false;
};

// Describes the entry at `path`, through a link; false with the reason in `error`.
bool DescribePath(const std::string& path, FolderItem& item, std::string& error);

// A file read front to back in large reads (for its fingerprint), told to
// the system as sequential. Paths in UTF-8, as the walk's.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader() { Close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // False, with the system's reason in `error`, when it cannot be opened.
  bool Open(const std::string& path, std::string& error);
  // Reads up to `size` bytes: how many (0 at the end), or -1 with the
  // system's reason in `error`.
  std::int64_t Read(void* buffer, std::size_t size, std::string& error);
  void Close();

 private:
  std::intptr_t handle_ = -1;
};

// The decimal separator of the user's regional settings, as the system gives
// it (it may be longer than one character). On Linux it is the current C
// locale's, so setlocale(LC_ALL, "") must have run for the user's to count.
std::string LocaleDecimalSeparator();

}  // namespace kvb::platform
