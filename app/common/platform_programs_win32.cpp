// The programs' own services on Windows.
#include <windows.h>

#include <io.h>
#include <malloc.h>

#include "app/common/platform_programs.h"

namespace kvb::platform {

// The C runtime's own heap holds every block of malloc and new; its walk
// counts the blocks in use exactly. The handle record (the local heap) and the
// window's controls (the system's heaps) are not in it.
std::int64_t HeapAllocatedBytes() {
  std::int64_t bytes = 0;
  _HEAPINFO entry{};
  entry._pentry = nullptr;
  while (::_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) bytes += static_cast<std::int64_t>(entry._size);
  }
  return bytes;
}

bool HeapCountIsExact() { return true; }

// No counting front here: the heap walk gives the bytes in use only.
HeapCounts HeapCountsNow() { return {0, HeapAllocatedBytes(), 0}; }
void ResetHeapPeak() {}

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::_fileno(stream);
  if (fd < 0 || ::_isatty(fd) == 0) return false;
  // _isatty is true for every character device, NUL included; a console answers this.
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

// A closed pipe fails the write there; no signal ends the program.
void KeepRunningWhenOutputCloses() {}

}  // namespace kvb::platform
