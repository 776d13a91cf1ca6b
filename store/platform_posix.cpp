// POSIX implementation of the platform layer (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "store/AsciiCase.h"
#include "store/platform_change.h"
#include "store/platform_folders.h"

namespace kvb::platform {

namespace {

int ToFd(FileHandle file) { return static_cast<int>(file); }

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Header of a block from AllocZeroed: its mapped length, kept in front.
constexpr std::size_t kBlockPrefix = 16;

}  // namespace

namespace {

thread_local FailureReason t_failure;
thread_local FailureReason t_storeReason;

Failure FromErrno(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return Failure::NoSuchFile;
    case EACCES:
    case EPERM:
      return Failure::PermissionDenied;
    case EISDIR:
      return Failure::IsFolder;
    case EROFS:
      return Failure::ReadOnlyFile;
    case EWOULDBLOCK:
    case ETXTBSY:
      return Failure::InUse;
    case EEXIST:
      return Failure::Exists;
    case ENOSPC:
    case EDQUOT:
      return Failure::NoSpace;
    case EFBIG:
      return Failure::FileSizeLimit;
    case ENXIO:
    case ENODEV:
      return Failure::NotRegularFile;
    default:
      return Failure::Other;
  }
}

void Fail(Failure kind, int code = 0) { t_failure = FailureReason{kind, code}; }
void FailWithErrno(int code) { Fail(FromErrno(code), code); }

// ---- Faults of mapped views -----------------------------------------------------

thread_local ViewGuard* t_innermostGuard = nullptr;
struct sigaction g_previousBusAction {};
std::uintptr_t g_pageSize = 4096;

void PassOnBusError(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previousBusAction;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
    return;
  }
  // The system's own course. A fault the kernel raised happens again when the
  // handler returns, now with the default action, so the process dies of it
  // with the kernel's fault address; a signal sent by a program is sent again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  // Only a fault the kernel reports for an address of a guarded view is ours.
  if (info != nullptr && info->si_code > 0) {
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    bool ours = false;
    bool readOnly = false;
    for (ViewGuard* guard = t_innermostGuard; guard != nullptr; guard = guard->Outer) {
      if (address >= guard->Begin && address < guard->Begin + guard->Length) {
        guard->Tripped = true;
        ours = true;
        readOnly = readOnly || guard->ReadOnly;
      }
    }
    if (ours) {
      // The page now reads as zeros; the faulting read runs again and goes on.
      // A read-only view stays read-only there too.
      const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(address) & ~(g_pageSize - 1);
      const int protection = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
      void* patched = ::mmap(reinterpret_cast<void*>(page), g_pageSize, protection,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (patched != MAP_FAILED) return;
    }
  }
  PassOnBusError(signal, info, context);
}

void InstallFaultHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_pageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBusAction);
    // A write past RLIMIT_FSIZE then fails with EFBIG instead of killing us.
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
  });
}

}  // namespace

FailureReason LastFailure() { return t_failure; }

FailureReason ThreadReason() { return t_storeReason; }

void SetThreadReason(const FailureReason& reason) { t_storeReason = reason; }

std::string SystemErrorText(int code) {
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which may not be in the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  std::string lower = text != nullptr ? text : "";
  if (!lower.empty() && lower[0] >= 'A' && lower[0] <= 'Z' &&
      (lower.size() < 2 || !(lower[1] >= 'A' && lower[1] <= 'Z'))) {
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
  }
  return lower;
}

void EnterViewGuard(ViewGuard& guard, const std::uint8_t* view, std::uint32_t length) {
  guard.Begin = view;
  guard.Length = length;
  guard.Outer = t_innermostGuard;
  guard.Tripped = false;
  // The handler may run between any two instructions: the record is complete first.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_innermostGuard = &guard;
}

void LeaveViewGuard(ViewGuard& guard) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_innermostGuard = guard.Outer;
}

// Paths are the file system's bytes, whatever a program takes them as.
void SetDataFilePathEncoding(PathEncoding /*encoding*/) {}

FileHandle OpenDataFile(const char* path, OpenMode mode) {
  InstallFaultHandlers();
  if (path == nullptr) {
    Fail(Failure::NoSuchFile);
    return kInvalidFile;
  }
  const bool readOnly = mode == OpenMode::ReadExisting;
  // O_NONBLOCK so that a FIFO or device can never hold us up; cleared below.
  int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == OpenMode::CreateNew) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) {
    FailWithErrno(errno);
    return kInvalidFile;
  }
  const auto refuse = [fd](Failure kind, int code) {
    ::close(fd);
    Fail(kind, code);
    return kInvalidFile;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(FromErrno(errno), errno);
  if (S_ISDIR(st.st_mode)) return refuse(Failure::IsFolder, 0);
  if (!S_ISREG(st.st_mode)) return refuse(Failure::NotRegularFile, 0);
  if (!readOnly) {
    // Root may open a read-only file for writing; a data set without any write
    // permission bit is read-only all the same.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse(Failure::ReadOnlyFile, 0);
    // One writer at a time: a second opener for writing is refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(FromErrno(errno), errno);
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return refuse(FromErrno(errno), errno);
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
  if (::ftruncate(ToFd(file), static_cast<off_t>(size)) == 0) return true;
  FailWithErrno(errno);
  return false;
}

bool ReserveFileSpace(FileHandle file, std::uint32_t size) {
  if (size == 0) return true;
  // Returns the error number itself rather than setting errno.
  const int code = ::posix_fallocate(ToFd(file), 0, static_cast<off_t>(size));
  if (code == 0 || code == EOPNOTSUPP) return true;  // nothing to set aside on such a system
  FailWithErrno(code);
  return false;
}

bool MapWholeFile(FileHandle file, bool writable, MapHandle& map, std::uint8_t*& view,
                  std::uint32_t& length) {
  map = nullptr;
  view = nullptr;
  length = 0;
  struct stat st {};
  if (::fstat(ToFd(file), &st) != 0) {
    FailWithErrno(errno);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size >= kFourGiB) {
    Fail(size == 0 ? Failure::EmptyFile : Failure::TooLarge);
    return false;
  }
  void* address = ::mmap(nullptr, static_cast<std::size_t>(size),
                         writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, ToFd(file), 0);
  if (address == MAP_FAILED) {
    FailWithErrno(errno);
    return false;
  }
  // POSIX has no mapping object apart from the view; the view stands for it.
  map = address;
  view = static_cast<std::uint8_t*>(address);
  length = static_cast<std::uint32_t>(size);
  return true;
}

void WillReadViewPart(const std::uint8_t* view, std::uint32_t from, std::uint32_t length) {
#ifdef MADV_POPULATE_READ
  // The advice takes whole pages; the view itself starts on one.
  static const std::uint32_t page = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
  const std::uint32_t start = from - from % page;
  // Older kernels refuse it; the walk then faults the pages in as it goes.
  ::madvise(const_cast<std::uint8_t*>(view) + start, std::size_t{from - start} + length,
            MADV_POPULATE_READ);
#else
  (void)view;
  (void)from;
  (void)length;
#endif
}

void PreferLargePages(void* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
  ::madvise(block, size, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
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

FailureReason ProbeFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
    return FailureReason{FromErrno(errno), errno};
  }
  if (!S_ISDIR(st.st_mode)) return FailureReason{Failure::NotFolder, 0};
  if (::access(folder.empty() ? "." : folder.c_str(), R_OK | X_OK) != 0) {
    return FailureReason{FromErrno(errno), errno};
  }
  return FailureReason{};
}

bool RemoveFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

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

// ---- Changing a catalogue ------------------------------------------------------

namespace {

// The folder part of `path` ("." for a bare name) and its file name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary names of a change of `target`: ".NAME.XXXXXX.tmp" for the
// new file, ".NAME.XXXXXX.bak.tmp" for a backup being made.
constexpr const char* kNewSuffix = ".tmp";
constexpr const char* kBackupSuffix = ".bak.tmp";
std::string TemporaryPattern(const std::string& target, const char* suffix) {
  return FolderOf(target) + "/." + NameOf(target) + ".XXXXXX" + suffix;
}

// A new, empty file of a unique temporary name; -1 with errno set.
int MakeTemporary(std::string& pattern, const char* suffix) {
  return ::mkostemps(pattern.data(), static_cast<int>(std::strlen(suffix)), O_CLOEXEC);
}

// Makes what was written to the folder's entries (new names) survive a
// crash: through the folder itself, or, where the user may not read the
// folder, by syncing the whole file system that holds `anyFile`.
bool SyncFolder(int folder, int anyFile) {
  if (folder >= 0) {
    if (::fsync(folder) == 0 || errno == EINVAL) return true;  // some file systems cannot
    FailWithErrno(errno);
    return false;
  }
  if (::syncfs(anyFile) == 0) return true;
  FailWithErrno(errno);
  return false;
}

// Copies the extended attributes of the file at `from` (its access lists
// among them) to the open file `to`, as a copy that keeps everything does.
// Attributes that only the system may set (security.*, trusted.*) are kept
// where the user may set them and left alone otherwise.
bool CopyAttributes(const std::string& from, int to) {
  ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size < 0) {
    if (errno == ENOTSUP || errno == ENOSYS) return true;
    FailWithErrno(errno);
    return false;
  }
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::listxattr(from.c_str(), names.data(), names.size());
  if (size < 0) {
    FailWithErrno(errno);
    return false;
  }
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
    }
    const bool privileged = name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0;
    if (length < 0) {
      if (errno == ENODATA || privileged) continue;  // gone meanwhile, or not ours to read
      FailWithErrno(errno);
      return false;
    }
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0) != 0) {
      if (privileged && (errno == EPERM || errno == EACCES || errno == ENOTSUP)) continue;
      FailWithErrno(errno);
      return false;
    }
  }
  return true;
}

// Copies the file at `from` into the open file `to` and flushes it.
bool CopyInto(const std::string& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    FailWithErrno(errno);
    return false;
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      ::close(in);
      if (error != 0) {
        FailWithErrno(error);
        return false;
      }
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const int error = w < 0 ? errno : ENOSPC;
        ::close(in);
        FailWithErrno(error);
        return false;
      }
      done += w;
    }
  }
  if (::fsync(to) != 0) {
    FailWithErrno(errno);
    return false;
  }
  return true;
}

// Keeps the file at `target` under a new temporary name beside it, as a
// hard link or, where the file system has none, a copy. Empty on failure.
std::string KeepUnderTemporaryName(const std::string& target) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string path = TemporaryPattern(target, kBackupSuffix);
    const int fd = MakeTemporary(path, kBackupSuffix);
    if (fd < 0) {
      FailWithErrno(errno);
      return {};
    }
    ::close(fd);
    ::unlink(path.c_str());  // the name only: link() makes it anew
    if (::link(target.c_str(), path.c_str()) == 0) return path;
    const int error = errno;
    if (error == EEXIST) continue;  // taken meanwhile: another name
    if (error != EPERM && error != EXDEV && error != ENOTSUP && error != EMLINK &&
        error != ENOSYS) {
      FailWithErrno(error);
      return {};
    }
    // No hard links here: a copy, with the old file's mode.
    const int copy = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (copy < 0) {
      if (errno == EEXIST) continue;
      FailWithErrno(errno);
      return {};
    }
    struct stat old {};
    bool copied = false;
    if (::stat(target.c_str(), &old) != 0 || ::fchmod(copy, old.st_mode & 07777) != 0) {
      FailWithErrno(errno);
    } else {
      copied = CopyInto(target, copy);  // says why itself
    }
    ::close(copy);
    if (copied) return path;
    ::unlink(path.c_str());
    return {};
  }
  Fail(Failure::Exists, EEXIST);
  return {};
}

// Puts `from` at `to` only when nothing is there: in one step where the file
// system can, else by a second name and the first's removal.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    FailWithErrno(errno);
    return false;
  }
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) {
    FailWithErrno(errno);
    return false;
  }
  // Neither: the best this file system allows.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    Fail(Failure::Exists, EEXIST);
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    FailWithErrno(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ChangeTarget(const std::string& path, std::string& target) {
  target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  // Each link is read relative to the folder that holds it.
  for (int hops = 0; hops < 40; ++hops) {
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) {
      FailWithErrno(errno);
      return false;
    }
    link.resize(static_cast<std::size_t>(n));
    target = !link.empty() && link[0] == '/' ? link : FolderOf(target) + "/" + link;
    if (::lstat(target.c_str(), &st) != 0) {
      FailWithErrno(errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
  }
  FailWithErrno(ELOOP);
  return false;
}

std::uint32_t NameCount(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_nlink < 1) return 1;
  return static_cast<std::uint32_t>(std::min<nlink_t>(st.st_nlink, 0xFFFFFFFFu));
}

std::size_t RemoveLeftovers(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = "." + NameOf(target) + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size() + 6);
    if (rest != kNewSuffix && rest != kBackupSuffix) continue;
    bool unique = true;  // mkostemps' six letters and digits
    for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
      unique = unique && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    }
    struct stat st {};
    if (!unique || ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool ChangeLock::Acquire(const std::string& target, bool wait, std::uint32_t waitMs) {
  Release();
  const std::string path = target + ".lock";
  const std::uint32_t started = TickCount();
  struct stat targetStat {};
  const bool targetKnown = ::stat(target.c_str(), &targetStat) == 0;
  // Tries once; true when held, false when another holds it; errors fail it.
  const auto tryLock = [&](bool& failed) {
    failed = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) {
      // A lock file another user made: taking the lock needs no writing.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0 && errno == ENOENT) errno = EACCES;  // none: the folder refused it
    }
    if (fd < 0) {
      FailWithErrno(errno);
      failed = true;
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK && error != EINTR) {
        FailWithErrno(error);
        failed = true;
      }
      return false;
    }
    // The owner before us may have removed the lock file after we opened
    // it: a lock on a file no longer at the path locks nothing.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      ::close(fd);
      return false;
    }
    // Whoever may change the target may take its lock: the lock file has
    // the target's group and permissions (without the umask's say).
    if (targetKnown && held.st_uid == ::geteuid()) {
      if (held.st_gid != targetStat.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), targetStat.st_gid);
      (void)::fchmod(fd, targetStat.st_mode & 0666);
    }
    // The store's writer of the target holds a lock on the file itself.
    const int data = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (data >= 0 && ::flock(data, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(data);
      if (error == EWOULDBLOCK || error == EINTR) {
        ::unlink(path.c_str());
        ::close(fd);
        return false;
      }
      // A file system without such locks: the lock file alone holds.
      file_ = fd;
      path_ = path;
      return true;
    }
    file_ = fd;
    target_ = data >= 0 ? data : kInvalidFile;
    path_ = path;
    return true;
  };
  for (;;) {
    bool failed = false;
    if (tryLock(failed)) return true;
    if (failed) return false;
    if (!wait || TickCount() - started >= waitMs) {
      Fail(Failure::InUse);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChangeLock::Release() {
  if (target_ != kInvalidFile) ::close(ToFd(target_));
  target_ = kInvalidFile;
  if (file_ == kInvalidFile) return;
  ::unlink(path_.c_str());  // while still held: the next owner checks the path
  ::close(ToFd(file_));
  file_ = kInvalidFile;
}

bool NewFileBeside::Failed(Step step) {
  failedStep_ = step;
  return false;
}

bool NewFileBeside::Create(const std::string& target) {
  Discard();
  target_ = target;
  replaced_ = false;
  failedStep_ = Step::None;
  std::string pattern = TemporaryPattern(target, kNewSuffix);
  const int fd = MakeTemporary(pattern, kNewSuffix);
  if (fd < 0) {
    FailWithErrno(errno);
    return Failed(Step::Create);
  }
  file_ = fd;
  path_ = pattern;
  written_ = 0;
  flushed_ = false;
  return true;
}

bool NewFileBeside::Write(const void* bytes, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(ToFd(file_), at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno);
      return Failed(Step::Write);
    }
    if (n == 0) {
      Fail(Failure::NoSpace, ENOSPC);
      return Failed(Step::Write);
    }
    at += n;
    count -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
    flushed_ = false;
  }
  return true;
}

bool NewFileBeside::Flush() {
  if (flushed_) return true;
  if (::fdatasync(ToFd(file_)) != 0) {
    FailWithErrno(errno);
    return Failed(Step::Flush);
  }
  flushed_ = true;
  return true;
}

bool NewFileBeside::Commit(const std::string* backup) { return Finish(backup, true); }

bool NewFileBeside::CommitNew() { return Finish(nullptr, false); }

bool NewFileBeside::Finish(const std::string* backup, bool replace) {
  const int fd = ToFd(file_);
  struct stat old {};
  const bool hasOld = replace && ::stat(target_.c_str(), &old) == 0;
  if (hasOld) {
    // The old file's owner where we may give it (root may; a user only their
    // own groups), then exactly its mode, access lists and attributes.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      FailWithErrno(errno);
      return Failed(Step::Prepare);
    }
    if (!CopyAttributes(target_, fd)) return Failed(Step::Prepare);
  } else {
    // A new catalogue: as a file made by open() with the usual mode would be.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
  }
  // The data went out with Flush; fsync now writes the new mode and owner.
  if (::fsync(fd) != 0) {
    FailWithErrno(errno);
    return Failed(Step::Flush);
  }
  const std::string folderPath = FolderOf(target_);
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct FolderCloser {
    int fd;
    ~FolderCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{folder};
  // The backup is made under a temporary name and put on the disk first; it
  // replaces an earlier backup only once the change is done.
  std::string kept;
  if (backup != nullptr && hasOld) {
    kept = KeepUnderTemporaryName(target_);
    if (kept.empty()) return Failed(Step::Backup);
    if (!SyncFolder(folder, fd)) {
      ::unlink(kept.c_str());
      return Failed(Step::Backup);
    }
  }
  bool moved = false;
  if (!replace) {
    moved = RenameNoReplace(path_, target_);
  } else if (::rename(path_.c_str(), target_.c_str()) == 0) {
    moved = true;
  } else {
    FailWithErrno(errno);
  }
  if (!moved) {
    if (!kept.empty()) ::unlink(kept.c_str());
    return Failed(Step::Replace);
  }
  replaced_ = true;
  path_.clear();
  bool ok = true;
  if (!kept.empty() && ::rename(kept.c_str(), backup->c_str()) != 0) {
    FailWithErrno(errno);
    ::unlink(kept.c_str());
    ok = Failed(Step::KeepBackup);
  }
  if (!SyncFolder(folder, fd)) ok = Failed(Step::SyncFolder);
  ::close(fd);
  file_ = kInvalidFile;
  return ok;
}

void NewFileBeside::Discard() {
  if (file_ != kInvalidFile) ::close(ToFd(file_));
  file_ = kInvalidFile;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

bool MayChange(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    FailWithErrno(errno);
    return false;
  }
  if ((st.st_mode & 0222) == 0) {
    Fail(Failure::PermissionDenied, EACCES);
    return false;
  }
  if (::access(target.c_str(), W_OK) != 0) {
    FailWithErrno(errno);
    return false;
  }
  return true;
}

std::string FileVersion(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // A replaced file is another inode; one written in place changes its times.
  const auto n = [](auto v) { return std::to_string(v); };
  return n(st.st_dev) + ":" + n(st.st_ino) + " " + n(st.st_size) + " " + n(st.st_mtim.tv_sec) +
         "." + n(st.st_mtim.tv_nsec) + " " + n(st.st_ctim.tv_sec) + "." + n(st.st_ctim.tv_nsec);
}

VolumeFacts VolumeOf(const std::string& folder) {
  VolumeFacts facts;
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0) {
    facts.Capacity = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    facts.Free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
  }
  // The label: the entry of /dev/disk/by-label that leads to the folder's device.
  struct stat where {};
  if (::stat(folder.c_str(), &where) != 0) return facts;
  DIR* labels = ::opendir("/dev/disk/by-label");
  if (labels == nullptr) return facts;
  while (const dirent* entry = ::readdir(labels)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/dev/disk/by-label/") + entry->d_name;
    struct stat device {};
    if (::stat(link.c_str(), &device) != 0 || !S_ISBLK(device.st_mode) ||
        device.st_rdev != where.st_dev) {
      continue;
    }
    // udev writes a blank and other unsafe bytes as \xNN.
    const std::string name = entry->d_name;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto hex = [&](std::size_t at) {
        const char c = at < name.size() ? name[at] : '\0';
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
      };
      if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(i + 2) >= 0 &&
          hex(i + 3) >= 0) {
        facts.Label += static_cast<char>(hex(i + 2) * 16 + hex(i + 3));
        i += 3;
      } else {
        facts.Label += name[i];
      }
    }
    break;
  }
  ::closedir(labels);
  return facts;
}

// ---- Cataloguing a folder ------------------------------------------------------

namespace {

void FillFromStat(const struct stat& st, FolderItem& item) {
  if (S_ISLNK(st.st_mode)) {
    item.Kind = ItemKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    item.Kind = ItemKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    item.Kind = ItemKind::File;
  } else {
    item.Kind = ItemKind::Special;
  }
  item.Described = true;
  item.Size = static_cast<std::uint64_t>(st.st_size);
  item.Modified = static_cast<std::int64_t>(st.st_mtime);
  item.Device = static_cast<std::uint64_t>(st.st_dev);
  item.Id = static_cast<std::uint64_t>(st.st_ino);
}

ItemKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return ItemKind::Folder;
    case DT_LNK:
      return ItemKind::Link;
    case DT_REG:
      return ItemKind::File;
    case DT_UNKNOWN:
      return ItemKind::Unknown;
    default:
      return ItemKind::Special;
  }
}

}  // namespace

std::string WalkPathOf(const std::string& path) { return path; }

FolderListing::~FolderListing() {
  if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
}

bool FolderListing::Open(const std::string& folder, std::string& error) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    error = SystemErrorText(errno);
    return false;
  }
  handle_ = dir;
  folder_ = folder;
  return true;
}

bool FolderListing::Next(FolderItem& item, std::string& error) {
  DIR* dir = static_cast<DIR*>(handle_);
  while (true) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) error = SystemErrorText(errno);
      return false;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    item = FolderItem{};
    item.Name = name;
    item.Kind = KindOfType(entry->d_type);
    return true;
  }
}

bool FolderListing::Describe(FolderItem& item, bool follow, std::string& error) {
  struct stat st {};
  const int fd = ::dirfd(static_cast<DIR*>(handle_));
  if (::fstatat(fd, item.Name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    error = SystemErrorText(errno);
    return false;
  }
  FillFromStat(st, item);
  return true;
}

bool FileReader::Open(const std::string& path, std::string& error) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemErrorText(errno);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return true;
}

std::int64_t FileReader::Read(void* buffer, std::size_t size, std::string& error) {
  // Fills the buffer where the file allows: fewer, larger hashing steps.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::read(static_cast<int>(handle_), static_cast<char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemErrorText(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

void FileReader::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool DescribePath(const std::string& path, FolderItem& item, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = SystemErrorText(errno);
    return false;
  }
  FillFromStat(st, item);
  return true;
}

}  // namespace kvb::platform
