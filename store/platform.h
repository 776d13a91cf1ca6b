// The few operating-system services the store needs, in the project's own
// names: its seam to the system, small so that a test can swap it. Folder
// listings, walks and the locale (for the cataloguer and the size text) are
// in store/platform_folders.h, changing a catalogue in platform_change.h;
// what only the programs need (heap count, terminal) is in
// app/common/platform_programs.h. Only the platform back ends include system
// headers; the rest of the program calls these functions alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvb::platform {

// An open data set file. kInvalidFile when opening failed.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// A mapping of a whole file; null when there is none.
using MapHandle = void*;

// CreateNew and OpenExisting open for reading and writing; ReadExisting opens
// for reading only.
enum class OpenMode { CreateNew, OpenExisting, ReadExisting };

// Why a file operation failed, in the words a person is told.
enum class Failure : std::uint8_t {
  None,
  NoSuchFile,
  PermissionDenied,
  IsFolder,
  NotFolder,
  NotRegularFile,
  InUse,         // another program holds it for writing
  ReadOnlyFile,  // a read-write open of a read-only file or medium
  EmptyFile,
  TooLarge,  // 4 GiB or more: offsets are 32-bit
  Exists,
  NoSpace,
  FileSizeLimit,
  Other,  // see SystemCode
};
struct FailureReason {
  Failure Kind = Failure::None;
  int SystemCode = 0;  // errno or GetLastError of the failed call; 0 when none
};
// The reason for the last failure of this thread among OpenDataFile,
// MapWholeFile, SetFileEnd and ReserveFileSpace. Successful calls leave it.
FailureReason LastFailure();
// A slot per thread for the store's last reason. The platform layer keeps it
// because a C++ thread_local takes heap blocks on first use with some
// runtimes (mingw's), which the window's heap count would then see.
FailureReason ThreadReason();
void SetThreadReason(const FailureReason& reason);
// The system's own text for an errno or GetLastError code, in lower case
// ("file name too long").
std::string SystemErrorText(int code);

// For reading and writing (CreateNew, OpenExisting): a regular file that
// others may read but no second opener for writing gets in; a file whose mode
// grants no write permission at all is refused, whoever runs the program.
// ReadExisting: for reading only, without the writer's lock, so any number of
// readers share the file beside one writer. Sets LastFailure on failure.
FileHandle OpenDataFile(const char* path, OpenMode mode);

// How the platform layer reads the paths it is given on Windows, and spells
// the ones it gives back: in the ANSI code page (the default), as the console
// programs get their arguments, or in UTF-8, which spells every name: a
// program that takes its paths as wide characters (the explorer) sets Utf8
// once at its start. It holds for OpenDataFile, RemoveFile, the calls that
// change a catalogue (store/platform_change.h) and WalkPathOf. Linux paths
// are bytes either way.
enum class PathEncoding { Ansi, Utf8 };
void SetDataFilePathEncoding(PathEncoding encoding);
#ifdef _WIN32
// A path as the program spells it, for the wide calls.
std::wstring WidePath(const std::string& path);
#endif

void CloseFile(FileHandle file);

// Writes `count` bytes at offset 0 and leaves the file position at 0.
bool WriteHeader(FileHandle file, const void* bytes, std::uint32_t count);

// The low 32 bits of the file's current size (0 when it cannot be asked).
std::uint32_t FileSizeLow(FileHandle file);
// Cuts or extends the file to `size` bytes (new bytes read as zero).
bool SetFileEnd(FileHandle file, std::uint32_t size);
// Makes the system set aside the disc space of the first `size` bytes, so that
// writing them through a mapping cannot run out of space half way.
bool ReserveFileSpace(FileHandle file, std::uint32_t size);

// Maps the whole file shared: read-write (changes reach the file) or, for a
// file opened with ReadExisting, read-only. Fails for an empty file and for a
// file of 4 GiB or more (offsets are 32-bit). On success `view` covers exactly
// `length` bytes.
bool MapWholeFile(FileHandle file, bool writable, MapHandle& map, std::uint8_t*& view,
                  std::uint32_t& length);
void UnmapFile(MapHandle map, std::uint8_t* view, std::uint32_t length);
// Tells the system that bytes [from, from + length) of the view are about to
// be read, so it can map their pages in one go instead of one fault at a time.
// A hint only.
void WillReadViewPart(const std::uint8_t* view, std::uint32_t from, std::uint32_t length);

// Asks the system to back [block, block + size) with large pages where it
// can (block aligned to 2 MiB). A hint only.
void PreferLargePages(void* block, std::size_t size);

// A guard over a mapped view, for the thread that makes it. A file may shrink
// under its mapping (another program truncates it), or its medium may fail;
// reading such a page would kill the process. While a guard covering the page
// is active on the thread, the page reads as zeros instead and the guard (and
// every outer guard on the thread covering it) is marked Tripped. A fault
// outside every active guard of the thread takes the system's default course.
// Guards nest as scopes do: Enter and Leave in reverse order on one thread.
// Entering and leaving cost no system call; the fault handler is installed
// once per process, by the first OpenDataFile (on Windows before main). On
// POSIX that first open also
// makes a file size limit (RLIMIT_FSIZE) an error of the call that meets it
// (SIGXFSZ ignored unless the program set its own handler), so that a writer
// reports it instead of being killed.
struct ViewGuard {
  const std::uint8_t* Begin = nullptr;
  std::uint32_t Length = 0;
  ViewGuard* Outer = nullptr;
  volatile bool Tripped = false;
  bool ReadOnly = false;  // the view is mapped for reading only; so are the zeros put over it
};
void EnterViewGuard(ViewGuard& guard, const std::uint8_t* view, std::uint32_t length);
void LeaveViewGuard(ViewGuard& guard);

// A zero-filled block outside the general heap, for the handle record.
void* AllocZeroed(std::size_t size);
bool FreeZeroed(void* block);

// Whether `size` bytes at `address` can be read. This is the null test on
// every system: no probe that is safe on a live process exists.
bool IsReadable(const void* address, std::size_t size);

// A calendar time, field for field as the system clock reports it.
struct CalendarTime {
  std::uint16_t Year;
  std::uint16_t Month;      // 1..12
  std::uint16_t DayOfWeek;  // 0 = Sunday
  std::uint16_t Day;        // 1..31
  std::uint16_t Hour;
  std::uint16_t Minute;
  std::uint16_t Second;
  std::uint16_t Milliseconds;
};

CalendarTime UtcNow();
CalendarTime LocalNow();

// MS-DOS date and time words of a calendar time. False for an invalid date
// or time, or one outside 1980-01-01 .. 2107-12-31.
bool CalendarToDos(const CalendarTime& time, std::uint16_t& dosDate, std::uint16_t& dosTime);

// Milliseconds since some fixed point, unsigned 32-bit, wrapping to 0.
std::uint32_t TickCount();

// The extension rule of the statistics reads names as the system's ANSI code
// page splits them into characters.
#ifdef _WIN32
// Whether `c` is the first byte of a two-byte character in the system's ANSI
// code page; the byte after it is never a character of its own.
bool IsLeadByte(char c);
inline constexpr bool kLeadBytesPossible = true;
#else
// Linux has no double-byte ANSI code page: every byte is a character.
inline constexpr bool IsLeadByte(char /*c*/) { return false; }
inline constexpr bool kLeadBytesPossible = false;
#endif

}  // namespace kvb::platform
