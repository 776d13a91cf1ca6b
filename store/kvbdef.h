// Shared definitions of the data set store: result codes, the process-wide
// last result, the flag test, the error detail of the record search, and the
// on-disk layout of a data set (header and record stream), documented once here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/platform.h"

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
// A walk met a view that no longer matched its file: the file shrank or grew
// (another program truncated or rewrote it) or its medium failed. The walk
// ended there; what it counted covers the records before.
inline constexpr std::uint8_t KVB_CHANGED = 14;
// The handle was opened with OF_READ_ONLY: nothing was written. Also KvbOpen's
// answer to OF_READ_ONLY combined with OF_CREATE or OF_UNLOCK.
inline constexpr std::uint8_t KVB_READ_ONLY = 15;

// The constant's name of a result code ("KVB_NOT_DATASET"), or "KVB_UNKNOWN".
const char* KvbResultName(std::uint8_t code);
// A short plain-words reason for a result code ("not a data set").
const char* KvbResultText(std::uint8_t code);

// ---- The system's reason ------------------------------------------------------
// Why the last KvbOpen of this thread failed (Kind None when it succeeded or
// the file itself was at fault, as for KVB_NOT_DATASET), or why the last failed
// growth of a file by KvbResize or KvbWrite failed. Per thread, so that
// readers on several threads each keep their own.
using TKvbReason = platform::FailureReason;
TKvbReason KvbLastReason();
void KvbSetLastReason(const TKvbReason& reason);
// The reason in plain words ("permission denied", "no such file"); "" for none.
std::string KvbReasonText(const TKvbReason& reason);

struct TKvbErrorInfo;
// The one text the programs show for a result: "cannot open: permission
// denied", "cannot open: empty file", "not a data set", "damaged record at
// offset 4997 (byte 0x00)" (with `bad`), "the data set changed while it was
// read". Without a reason it is KvbResultText's.
std::string KvbResultMessage(std::uint8_t code, const TKvbReason& reason = {},
                             const TKvbErrorInfo* bad = nullptr);
// "damaged record at offset 4997 (byte 0x00)": the one way every program names
// a damaged record.
std::string KvbDamagedRecordText(std::uint32_t offset, std::uint8_t byte);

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
//                 what other writers keep there is unknown. Right after the
//                 name's zero our writer may keep the disc's facts
//                 (KvbReadDiscFacts), N = the name's length:
//                   N+1   4  "KVF1"      the facts follow
//                   N+5   4  Catalogued  DOS date-time stamp, local time; 0 unknown
//                   N+9   8  Capacity    bytes of the file system; 0 unknown
//                   N+17  8  Free        bytes free on it then; 0 unknown
//                   N+25  1  L           then L bytes: the volume label (1252)
//                   ..    1  F           bit 7: the folder's start was cut off;
//                                        bits 0-6 the length, then that many
//                                        bytes: the folder catalogued (1252)
//                   ..    1  Check       the low byte of the sum of the bytes
//                                        from "KVF1" up to before it
//                 and zeros to the end. DiscData of zeros records nothing; a
//                 disc without the mark or with a wrong check has no facts.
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
inline constexpr char kDiscFactsMark[4] = {'K', 'V', 'F', '1'};
// The mark, stamp, capacity, free space, the two lengths and the check.
inline constexpr std::uint32_t kDiscFactsFixedSize = 4 + 4 + 8 + 8 + 1 + 1 + 1;

// ---- Flag test ---------------------------------------------------------------
// True when any of `bits` is set in `word`.
inline bool HasFlag(std::uint32_t word, std::uint32_t bits) { return (word & bits) != 0; }

// ---- Last result -----------------------------------------------------------
// One byte for each thread, as the process-wide byte is for a single-threaded
// program; KVB_OK at start. Set by KvbCheckHandle on failure and by the record
// search only.
std::uint8_t KvbSetLastError(std::uint8_t code);
std::uint8_t KvbGetLastError();

// ---- Error detail of the last KVB_BAD_RECORD ----------------------------------
struct TKvbErrorInfo {
  std::uint32_t TagOffset;  // file offset of the byte that is no record tag
  std::uint8_t TagValue;    // its value
};
// Points into a 1024-byte block of the calling thread: the main thread's is
// taken at program start and given back at exit, another thread's on its
// first use and given back when it ends.
extern thread_local TKvbErrorInfo* KvbErrorInfo;
inline constexpr std::size_t kErrorInfoBlockSize = 1024;

}  // namespace kvb
