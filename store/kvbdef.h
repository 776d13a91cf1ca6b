// Shared definitions of the data set store: result codes, the process-wide
// last result, the flag test, the error detail of the record search, and the
// on-disk layout of a data set (header and record stream), documented once here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvb {

// ---- Result codes --------------------------------------------------------
// 7, 8 and 12 are unassigned; the numbering keeps the gaps.
inline constexpr std::uint8_t KVB_OK = 0;
inline constexpr std::uint8_t KVB_BAD_HANDLE = 1;
inline constexpr std::uint8_t KVB_NOT_OPEN = 2;
inline constexpr std::uint8_t KVB_MAP_FAILED = 3;
inline constexpr std::uint8_t KVB_NOT_DATASET = 4;
inline constexpr std::uint8_t KVB_BAD_VERSION = 5;
inline constexpr std::uint8_t KVB_CREATE_FAILED = 6;
inline constexpr std::uint8_t KVB_NO_MORE = 9;
inline constexpr std::uint8_t KVB_BAD_RECORD = 10;
inline constexpr std::uint8_t KVB_LOCKED = 11;
inline constexpr std::uint8_t KVB_UNSUPPORTED = 13;

// The constant's name of a result code ("KVB_NOT_DATASET"), or "KVB_UNKNOWN".
const char* KvbResultName(std::uint8_t code);
// A short plain-words reason for a result code ("not a data set").
const char* KvbResultText(std::uint8_t code);

// ---- Record tags ---------------------------------------------------------
inline constexpr std::uint8_t RT_DISC = 2;
inline constexpr std::uint8_t RT_FOLDER = 3;
inline constexpr std::uint8_t RT_FILE = 4;
inline constexpr std::uint8_t RT_END_FOLDER = 5;
inline constexpr std::uint8_t RT_END_DISC = 6;

// ---- File layout -----------------------------------------------------------
// All integers little-endian; offsets and sizes are unsigned 32-bit.
//
// Header, 256 bytes at offset 0:
//   0   4   Magic     "KVB!" (no terminator)
//   4   4   Version   0x00050000, the only accepted value
//   8   4   Reserved  not interpreted; 0 when created
//   12  4   Created   DOS date-time stamp; UTC at creation
//   16  4   Modified  DOS date-time stamp of the last header change
//   20  64  Text64    fixed text, at most 63 characters, zero-terminated
//   84  128 Text128   fixed text, at most 127 characters
//   212 44  LockText  fixed text, at most 43 characters; non-empty = locked
// Record stream from 256 to the end of the file: one tag byte, then a body:
//   RT_DISC       164 bytes: DiscData[160], DiscSpan u32 (tag to end mark, 0 = unknown)
//                 DiscData: our writer keeps the disc's name at its start, a
//                 zero-terminated code page 1252 text (KvbDiscName reads it);
//                 what other writers keep there is unknown
//   RT_FOLDER     counted text Name (u16 length + bytes, no terminator)
//   RT_FILE       counted text Name, Size u32, Stamp i32, counted text Extra
//   RT_END_FOLDER no body
//   RT_END_DISC   no body
inline constexpr std::uint32_t kHeaderSize = 256;
inline constexpr std::uint32_t kMagicOffset = 0;
inline constexpr std::uint32_t kVersionOffset = 4;
inline constexpr std::uint32_t kReservedOffset = 8;
inline constexpr std::uint32_t kCreatedOffset = 12;
inline constexpr std::uint32_t kModifiedOffset = 16;
inline constexpr std::uint32_t kText64Offset = 20;
inline constexpr std::uint32_t kText64Size = 64;
inline constexpr std::uint32_t kText128Offset = 84;
inline constexpr std::uint32_t kText128Size = 128;
inline constexpr std::uint32_t kLockTextOffset = 212;
inline constexpr std::uint32_t kLockTextSize = 44;
inline constexpr std::uint32_t kVersion = 0x00050000;
inline constexpr char kMagic[4] = {'K', 'V', 'B', '!'};
// The earlier format, recognised only to be refused: these 16 bytes and a zero.
inline constexpr char kEarlierFormat[] = "Morvale Data Set";

inline constexpr std::uint32_t kDiscBodySize = 164;
inline constexpr std::uint32_t kDiscDataSize = 160;
inline constexpr std::uint32_t kDiscSpanOffset = 160;  // within the disc body
inline constexpr std::uint32_t kDiscRecordSize = 1 + kDiscBodySize;

// ---- Flag test ---------------------------------------------------------------
// True when any of `bits` is set in `word`.
inline bool HasFlag(std::uint32_t word, std::uint32_t bits) { return (word & bits) != 0; }

// ---- Last result -----------------------------------------------------------
// One process-wide byte; KVB_OK at start. Set by KvbCheckHandle on failure and
// by the record search only.
std::uint8_t KvbSetLastError(std::uint8_t code);
std::uint8_t KvbGetLastError();

// ---- Error detail of the last KVB_BAD_RECORD ----------------------------------
struct TKvbErrorInfo {
  std::uint32_t TagOffset;  // file offset of the byte that is no record tag
  std::uint8_t TagValue;    // its value
};
// Points into a 1024-byte block taken at program start and given back at exit.
extern TKvbErrorInfo* KvbErrorInfo;
inline constexpr std::size_t kErrorInfoBlockSize = 1024;

}  // namespace kvb
