// The few operating-system services the store needs, in the project's own
// names: its seam to the system, small so that a test can swap it. What only
// the programs need (heap count, folder listing, terminal, locale) is in
// store/platform_programs.h. Only store/platform_*.cpp include system headers;
// the rest of the program calls these functions alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvb::platform {

// An open data set file. kInvalidFile when opening failed.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// A mapping of a whole file; null when there is none.
using MapHandle = void*;

enum class OpenMode { CreateNew, OpenExisting };

// Opens a regular file for reading and writing so that others may read it but
// no second opener for writing gets in. A file whose mode grants no write
// permission at all is refused, whoever runs the program.
FileHandle OpenDataFile(const char* path, OpenMode mode);
void CloseFile(FileHandle file);

// Writes `count` bytes at offset 0 and leaves the file position at 0.
bool WriteHeader(FileHandle file, const void* bytes, std::uint32_t count);

// The low 32 bits of the file's current size (0 when it cannot be asked).
std::uint32_t FileSizeLow(FileHandle file);
// Cuts or extends the file to `size` bytes (new bytes read as zero).
bool SetFileEnd(FileHandle file, std::uint32_t size);

// Maps the whole file read-write and shared: changes reach the file. Fails for
// an empty file and for a file of 4 GiB or more (offsets are 32-bit).
// On success `view` covers exactly `length` bytes.
bool MapWholeFile(FileHandle file, MapHandle& map, std::uint8_t*& view, std::uint32_t& length);
void UnmapFile(MapHandle map, std::uint8_t* view, std::uint32_t length);
// Tells the system that the whole view is about to be read front to back, so
// it can map its pages in one go instead of one fault at a time. A hint only.
void WillReadWholeView(const std::uint8_t* view, std::uint32_t length);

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
