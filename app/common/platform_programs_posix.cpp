// The programs' own services on Linux (the heap count is in heap_posix.cpp).
#include <unistd.h>

#include <csignal>

#include "app/common/platform_programs.h"

namespace kvb::platform {

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

void KeepRunningWhenOutputCloses() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kvb::platform
