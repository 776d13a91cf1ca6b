// Byte-level access to an open data set through one read-write mapping of the
// whole file and a cursor; the readers of the record bodies; the items handed
// out by the record search; calendar time to DOS stamp.
//
// Every operation takes a handle made by KvbOpen and not yet given to KvbClose
// (KvbWrite also accepts null, and fails). Reads and writes never touch a byte
// outside the mapped view, whatever size the system reports for the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/kvbdef.h"
#include "store/platform.h"

namespace kvb {

// Seek origins.
inline constexpr std::uint8_t SK_BEGIN = 0;
inline constexpr std::uint8_t SK_CURRENT = 1;
inline constexpr std::uint8_t SK_FROM_END = 2;

inline constexpr std::size_t kFileNameSize = 256;

// One open data set. Made zero-filled by KvbOpen, released by KvbClose.
struct TKvbHandle {
  char FileName[kFileNameSize];     // path as opened, at most 255 characters
  platform::FileHandle FileHandle;  // open file; platform::kInvalidFile when opening failed
  platform::MapHandle MapHandle;    // the mapping; null when not mapped
  std::uint8_t* View;               // start of the view of the whole file; null when not mapped
  std::uint32_t Position;           // the cursor; may lie at or past the end
  bool Locked;                      // LockText was non-empty when opened
  std::uint32_t ViewSize;           // bytes covered by View (the file's size when mapped)
  bool ReadOnly;                    // opened with OF_READ_ONLY: the view is read-only
};

// A decoded file record (memory order differs from the file's order).
struct _int_File {
  std::uint32_t Size;
  std::int32_t Stamp;
  std::string Name;
  std::string Extra;
};

// A decoded folder record.
struct _int_Folder {
  std::string Name;
};

// Maps the whole file; the cursor is 0 afterwards. False for an empty file or
// when the system refuses; the handle is then unmapped.
bool KvbMapFile(TKvbHandle* handle);
std::uint32_t KvbTell(const TKvbHandle* handle);
// The file's current size as the system reports it (low 32 bits), asked anew on every call.
std::uint32_t KvbFileSize(const TKvbHandle* handle);
// False, cursor unchanged, when unmapped or for an origin other than the three SK_ values.
bool KvbSeek(TKvbHandle* handle, std::int32_t offset, std::uint8_t origin);
// Cuts or extends the file and maps it again. False leaves the handle unmapped, cursor 0;
// on a read-only handle false and nothing changed. A size the system refuses
// (no space, a file size limit) sets KvbLastReason.
bool KvbResize(TKvbHandle* handle, std::uint32_t size);
// Copies `count` bytes from the cursor; false (nothing copied, cursor kept) past the end.
bool KvbRead(TKvbHandle* handle, void* destination, std::uint32_t count);
// Counted text; always true. An unreadable count reads as 0, unreadable bytes as empty.
bool KvbReadString(TKvbHandle* handle, std::string& text);
// File body: Name, Size, Stamp, Extra. Always true; unreadable parts are 0 or empty.
bool KvbReadFileEntry(TKvbHandle* handle, _int_File& record);
// Disc body of kDiscBodySize bytes; on failure the destination is zeroed.
bool KvbReadDisc(TKvbHandle* handle, void* destination);
// Folder body (its name); always true.
bool KvbReadFolder(TKvbHandle* handle, std::string& name);
// Writes at the cursor, growing the file first when the write passes its end.
// False on a read-only handle.
bool KvbWrite(TKvbHandle* handle, const void* source, std::uint32_t count);

// Guards reads of the handle's view on this thread for as long as it lives.
// Another program may shrink the file under the mapping; a page the file no
// longer holds then reads as zeros instead of killing the process, and
// Tripped() turns true. Changed() also notices a size change that faulted no
// page (a cut inside the last page, or growth). Costs no system call to make;
// Changed() asks the file size once. Put one around a loop that reads the
// view, check it before using what was read, and end with KVB_CHANGED.
class KvbViewGuard {
 public:
  explicit KvbViewGuard(const TKvbHandle* handle);
  ~KvbViewGuard();
  KvbViewGuard(const KvbViewGuard&) = delete;
  KvbViewGuard& operator=(const KvbViewGuard&) = delete;

  bool Tripped() const { return guard_.Tripped; }
  bool Changed() const;

 private:
  const TKvbHandle* handle_;
  platform::ViewGuard guard_;
};

// DOS date in the high 16 bits, time in the low; 0 for a time that cannot be converted.
std::uint32_t SystemTimeToDosStamp(const platform::CalendarTime& time);

// ---- Items of the record search ---------------------------------------------

// A copy of a disc record's whole body.
struct TKvbDiscInfo {
  std::uint8_t DiscData[kDiscDataSize];
  std::uint32_t DiscSpan;
};
static_assert(sizeof(TKvbDiscInfo) == kDiscBodySize, "disc info mirrors the disc body");

// The disc's name as our writer stores it: a zero-terminated text of printable
// code page 1252 characters at the start of DiscData. Other writers' DiscData
// is unknown, so anything else (no zero within the field, a control or
// undefined byte, an empty text) gives an empty view and the disc goes by its
// number. The view points into `discData`.
std::string_view KvbDiscName(const std::uint8_t* discData);

struct TKvbFolderInfo {
  char* Name;  // zero-terminated heap text
};

struct TKvbFileInfo {
  std::uint32_t Size;
  std::int32_t Stamp;
  char* Name;   // zero-terminated heap text
  char* Extra;  // zero-terminated heap text: the record's second text
};

// One delivered record. Holds copies only: it stays valid after the mapping
// changes or the data set is closed.
struct TKvbItem {
  std::uint32_t Offset;  // the tag's offset; for RT_END_DISC the tag's offset + 1
  std::uint8_t Kind;     // the record tag
  void* Data;            // TKvbDiscInfo, TKvbFolderInfo, TKvbFileInfo, or null for end marks
};

// Builds an item. `body` is the kDiscBodySize-byte disc body, an _int_Folder,
// an _int_File, or null for an end mark, as `kind` says.
TKvbItem* KvbNewItem(std::uint32_t offset, std::uint8_t kind, const void* body);
// Releases an item built by KvbNewItem and its data; false (nothing done) for
// null or an unknown kind.
bool KvbDisposeItem(TKvbItem*& item);

// A new zero-terminated heap copy of `text`, cut at its first zero byte.
void KvbStrNew(const std::string& text, char*& dest);
// Releases a text made by KvbStrNew and sets the variable to null.
void KvbStrDispose(char*& text);

namespace detail {
// The decoded parts of a record, as views: what an item is built from.
struct ItemBody {
  const std::uint8_t* Disc = nullptr;  // kDiscBodySize bytes, or null for an all-zero body
  std::string_view Name;  // folder or file name, as read (cut at a zero byte when copied)
  std::string_view Extra;
  std::uint32_t Size = 0;
  std::int32_t Stamp = 0;
};
// The one item builder behind KvbNewItem and the record search.
TKvbItem* NewItem(std::uint32_t offset, std::uint8_t kind, const ItemBody& body);
}  // namespace detail

}  // namespace kvb
