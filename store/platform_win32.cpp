// Win32 implementation of the platform layer (Windows, 32- and 64-bit).
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <io.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

#include "store/platform_change.h"
#include "store/platform_folders.h"

namespace kvb::platform {

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The file's whole size, or false when the system cannot tell it.
bool WholeFileSize(HANDLE file, DWORD& low, DWORD& high) {
  high = 0;
  // INVALID_FILE_SIZE is also the low part of a real size; only the error tells.
  ::SetLastError(NO_ERROR);
  low = ::GetFileSize(file, &high);
  return !(low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR);
}

// Text between the narrow encodings (`codePage`: CP_ACP, CP_UTF8) and UTF-16.
std::wstring WideOf(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Characters the code page cannot hold become its default character ('?'
// in the ANSI code page, U+FFFD for a lone surrogate in UTF-8).
std::string NarrowOf(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
  return text;
}

std::string Utf8Of(const std::wstring& wide) { return NarrowOf(wide, CP_UTF8); }

// Read by the path calls on any thread; set once at a program's start.
std::atomic<PathEncoding> g_pathEncoding{PathEncoding::Ansi};

UINT PathCodePage() { return g_pathEncoding.load() == PathEncoding::Utf8 ? CP_UTF8 : CP_ACP; }

// A path the system gave back (a full or temporary name), spelt as the
// program spells its paths.
std::string NarrowPath(const std::wstring& path) { return NarrowOf(path, PathCodePage()); }

}  // namespace

void SetDataFilePathEncoding(PathEncoding encoding) { g_pathEncoding.store(encoding); }

// Every path call goes through the wide one: the A call would read a UTF-8
// name in the ANSI code page, and in the ANSI setting the two are the same.
std::wstring WidePath(const std::string& path) { return WideOf(path, PathCodePage()); }

namespace {

// Per-thread state in the system's own slots: mingw's thread_local takes heap
// blocks on first use, which the window's heap count would see. The slots and
// the fault handler are set up before main, outside any counted run.
struct ThreadSlots {
  DWORD failureKind = TLS_OUT_OF_INDEXES;
  DWORD failureCode = TLS_OUT_OF_INDEXES;
  DWORD reasonKind = TLS_OUT_OF_INDEXES;
  DWORD reasonCode = TLS_OUT_OF_INDEXES;
  DWORD innermostGuard = TLS_OUT_OF_INDEXES;
};
ThreadSlots g_slots;

FailureReason GetReason(DWORD kindSlot, DWORD codeSlot) {
  return FailureReason{
      static_cast<Failure>(reinterpret_cast<std::uintptr_t>(::TlsGetValue(kindSlot))),
      static_cast<int>(reinterpret_cast<std::intptr_t>(::TlsGetValue(codeSlot)))};
}

void PutReason(DWORD kindSlot, DWORD codeSlot, const FailureReason& reason) {
  ::TlsSetValue(kindSlot, reinterpret_cast<void*>(static_cast<std::uintptr_t>(reason.Kind)));
  ::TlsSetValue(codeSlot, reinterpret_cast<void*>(static_cast<std::intptr_t>(reason.SystemCode)));
}

ViewGuard* InnermostGuard() {
  return static_cast<ViewGuard*>(::TlsGetValue(g_slots.innermostGuard));
}

void Fail(Failure kind, int code = 0) {
  PutReason(g_slots.failureKind, g_slots.failureCode, FailureReason{kind, code});
}

Failure FromSystemError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return Failure::NoSuchFile;
    case ERROR_ACCESS_DENIED:
      return Failure::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return Failure::InUse;
    case ERROR_WRITE_PROTECT:
      return Failure::ReadOnlyFile;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure::Exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Failure::NoSpace;
    case ERROR_FILE_TOO_LARGE:
      return Failure::FileSizeLimit;
    default:
      return Failure::Other;
  }
}

void FailWithSystemError(DWORD code) { Fail(FromSystemError(code), static_cast<int>(code)); }

// ---- Faults of mapped views -----------------------------------------------------

// A page of a view whose file cannot give it (a failed medium or network,
// or a file cut under the mapping where the system allows it) raises
// EXCEPTION_IN_PAGE_ERROR. Inside a guard the whole view is replaced by zeroed
// memory at the same address, and the read runs again. Threads share views
// (the explorer's window and its workers), so replacing is done by one thread
// at a time: a second thread that faults on the same view finds it already
// replaced, and one that reads it while it is being replaced (an access
// violation, its pages are gone for that moment) waits and reads again.
SRWLOCK g_replacing = SRWLOCK_INIT;

bool IsReplaced(void* base) {
  MEMORY_BASIC_INFORMATION info{};
  return ::VirtualQuery(base, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
         info.Type == MEM_PRIVATE;
}

LONG CALLBACK OnViewFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  const bool inPage = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
  if ((!inPage && record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
      record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto* address = reinterpret_cast<const std::uint8_t*>(record->ExceptionInformation[1]);
  ViewGuard* owner = nullptr;
  for (ViewGuard* guard = InnermostGuard(); guard != nullptr; guard = guard->Outer) {
    if (address >= guard->Begin && address < guard->Begin + guard->Length) owner = guard;
  }
  if (owner == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  void* base = const_cast<std::uint8_t*>(owner->Begin);
  ::AcquireSRWLockExclusive(&g_replacing);
  bool replaced = IsReplaced(base);
  if (!replaced && inPage && ::UnmapViewOfFile(base)) {
    replaced = ::VirtualAlloc(base, owner->Length, MEM_RESERVE | MEM_COMMIT,
                              owner->ReadOnly ? PAGE_READONLY : PAGE_READWRITE) != nullptr;
  }
  ::ReleaseSRWLockExclusive(&g_replacing);
  // An access violation on a view that is still mapped is a real fault.
  if (!replaced) return EXCEPTION_CONTINUE_SEARCH;
  for (ViewGuard* guard = InnermostGuard(); guard != nullptr; guard = guard->Outer) {
    if (address >= guard->Begin && address < guard->Begin + guard->Length) guard->Tripped = true;
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

struct StartUp {
  StartUp() {
    g_slots.failureKind = ::TlsAlloc();
    g_slots.failureCode = ::TlsAlloc();
    g_slots.reasonKind = ::TlsAlloc();
    g_slots.reasonCode = ::TlsAlloc();
    g_slots.innermostGuard = ::TlsAlloc();
    ::AddVectoredExceptionHandler(1, OnViewFault);
  }
};
const StartUp g_startUp;

}  // namespace

FailureReason LastFailure() { return GetReason(g_slots.failureKind, g_slots.failureCode); }

FailureReason ThreadReason() { return GetReason(g_slots.reasonKind, g_slots.reasonCode); }

void SetThreadReason(const FailureReason& reason) {
  PutReason(g_slots.reasonKind, g_slots.reasonCode, reason);
}

std::string SystemErrorText(int code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.size() > 1 && message[0] >= 'A' && message[0] <= 'Z' &&
      !(message[1] >= 'A' && message[1] <= 'Z')) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

void EnterViewGuard(ViewGuard& guard, const std::uint8_t* view, std::uint32_t length) {
  guard.Begin = view;
  guard.Length = length;
  guard.Outer = InnermostGuard();
  guard.Tripped = false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ::TlsSetValue(g_slots.innermostGuard, &guard);
}

void LeaveViewGuard(ViewGuard& guard) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ::TlsSetValue(g_slots.innermostGuard, guard.Outer);
}

FileHandle OpenDataFile(const char* path, OpenMode mode) {
  if (path == nullptr) {
    Fail(Failure::NoSuchFile);
    return kInvalidFile;
  }
  const bool readOnly = mode == OpenMode::ReadExisting;
  // Others may read the data set while it is open, but no second opener for
  // writing gets in. A file with the read-only attribute refuses the write
  // access, and a directory cannot be opened this way at all. A reader asks
  // for reading alone and lets others read and write, so that it gets in
  // beside the one writer and the writer beside it; a catalogue changed
  // meanwhile may be put in the file's place, the reader keeping the old one.
  const std::wstring widePath = WidePath(path);
  const HANDLE file = ::CreateFileW(
      widePath.c_str(), readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
      readOnly ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ, nullptr,
      mode == OpenMode::CreateNew ? CREATE_NEW : OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Access is denied for a folder and for a read-only file too: say which.
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Fail(Failure::IsFolder);
    } else if (code == ERROR_ACCESS_DENIED && !readOnly && attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      Fail(Failure::ReadOnlyFile);
    } else {
      FailWithSystemError(code);
    }
    return kInvalidFile;
  }
  // Devices ("NUL", "COM1") and pipes open too; only a file on disc can be
  // mapped. The read-only attribute is looked at again because Wine run as
  // root grants write access to a read-only file all the same.
  BY_HANDLE_FILE_INFORMATION info{};
  Failure refused = Failure::None;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    refused = Failure::NotRegularFile;
  } else if (::GetFileInformationByHandle(file, &info) == 0) {
    refused = Failure::Other;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refused = Failure::IsFolder;
  } else if (!readOnly && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    refused = Failure::ReadOnlyFile;
  }
  if (refused != Failure::None) {
    Fail(refused, refused == Failure::Other ? static_cast<int>(::GetLastError()) : 0);
    ::CloseHandle(file);
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(ToHandle(file));
}

bool WriteHeader(FileHandle file, const void* bytes, std::uint32_t count) {
  const HANDLE handle = ToHandle(file);
  ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(handle, bytes, count, &written, nullptr);
  ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  return ok != 0 && written == count;
}

std::uint32_t FileSizeLow(FileHandle file) {
  DWORD low = 0;
  DWORD high = 0;
  return WholeFileSize(ToHandle(file), low, high) ? low : 0;
}

bool SetFileEnd(FileHandle file, std::uint32_t size) {
  const HANDLE handle = ToHandle(file);
  // With a high part of 0 the size counts as unsigned, so sizes from 2 GiB to
  // 4 GiB - 1 are reached as on Linux; without one the system takes them as
  // negative distances and refuses them.
  LONG high = 0;
  ::SetLastError(NO_ERROR);
  const DWORD low = ::SetFilePointer(handle, static_cast<LONG>(size), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) {
    FailWithSystemError(::GetLastError());
    return false;
  }
  if (::SetEndOfFile(handle) != 0) return true;
  FailWithSystemError(::GetLastError());
  return false;
}

bool ReserveFileSpace(FileHandle /*file*/, std::uint32_t /*size*/) {
  // SetEndOfFile has already allocated the space on NTFS and FAT alike.
  return true;
}

bool MapWholeFile(FileHandle file, bool writable, MapHandle& map, std::uint8_t*& view,
                  std::uint32_t& length) {
  map = nullptr;
  view = nullptr;
  length = 0;
  const HANDLE handle = ToHandle(file);
  DWORD low = 0;
  DWORD high = 0;
  // Offsets are 32-bit: a file of 4 GiB or more is refused rather than seen cut.
  // Readers share writing, but Windows refuses to cut a file below a view of it.
  if (!WholeFileSize(handle, low, high)) {
    FailWithSystemError(::GetLastError());
    return false;
  }
  if (high != 0 || low == 0) {
    Fail(low == 0 && high == 0 ? Failure::EmptyFile : Failure::TooLarge);
    return false;
  }
  const HANDLE mapping = ::CreateFileMappingA(
      handle, nullptr, (writable ? PAGE_READWRITE : PAGE_READONLY) | SEC_COMMIT, 0, 0, nullptr);
  if (mapping == nullptr) {
    FailWithSystemError(::GetLastError());
    return false;
  }
  void* address = ::MapViewOfFile(mapping, writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, 0);
  if (address == nullptr) {
    FailWithSystemError(::GetLastError());
    ::CloseHandle(mapping);
    return false;
  }
  map = mapping;
  view = static_cast<std::uint8_t*>(address);
  length = low;
  return true;
}

void WillReadViewPart(const std::uint8_t* /*view*/, std::uint32_t /*from*/,
                      std::uint32_t /*length*/) {
  // Only a hint; the walk faults the pages in as it reads.
}

void PreferLargePages(void* /*block*/, std::size_t /*size*/) {
  // Large pages need a privilege there; the ordinary ones serve.
}

void UnmapFile(MapHandle map, std::uint8_t* view, std::uint32_t /*length*/) {
  // A view that a fault replaced by zeroed memory (OnViewFault) is no view any more.
  if (view != nullptr && !::UnmapViewOfFile(view)) ::VirtualFree(view, 0, MEM_RELEASE);
  if (map != nullptr) ::CloseHandle(static_cast<HANDLE>(map));
}

void* AllocZeroed(std::size_t size) {
  // The local heap, as the original takes the handle record: outside the
  // general heap, so the window's heap count does not see it.
  return ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size);
}

bool FreeZeroed(void* block) {
  if (block == nullptr) return false;
  return ::LocalFree(block) == nullptr;
}

// Not IsBadReadPtr: it answers by catching the access fault, which may strike a
// guard page of another thread's stack and disarm it, it is not reliable
// across threads, and a handle that passes it may still be freed the next
// moment. The null test is the honest part of it.
bool IsReadable(const void* address, std::size_t /*size*/) { return address != nullptr; }

namespace {

CalendarTime FromSystemTime(const SYSTEMTIME& t) {
  return CalendarTime{t.wYear, t.wMonth,  t.wDayOfWeek, t.wDay,
                      t.wHour, t.wMinute, t.wSecond,    t.wMilliseconds};
}

}  // namespace

CalendarTime UtcNow() {
  SYSTEMTIME t{};
  ::GetSystemTime(&t);
  return FromSystemTime(t);
}

CalendarTime LocalNow() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  return FromSystemTime(t);
}

namespace {

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The DOS range and the real month lengths. Windows refuses anything else
// itself, but Wine takes 29 February of every year and wraps the years after
// 2107 round; the stamps must not depend on which of them runs the program.
bool IsDosCalendarTime(const CalendarTime& t) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.Year < 1980 || t.Year > 2107 || t.Month < 1 || t.Month > 12) return false;
  const unsigned days = t.Month == 2 && IsLeapYear(t.Year) ? 29 : kDays[t.Month - 1];
  return t.Day >= 1 && t.Day <= days && t.Hour <= 23 && t.Minute <= 59 && t.Second <= 59 &&
         t.Milliseconds <= 999;
}

}  // namespace

bool CalendarToDos(const CalendarTime& time, std::uint16_t& dosDate, std::uint16_t& dosTime) {
  if (!IsDosCalendarTime(time)) return false;
  const SYSTEMTIME t{time.Year, time.Month,  time.DayOfWeek, time.Day,
                     time.Hour, time.Minute, time.Second,    time.Milliseconds};
  FILETIME fileTime{};
  WORD date = 0;
  WORD clock = 0;
  if (!::SystemTimeToFileTime(&t, &fileTime)) return false;
  if (!::FileTimeToDosDateTime(&fileTime, &date, &clock)) return false;
  dosDate = date;
  dosTime = clock;
  return true;
}

std::uint32_t TickCount() { return ::GetTickCount(); }

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A full buffer means the path may have been cut: try a larger one.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

FailureReason ProbeFolder(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesA(folder.empty() ? "." : folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return FailureReason{FromSystemError(code), static_cast<int>(code)};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FailureReason{Failure::NotFolder, 0};
  return FailureReason{};
}

bool RemoveFile(const char* path) {
  // Removes what OpenDataFile made, so it reads the path as OpenDataFile does.
  return path != nullptr && ::DeleteFileW(WidePath(path).c_str()) != 0;
}

std::vector<DirEntry> ListDirectory(const std::string& folder, const std::string& mask) {
  std::vector<DirEntry> entries;
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += mask;
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return entries;
}

std::string LocaleDecimalSeparator() {
  char text[16] = {};
  const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, sizeof text);
  return n > 1 ? std::string(text, static_cast<std::size_t>(n - 1)) : std::string();
}

bool IsLeadByte(char c) {
  // The ANSI code page is fixed for the life of the process; ask once per byte value.
  static const std::array<bool, 256> leadBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
      table[byte] = ::IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0;
    }
    return table;
  }();
  return leadBytes[static_cast<unsigned char>(c)];
}

// ---- Changing a catalogue ------------------------------------------------------

namespace {

// Taken from the wide path: in a double-byte ANSI code page a narrow
// path's '\\' byte may be the second half of a character.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t end = path.find_last_of(L"\\/:");
  if (end == std::wstring::npos) return L".";
  if (path[end] == L':') return path.substr(0, end + 1);
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

}  // namespace

bool ChangeLock::Acquire(const std::string& target, bool wait, std::uint32_t waitMs) {
  Release();
  const std::string path = target + ".lock";
  const std::wstring widePath = WidePath(path);
  const DWORD started = ::GetTickCount();
  for (;;) {
    // No sharing: a second changer's open fails until the first one closes,
    // and the file goes with the last handle, also when its owner dies.
    const HANDLE file =
        ::CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<FileHandle>(file);
      path_ = path;
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
      FailWithSystemError(code);
      return false;
    }
    // Access is denied also for a lock file about to be deleted.
    if (!wait || ::GetTickCount() - started >= waitMs) {
      if (code == ERROR_ACCESS_DENIED &&
          ::GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        FailWithSystemError(code);
      } else {
        Fail(Failure::InUse);
      }
      return false;
    }
    ::Sleep(20);
  }
}

void ChangeLock::Release() {
  if (file_ == kInvalidFile) return;
  ::CloseHandle(ToHandle(file_));
  file_ = kInvalidFile;
}

bool NewFileBeside::Failed(Step step) {
  failedStep_ = step;
  return false;
}

namespace {

// The temporary names of a change of `target`: ".NAME.XXXXXX.tmp" for the
// new file, ".NAME.XXXXXX.bak.tmp" for a backup being made.
const wchar_t* const kNewSuffix = L".tmp";
const wchar_t* const kBackupSuffix = L".bak.tmp";

std::wstring NameOf(const std::wstring& path) {
  const std::size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? path : path.substr(end + 1);
}

// A unique temporary name beside `target` (six letters and digits).
std::wstring TemporaryName(const std::wstring& target, const wchar_t* suffix) {
  static std::atomic<std::uint32_t> serial{0};
  std::uint32_t seed = ::GetTickCount() * 2654435761u ^ ::GetCurrentProcessId() * 40503u ^
                       (serial.fetch_add(1) * 2246822519u);
  const wchar_t* const letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring unique;
  for (int i = 0; i < 6; ++i) {
    unique += letters[seed % 62];
    seed = seed / 62 + seed * 2654435761u + 1;
  }
  return FolderOf(target) + L"\\." + NameOf(target) + L"." + unique + suffix;
}

}  // namespace

bool NewFileBeside::Create(const std::string& target) {
  Discard();
  replaced_ = false;
  failedStep_ = Step::None;
  // Kept whole: Wine's ReplaceFile cannot replace a file named without its folder.
  const std::wstring given = WidePath(target);
  wchar_t full[MAX_PATH + 1] = {};
  const DWORD length = ::GetFullPathNameW(given.c_str(), MAX_PATH + 1, full, nullptr);
  const std::wstring wideTarget = length > 0 && length <= MAX_PATH ? full : given;
  target_ = NarrowPath(wideTarget);
  for (int tries = 0; tries < 100; ++tries) {
    const std::wstring name = TemporaryName(wideTarget, kNewSuffix);
    // Shared for reading: the new catalogue is read back before it is put in place.
    const HANDLE file =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      FailWithSystemError(code);
      return Failed(Step::Create);
    }
    // In the program's spelling: the new catalogue is opened by it to be read back.
    path_ = NarrowPath(name);
    file_ = reinterpret_cast<FileHandle>(file);
    written_ = 0;
    flushed_ = false;
    return true;
  }
  Fail(Failure::Exists, ERROR_FILE_EXISTS);
  return Failed(Step::Create);
}

bool NewFileBeside::Write(const void* bytes, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const DWORD chunk = count > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!::WriteFile(ToHandle(file_), at, chunk, &done, nullptr) || done == 0) {
      FailWithSystemError(::GetLastError());
      return Failed(Step::Write);
    }
    at += done;
    count -= done;
    written_ += done;
    flushed_ = false;
  }
  return true;
}

bool NewFileBeside::Flush() {
  if (flushed_) return true;
  if (!::FlushFileBuffers(ToHandle(file_))) {
    FailWithSystemError(::GetLastError());
    return Failed(Step::Flush);
  }
  flushed_ = true;
  return true;
}

bool NewFileBeside::Commit(const std::string* backup) { return Finish(backup, true); }

bool NewFileBeside::CommitNew() { return Finish(nullptr, false); }

bool NewFileBeside::Finish(const std::string* backup, bool replace) {
  if (!Flush()) return Failed(Step::Prepare);
  ::CloseHandle(ToHandle(file_));
  file_ = kInvalidFile;
  const std::wstring target = WidePath(target_);
  const std::wstring path = WidePath(path_);
  if (!replace) {
    // Without REPLACE_EXISTING: a file made meanwhile is never replaced.
    if (!::MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      FailWithSystemError(::GetLastError());
      return Failed(Step::Replace);
    }
    replaced_ = true;
    path_.clear();
    return true;
  }
  const std::wstring backupPath = backup != nullptr ? WidePath(*backup) : std::wstring();
  const bool exists = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  // ReplaceFile keeps the old file's attributes and security, and makes the
  // backup in the same step; it needs an old file, and some file systems
  // cannot do it: then a plain move.
  if (exists &&
      ::ReplaceFileW(target.c_str(), path.c_str(), backup != nullptr ? backupPath.c_str() : nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    replaced_ = true;
    path_.clear();
    return true;
  }
  // The backup is copied under a temporary name first and takes the place
  // of an earlier one only once the target is replaced.
  std::wstring kept;
  if (exists && backup != nullptr) {
    kept = TemporaryName(target, kBackupSuffix);
    if (!::CopyFileW(target.c_str(), kept.c_str(), TRUE)) {
      FailWithSystemError(::GetLastError());
      ::DeleteFileW(kept.c_str());
      return Failed(Step::Backup);
    }
  }
  if (!::MoveFileExW(path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailWithSystemError(::GetLastError());
    if (!kept.empty()) ::DeleteFileW(kept.c_str());
    return Failed(Step::Replace);
  }
  replaced_ = true;
  path_.clear();
  if (!kept.empty() && !::MoveFileExW(kept.c_str(), backupPath.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailWithSystemError(::GetLastError());
    ::DeleteFileW(kept.c_str());
    return Failed(Step::KeepBackup);
  }
  return true;
}

void NewFileBeside::Discard() {
  if (file_ != kInvalidFile) ::CloseHandle(ToHandle(file_));
  file_ = kInvalidFile;
  if (!path_.empty()) ::DeleteFileW(WidePath(path_).c_str());
  path_.clear();
}

bool ChangeTarget(const std::string& path, std::string& target) {
  target = path;
  std::error_code ec;
  std::filesystem::path at = WidePath(path);
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return true;
  for (int hops = 0; hops < 40; ++hops) {
    const std::filesystem::path link = std::filesystem::read_symlink(at, ec);
    if (ec) {
      FailWithSystemError(static_cast<DWORD>(ec.value()));
      return false;
    }
    at = link.is_absolute() ? link : at.parent_path() / link;
    const auto status = std::filesystem::symlink_status(at, ec);
    if (ec || !std::filesystem::exists(status)) {
      Fail(Failure::NoSuchFile, ERROR_FILE_NOT_FOUND);
      return false;
    }
    if (!std::filesystem::is_symlink(status)) {
      target = NarrowPath(at.wstring());
      return true;
    }
  }
  FailWithSystemError(ERROR_CANT_RESOLVE_FILENAME);
  return false;
}

std::uint32_t NameCount(const std::string& path) {
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  return known && info.nNumberOfLinks > 1 ? info.nNumberOfLinks : 1;
}

std::size_t RemoveLeftovers(const std::string& target) {
  const std::wstring wide = WidePath(target);
  const std::wstring folder = FolderOf(wide);
  const std::wstring prefix = L"." + NameOf(wide) + L".";
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::size_t removed = 0;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        name.size() <= prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::wstring rest = name.substr(prefix.size() + 6);
    bool unique = rest == kNewSuffix || rest == kBackupSuffix;
    for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
      unique = unique && ::IsCharAlphaNumericW(name[i]) != 0;
    }
    if (unique && ::DeleteFileW((folder + L"\\" + name).c_str())) ++removed;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return removed;
}

bool MayChange(const std::string& target) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    FailWithSystemError(::GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(Failure::ReadOnlyFile);
    return false;
  }
  return true;
}

std::string FileVersion(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return {};
  // A new version is written after the old one: its write time differs.
  const auto n = [](DWORD high, DWORD low) {
    return std::to_string((std::uint64_t{high} << 32) | low);
  };
  return n(data.nFileSizeHigh, data.nFileSizeLow) + " " +
         n(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime) + " " +
         n(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime);
}

VolumeFacts VolumeOf(const std::string& folder) {
  VolumeFacts facts;
  const std::wstring path = WidePath(folder);
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return facts;
  wchar_t label[MAX_PATH + 1] = {};
  if (::GetVolumeInformationW(root, label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)) {
    facts.Label = Utf8Of(label);
  }
  ULARGE_INTEGER available{}, total{};
  if (::GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr)) {
    facts.Capacity = total.QuadPart;
    facts.Free = available.QuadPart;
  }
  return facts;
}

// ---- Cataloguing a folder ------------------------------------------------------

namespace {

std::int64_t SecondsOf(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  constexpr std::int64_t kFrom1601To1970 = 11644473600;
  return static_cast<std::int64_t>(ticks / 10000000) - kFrom1601To1970;
}

std::uint64_t SizeOf(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// Only links and junctions lead elsewhere; other reparse points (files kept
// in the cloud, deduplicated ones...) are plain files and folders.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

ItemKind KindOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(reparseTag)) {
    return ItemKind::Link;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ItemKind::Folder : ItemKind::File;
}

void FillFromFind(const WIN32_FIND_DATAW& found, FolderItem& item) {
  item = FolderItem{};
  item.Name = Utf8Of(found.cFileName);
  item.Kind = KindOf(found.dwFileAttributes, found.dwReserved0);
  item.Size = SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
  item.Modified = SecondsOf(found.ftLastWriteTime);
  // A folder's identity, needed only when links are followed, takes an open.
  item.Described = item.Kind != ItemKind::Folder;
}

std::wstring WalkWide(const std::string& path) { return WideOf(path, CP_UTF8); }

std::string ErrorText(DWORD code) { return SystemErrorText(static_cast<int>(code)); }

// Describes `path`, the entry itself or (with `follow`) where its link leads.
bool DescribeWide(const std::wstring& path, bool follow, FolderItem& item, std::string& error) {
  DWORD tag = 0;
  if (!follow) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      error = ErrorText(::GetLastError());
      return false;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // The attributes do not tell a link from other reparse points; the search does.
      WIN32_FIND_DATAW found{};
      const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        tag = found.dwReserved0;
        ::FindClose(search);
      }
    }
    item.Kind = KindOf(data.dwFileAttributes, tag);
    item.Size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    item.Modified = SecondsOf(data.ftLastWriteTime);
    item.Described = true;
    if (item.Kind != ItemKind::Folder) return true;
  }
  // Through the link (or for a folder's identity): open it and ask.
  const HANDLE file = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (!follow) return true;  // a folder known but for its identity
    error = ErrorText(::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  const DWORD code = ::GetLastError();
  ::CloseHandle(file);
  if (!known) {
    if (!follow) return true;
    error = ErrorText(code);
    return false;
  }
  // Opened through the link, the attributes are those of where it leads.
  if (follow) item.Kind = KindOf(info.dwFileAttributes, 0);
  item.Size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  item.Modified = SecondsOf(info.ftLastWriteTime);
  item.Device = info.dwVolumeSerialNumber;
  item.Id = SizeOf(info.nFileIndexHigh, info.nFileIndexLow);
  item.Described = true;
  return true;
}

std::wstring Inside(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
    path += '\\';
  }
  return WalkWide(path + name);
}

}  // namespace

std::string WalkPathOf(const std::string& path) { return Utf8Of(WidePath(path)); }

FolderListing::~FolderListing() {
  if (handle_ != nullptr) ::FindClose(static_cast<HANDLE>(handle_));
}

bool FolderListing::Open(const std::string& folder, std::string& error) {
  folder_ = folder;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW(Inside(folder, "*").c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // An empty drive has not even "." and "..".
    const DWORD attributes = ::GetFileAttributesW(WalkWide(folder).c_str());
    if (code == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return true;
    }
    error = ErrorText(code);
    return false;
  }
  handle_ = search;
  FillFromFind(found, first_);
  hasFirst_ = true;
  return true;
}

bool FolderListing::Next(FolderItem& item, std::string& error) {
  if (handle_ == nullptr) return false;
  while (true) {
    if (hasFirst_) {
      item = std::move(first_);
      hasFirst_ = false;
    } else {
      WIN32_FIND_DATAW found{};
      if (!::FindNextFileW(static_cast<HANDLE>(handle_), &found)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_NO_MORE_FILES) error = ErrorText(code);
        return false;
      }
      FillFromFind(found, item);
    }
    if (item.Name != "." && item.Name != "..") return true;
  }
}

bool FolderListing::Describe(FolderItem& item, bool follow, std::string& error) {
  return DescribeWide(Inside(folder_, item.Name), follow, item, error);
}

SystemSha256::SystemSha256() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    throw std::runtime_error("the system's SHA-256 is not available");
  }
  algorithm_ = algorithm;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    throw std::runtime_error("the system's SHA-256 is not available");
  }
  hash_ = hash;
}

SystemSha256::~SystemSha256() {
  if (hash_ != nullptr) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
  if (algorithm_ != nullptr) {
    ::BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
  }
}

void SystemSha256::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), bytes, part, 0);
    bytes += part;
    size -= part;
  }
}

void SystemSha256::Finish(std::uint8_t digest[32]) {
  ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), digest, 32, 0);
}

bool FileReader::Open(const std::string& path, std::string& error) {
  Close();
  const HANDLE file = ::CreateFileW(WalkWide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrorText(::GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

std::int64_t FileReader::Read(void* buffer, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(buffer) + done, ask, &got,
                    nullptr)) {
      error = ErrorText(::GetLastError());
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

void FileReader::Close() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

bool DescribePath(const std::string& path, FolderItem& item, std::string& error) {
  if (DescribeWide(WalkWide(path), true, item, error)) return true;
  // Some roots (a drive's, a share's) cannot be opened as folders: their
  // attributes say enough, without an identity.
  std::string unused;
  return DescribeWide(WalkWide(path), false, item, unused) && item.Kind == ItemKind::Folder;
}

std::wstring WideOfUtf8(const std::string& utf8) { return WideOf(utf8, CP_UTF8); }
std::string Utf8OfWide(const std::wstring& wide) { return Utf8Of(wide); }

}  // namespace kvb::platform
