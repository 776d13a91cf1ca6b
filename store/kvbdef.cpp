/*
 * Keeps the last result code and the error-detail block of each thread, and turns codes, reasons
 * and damaged-record details into text for people. A failing call stores its code with
 * KvbSetLastError, and the record walk adds the offset and value of a bad tag through
 * KvbErrorInfo. KvbResultMessage then joins these pieces into one line. As the state belongs to a
 * thread, it has to be read on the thread that failed, before another call replaces it.
 */
#include "store/kvbdef.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace kvb {

namespace {

// Each thread has its own, so that walks on several threads do not see each
// other's results.
thread_local std::uint8_t t_lastResult = KVB_OK;

// Takes a thread's error-detail block on its first use and gives it back when
// the thread ends.
struct ErrorInfoOwner {
  // calloc makes the detail read as zeros until a bad tag is met. The block has
  // kErrorInfoBlockSize bytes, which must cover at least a TKvbErrorInfo.
  ErrorInfoOwner() : Block(static_cast<TKvbErrorInfo*>(std::calloc(1, kErrorInfoBlockSize))) {
    if (Block == nullptr) throw std::bad_alloc();
  }
  ~ErrorInfoOwner() {
    std::free(Block);
    // Code that still runs while the thread ends then finds null, which WalkStep tests for before
    // it writes the detail.
    KvbErrorInfo = nullptr;
  }
  // A copy would free the same block twice.
  ErrorInfoOwner(const ErrorInfoOwner&) = delete;
  ErrorInfoOwner& operator=(const ErrorInfoOwner&) = delete;

  TKvbErrorInfo* Block;
};

thread_local ErrorInfoOwner t_errorInfoOwner;

}  // namespace

// Only borrows the block; the owner frees it. The owner has to be defined above, because
// thread-local variables of one source file are initialized in the order of their definitions.
thread_local TKvbErrorInfo* KvbErrorInfo = t_errorInfoOwner.Block;

namespace {
// The main thread's block is taken when the program starts, as before threads
// existed, so that no run's heap count sees it being taken.
[[maybe_unused]] const bool g_mainThreadBlockTaken = KvbErrorInfo != nullptr;
}  // namespace

// Hands the code back so that a caller can store and return it in one expression. The reason is
// kept apart and is not touched.
std::uint8_t KvbSetLastError(std::uint8_t code) {
  t_lastResult = code;
  return code;
}

std::uint8_t KvbGetLastError() { return t_lastResult; }

// Gives constant strings that the caller must not free, and never null: an unlisted code gives
// KVB_UNKNOWN.
const char* KvbResultName(std::uint8_t code) {
  switch (code) {
    case KVB_OK:
      return "KVB_OK";
    case KVB_BAD_HANDLE:
      return "KVB_BAD_HANDLE";
    case KVB_NOT_OPEN:
      return "KVB_NOT_OPEN";
    case KVB_MAP_FAILED:
      return "KVB_MAP_FAILED";
    case KVB_NOT_DATASET:
      return "KVB_NOT_DATASET";
    case KVB_BAD_VERSION:
      return "KVB_BAD_VERSION";
    case KVB_CREATE_FAILED:
      return "KVB_CREATE_FAILED";
    case KVB_NO_MORE:
      return "KVB_NO_MORE";
    case KVB_BAD_RECORD:
      return "KVB_BAD_RECORD";
    case KVB_LOCKED:
      return "KVB_LOCKED";
    case KVB_UNSUPPORTED:
      return "KVB_UNSUPPORTED";
    case KVB_CHANGED:
      return "KVB_CHANGED";
    case KVB_READ_ONLY:
      return "KVB_READ_ONLY";
    default:
      return "KVB_UNKNOWN";
  }
}

const char* KvbResultText(std::uint8_t code) {
  switch (code) {
    case KVB_OK:
      return "success";
    case KVB_BAD_HANDLE:
      return "no usable handle";
    case KVB_NOT_OPEN:
      return "cannot open the file";
    case KVB_MAP_FAILED:
      return "cannot map the file (empty or too large)";
    case KVB_NOT_DATASET:
      return "not a data set";
    case KVB_BAD_VERSION:
      return "unsupported data set version";
    case KVB_CREATE_FAILED:
      return "cannot create the file";
    case KVB_NO_MORE:
      return "no more records";
    case KVB_BAD_RECORD:
      return "damaged record";
    case KVB_LOCKED:
      return "data set is locked";
    case KVB_UNSUPPORTED:
      return "unsupported header field";
    case KVB_CHANGED:
      return "the data set changed while it was read";
    case KVB_READ_ONLY:
      return "opened for reading only";
    default:
      return "unknown result";
  }
}

TKvbReason KvbLastReason() { return platform::ThreadReason(); }

void KvbSetLastReason(const TKvbReason& reason) { platform::SetThreadReason(reason); }

// An empty text means that no reason is known, and KvbResultMessage relies on that. The switch has
// no default, so a compiler can warn about a kind not listed; such a kind would get the system's
// text.
std::string KvbReasonText(const TKvbReason& reason) {
  using platform::Failure;
  switch (reason.Kind) {
    case Failure::None:
      return {};
    case Failure::NoSuchFile:
      return "no such file";
    case Failure::PermissionDenied:
      return "permission denied";
    case Failure::IsFolder:
      return "is a folder, not a data set";
    case Failure::NotFolder:
      return "not a folder";
    case Failure::NotRegularFile:
      return "not a regular file";
    case Failure::InUse:
      return "in use by another program";
    case Failure::ReadOnlyFile:
      return "read-only file";
    case Failure::EmptyFile:
      return "empty file";
    case Failure::TooLarge:
      return "larger than 4 GiB";
    case Failure::Exists:
      return "the file exists already";
    case Failure::NoSpace:
      return "no space left on device";
    case Failure::FileSizeLimit:
      return "file size limit exceeded";
    case Failure::Other:
      break;
  }
  const std::string text = platform::SystemErrorText(reason.SystemCode);
  // If the system has no text for code 5, for example, this gives "system error 5".
  return text.empty() ? "system error " + std::to_string(reason.SystemCode) : text;
}

std::string KvbDamagedRecordText(std::uint32_t offset, std::uint8_t byte) {
  // The longest text is 47 characters, with a ten-digit offset, plus the closing zero, so nothing
  // is cut off.
  char text[96];
  std::snprintf(text, sizeof text, "damaged record at offset %lu (byte 0x%02X)",
                static_cast<unsigned long>(offset), unsigned{byte});
  return text;
}

// Tries the wording special to a code first and falls back to the general text. `bad` may be null,
// and a damaged record is then reported without its offset.
std::string KvbResultMessage(std::uint8_t code, const TKvbReason& reason,
                             const TKvbErrorInfo* bad) {
  const std::string why = KvbReasonText(reason);
  switch (code) {
    case KVB_NOT_OPEN:
    case KVB_MAP_FAILED:
      // The reason replaces the general text here: an empty file gives "cannot open: empty file"
      // instead of naming both possible causes of a failed mapping.
      if (!why.empty()) return "cannot open: " + why;
      break;
    case KVB_CREATE_FAILED:
      if (!why.empty()) return "cannot create: " + why;
      break;
    case KVB_BAD_RECORD:
      if (bad != nullptr) return KvbDamagedRecordText(bad->TagOffset, bad->TagValue);
      break;
    default:
      break;
  }
  // KVB_LOCKED with no reason gives "data set is locked"; with InUse it gives "data set is locked:
  // in use by another program".
  if (why.empty()) return KvbResultText(code);
  return std::string(KvbResultText(code)) + ": " + why;
}

}  // namespace kvb
