#include "store/kvbdef.h"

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
  ErrorInfoOwner() : Block(static_cast<TKvbErrorInfo*>(std::calloc(1, kErrorInfoBlockSize))) {
    if (Block == nullptr) throw std::bad_alloc();
  }
  ~ErrorInfoOwner() {
    std::free(Block);
    KvbErrorInfo = nullptr;
  }
  ErrorInfoOwner(const ErrorInfoOwner&) = delete;
  ErrorInfoOwner& operator=(const ErrorInfoOwner&) = delete;

  TKvbErrorInfo* Block;
};

thread_local ErrorInfoOwner t_errorInfoOwner;

}  // namespace

thread_local TKvbErrorInfo* KvbErrorInfo = t_errorInfoOwner.Block;

namespace {
// The main thread's block is taken when the program starts, as before threads
// existed, so that no run's heap count sees it being taken.
const bool g_mainThreadBlockTaken = KvbErrorInfo != nullptr;
}  // namespace

std::uint8_t KvbSetLastError(std::uint8_t code) {
  t_lastResult = code;
  return code;
}

std::uint8_t KvbGetLastError() { return t_lastResult; }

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
      return "cannot open the file for reading and writing";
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
    default:
      return "unknown result";
  }
}

}  // namespace kvb
