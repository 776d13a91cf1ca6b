// POSIX implementation of the platform layer (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>

#include "store/platform_programs.h"
#include "text/AsciiCase.h"

namespace kvb::platform {

namespace {

int ToFd(FileHandle file) { return static_cast<int>(file); }

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Header of a block from AllocZeroed: its mapped length, kept in front.
constexpr std::size_t kBlockPrefix = 16;

}  // namespace

FileHandle OpenDataFile(const char* path, OpenMode mode) {
  if (path == nullptr) return kInvalidFile;
  // O_NONBLOCK so that a FIFO or device can never hold us up; cleared below.
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == OpenMode::CreateNew) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) return kInvalidFile;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Root may open a read-only file for writing; a data set without any write
  // permission bit is read-only all the same.
  ok = ok && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // One writer at a time: a second opener for writing is refused.
  ok = ok && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ok = ok && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  if (!ok) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::close(ToFd(file));
}

bool WriteHeader(FileHandle file, const void* bytes, std::uint32_t count) {
  const ssize_t written = ::pwrite(ToFd(file), bytes, count, 0);
  ::lseek(ToFd(file), 0, SEEK_SET);
  return written == static_cast<ssize_t>(count);
}

std::uint32_t FileSizeLow(FileHandle file) {
  struct stat st {};
  if (::fstat(ToFd(file), &st) != 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size));
}

bool SetFileEnd(FileHandle file, std::uint32_t size) {
  return ::ftruncate(ToFd(file), static_cast<off_t>(size)) == 0;
}

bool MapWholeFile(FileHandle file, MapHandle& map, std::uint8_t*& view, std::uint32_t& length) {
  map = nullptr;
  view = nullptr;
  length = 0;
  struct stat st {};
  if (::fstat(ToFd(file), &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size >= kFourGiB) return false;
  void* address = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                         MAP_SHARED, ToFd(file), 0);
  if (address == MAP_FAILED) return false;
  // POSIX has no mapping object apart from the view; the view stands for it.
  map = address;
  view = static_cast<std::uint8_t*>(address);
  length = static_cast<std::uint32_t>(size);
  return true;
}

void WillReadWholeView(const std::uint8_t* view, std::uint32_t length) {
#ifdef MADV_POPULATE_READ
  // Older kernels refuse it; the walk then faults the pages in as it goes.
  ::madvise(const_cast<std::uint8_t*>(view), length, MADV_POPULATE_READ);
#else
  (void)view;
  (void)length;
#endif
}

void UnmapFile(MapHandle /*map*/, std::uint8_t* view, std::uint32_t length) {
  if (view != nullptr) ::munmap(view, length);
}

void* AllocZeroed(std::size_t size) {
  // Outside the general heap, like the original's local heap, so the heap
  // count of the window does not see it.
  const std::size_t total = size + kBlockPrefix;
  void* block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  std::memcpy(block, &total, sizeof total);
  return static_cast<std::uint8_t*>(block) + kBlockPrefix;
}

bool FreeZeroed(void* block) {
  if (block == nullptr) return false;
  auto* start = static_cast<std::uint8_t*>(block) - kBlockPrefix;
  std::size_t total = 0;
  std::memcpy(&total, start, sizeof total);
  return ::munmap(start, total) == 0;
}

bool IsReadable(const void* address, std::size_t /*size*/) { return address != nullptr; }

namespace {

CalendarTime FromTm(const struct tm& t, long nanoseconds) {
  CalendarTime c{};
  c.Year = static_cast<std::uint16_t>(t.tm_year + 1900);
  c.Month = static_cast<std::uint16_t>(t.tm_mon + 1);
  c.DayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
  c.Day = static_cast<std::uint16_t>(t.tm_mday);
  c.Hour = static_cast<std::uint16_t>(t.tm_hour);
  c.Minute = static_cast<std::uint16_t>(t.tm_min);
  // A leap second is shown as :59, as the system clock of the original does.
  c.Second = static_cast<std::uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
  c.Milliseconds = static_cast<std::uint16_t>(nanoseconds / 1000000);
  return c;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

CalendarTime UtcNow() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t {};
  ::gmtime_r(&ts.tv_sec, &t);
  return FromTm(t, ts.tv_nsec);
}

CalendarTime LocalNow() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t {};
  ::localtime_r(&ts.tv_sec, &t);
  return FromTm(t, ts.tv_nsec);
}

bool CalendarToDos(const CalendarTime& time, std::uint16_t& dosDate, std::uint16_t& dosTime) {
  if (time.Year < 1980 || time.Year > 2107) return false;
  if (time.Month < 1 || time.Month > 12) return false;
  if (time.Day < 1 || time.Day > DaysInMonth(time.Year, time.Month)) return false;
  if (time.Hour > 23 || time.Minute > 59 || time.Second > 59 || time.Milliseconds > 999) {
    return false;
  }
  dosDate = static_cast<std::uint16_t>(((time.Year - 1980) << 9) | (time.Month << 5) | time.Day);
  dosTime = static_cast<std::uint16_t>((time.Hour << 11) | (time.Minute << 5) | (time.Second / 2));
  return true;
}

std::uint32_t TickCount() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

// "*" any run, "?" one character; ASCII letters match in any case.
bool WildcardMatch(const char* mask, const char* name) {
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (*mask != '\0' && (*mask == '?' || UpperAscii(*mask) == UpperAscii(*name))) {
      ++mask;
      ++name;
    } else if (starMask != nullptr) {
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

}  // namespace

std::vector<DirEntry> ListDirectory(const std::string& folder, const std::string& mask) {
  std::vector<DirEntry> entries;
  const std::string where = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(where.c_str());
  if (dir == nullptr) return entries;
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!WildcardMatch(mask.c_str(), name)) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      const std::string full = where + "/" + name;
      isDirectory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(DirEntry{name, isDirectory});
  }
  ::closedir(dir);
  return entries;
}

std::string LocaleDecimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  const char* point = conventions != nullptr ? conventions->decimal_point : nullptr;
  return point != nullptr ? std::string(point) : std::string();
}

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace kvb::platform
