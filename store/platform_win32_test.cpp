// The Windows back end of the platform layer on the real Win32 calls: the
// share mode, the read-only attribute, devices, the folder search and the
// locale services.
#include <windows.h>
// OpenFile's flag would replace the store's name; OpenFile is not used.
#undef OF_CREATE

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "store/kvb32.h"
#include "store/platform_folders.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb {
namespace {

using testutil::TempDir;

std::string SaveDataSet(const TempDir& dir, const std::string& name) {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("a.txt", 10);
  b.EndDisc();
  const std::string path = dir.File(name);
  EXPECT_TRUE(writer::SaveNewFile(path, b.Bytes())) << path;
  return path;
}

HANDLE OpenWith(const std::string& path, DWORD access, DWORD share) {
  return ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(Win32PlatformTest, OpenDataSetMayBeReadByOthersButNotWritten) {
  TempDir dir;
  const std::string path = SaveDataSet(dir, "held.kvb");
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);

  // A reader that lets others write gets in; any writer is refused.
  const HANDLE reader = OpenWith(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
  const HANDLE writer = OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  TKvbHandle* second = nullptr;
  EXPECT_EQ(KvbOpen(second, path.c_str(), 0), KVB_NOT_OPEN);
  KvbClose(h);

  // Held for writing by another opener: the data set does not open.
  const HANDLE holder = OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(KvbOpen(h, path.c_str(), 0), KVB_NOT_OPEN);
  ::CloseHandle(holder);
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK) << "opens once the other has closed";
  KvbClose(h);
}

TEST(Win32PlatformTest, ReadersShareWithTheWriterBothWays) {
  TempDir dir;
  const std::string path = SaveDataSet(dir, "shared.kvb");
  TKvbHandle* writer = nullptr;
  ASSERT_EQ(KvbOpen(writer, path.c_str(), 0), KVB_OK);
  std::vector<TKvbHandle*> readers(3, nullptr);
  for (TKvbHandle*& reader : readers) {
    EXPECT_EQ(KvbOpen(reader, path.c_str(), OF_READ_ONLY), KVB_OK);
  }
  TKvbHandle* second = nullptr;
  EXPECT_EQ(KvbOpen(second, path.c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(KvbResultMessage(KVB_NOT_OPEN, KvbLastReason()),
            "cannot open: in use by another program");
  KvbClose(writer);
  ASSERT_EQ(KvbOpen(writer, path.c_str(), 0), KVB_OK) << "a writer gets in beside readers";
  KvbClose(writer);
  for (TKvbHandle*& reader : readers) KvbClose(reader);

  // The read-only attribute keeps the window out but not a reader.
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(KvbOpen(writer, path.c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(KvbResultMessage(KVB_NOT_OPEN, KvbLastReason()), "cannot open: read-only file");
  TKvbHandle* reader = nullptr;
  EXPECT_EQ(KvbOpen(reader, path.c_str(), OF_READ_ONLY), KVB_OK);
  EXPECT_EQ(KvbSetHeaderField(reader, HF_TEXT64, "x"), KVB_READ_ONLY);
  KvbClose(reader);
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A page the file cannot give raises EXCEPTION_IN_PAGE_ERROR; inside a guard
// the view then reads as zeros and the guard says so. Raised here by hand:
// neither Windows nor Wine lets a file be cut below a view of it.
TEST(Win32PlatformTest, PageErrorInsideAGuardReadsAsZeros) {
  TempDir dir;
  const std::string path = SaveDataSet(dir, "paged.kvb");
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  ASSERT_EQ(h->View[0], 'K');
  {
    const KvbViewGuard guard(h);
    const ULONG_PTR info[3] = {0, reinterpret_cast<ULONG_PTR>(h->View + 300), 0};
    ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
    EXPECT_TRUE(guard.Tripped());
    EXPECT_EQ(h->View[0], 0);
  }
  EXPECT_TRUE(KvbClose(h));

  // Cutting the file under a reader's view is refused, or, where a system
  // allows it, the reader's walk ends with KVB_CHANGED.
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  const HANDLE cutter =
      OpenWith(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(cutter, INVALID_HANDLE_VALUE);
  ::SetFilePointer(cutter, 300, nullptr, FILE_BEGIN);
  const bool cut = ::SetEndOfFile(cutter) != 0;
  ::CloseHandle(cutter);
  TKvbSearch* s = KvbFindFirst(h, 0, 0, nullptr);
  std::uint8_t end = KvbLastError();
  while (s != nullptr && (end = KvbFindNext(s)) == KVB_OK) {
  }
  KvbFindClose(s);
  EXPECT_EQ(end, cut ? KVB_CHANGED : KVB_NO_MORE);
  KvbClose(h);
}

// Threads share views: two threads that fault on one view at once (and a
// thread that faults again on a view already replaced) all go on, each with
// its guard tripped, and the view reads as zeros.
TEST(Win32PlatformTest, PageErrorsOnOneViewFromTwoThreads) {
  TempDir dir;
  const std::string path = SaveDataSet(dir, "shared.kvb");
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  testutil::Meeting meet(2);
  bool tripped[2] = {false, false};
  auto fault = [&](int t) {
    const KvbViewGuard guard(h);
    const ULONG_PTR info[3] = {0, reinterpret_cast<ULONG_PTR>(h->View + 100 + t), 0};
    if (!meet.ArriveAndWait()) return;
    ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
    ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
    tripped[t] = guard.Tripped() && h->View[0] == 0;
  };
  std::thread other(fault, 1);
  fault(0);
  other.join();
  EXPECT_TRUE(tripped[0]);
  EXPECT_TRUE(tripped[1]);
  EXPECT_TRUE(KvbClose(h));
}

TEST(Win32PlatformTest, ReadOnlyAttributeRefusesTheOpen) {
  TempDir dir;
  const std::string path = SaveDataSet(dir, "ro.kvb");
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  TKvbHandle* h = nullptr;
  EXPECT_EQ(KvbOpen(h, path.c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(h, nullptr);
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  KvbClose(h);
}

// A name outside the ANSI code page opens by its UTF-8 path when the program
// says its paths are UTF-8, through the wide call and not a short name; the
// ANSI reading of the console programs is left as it was.
TEST(Win32PlatformTest, DataFilePathsAreReadInTheEncodingTheProgramSet) {
  TempDir dir;
  const std::string saved = SaveDataSet(dir, "a.kvb");
  const std::wstring folder = platform::WideOfUtf8(dir.Path().string());
  const std::wstring farName = L"\\\u0416\u4e2d.kvb";  // Cyrillic and Chinese
  const std::wstring nearName = L"\\caf\u00e9.kvb";    // in every Western code page
  for (const std::wstring& name : {farName, nearName}) {
    ASSERT_TRUE(::CopyFileW(platform::WideOfUtf8(saved).c_str(), (folder + name).c_str(), TRUE));
  }
  const auto ansi = [](const std::wstring& wide) {
    BOOL lost = FALSE;
    char text[MAX_PATH] = {};
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, text, MAX_PATH, nullptr,
                          &lost);
    return lost ? std::string() : std::string(text);
  };
  const std::string nearAnsi = ansi(folder + nearName);
  struct Case {
    platform::PathEncoding encoding;
    std::string path;
    std::uint8_t result;
  };
  std::vector<Case> cases = {
      {platform::PathEncoding::Utf8, platform::Utf8OfWide(folder + farName), KVB_OK},
      {platform::PathEncoding::Utf8, platform::Utf8OfWide(folder + nearName), KVB_OK},
      // UTF-8 bytes read in the ANSI code page name another file.
      {platform::PathEncoding::Ansi, platform::Utf8OfWide(folder + farName), KVB_NOT_OPEN},
  };
  if (!nearAnsi.empty() && nearAnsi != platform::Utf8OfWide(folder + nearName)) {
    cases.push_back({platform::PathEncoding::Ansi, nearAnsi, KVB_OK});
    cases.push_back({platform::PathEncoding::Utf8, nearAnsi, KVB_NOT_OPEN});
  }
  for (const Case& c : cases) {
    platform::SetDataFilePathEncoding(c.encoding);
    for (const std::uint32_t flags : {std::uint32_t{0}, OF_READ_ONLY}) {
      TKvbHandle* h = nullptr;
      EXPECT_EQ(KvbOpen(h, c.path.c_str(), flags), c.result)
          << c.path << (c.encoding == platform::PathEncoding::Utf8 ? " as UTF-8" : " as ANSI")
          << " flags " << flags;
      if (h != nullptr) KvbClose(h);
    }
  }
  // RemoveFile removes what the open made: it reads the path the same way.
  const auto there = [&](const std::wstring& name) {
    return ::GetFileAttributesW((folder + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  platform::SetDataFilePathEncoding(platform::PathEncoding::Ansi);
  EXPECT_FALSE(platform::RemoveFile(platform::Utf8OfWide(folder + farName).c_str()));
  EXPECT_TRUE(there(farName));
  platform::SetDataFilePathEncoding(platform::PathEncoding::Utf8);
  EXPECT_TRUE(platform::RemoveFile(platform::Utf8OfWide(folder + farName).c_str()));
  EXPECT_FALSE(there(farName));
  platform::SetDataFilePathEncoding(platform::PathEncoding::Ansi);
  for (const std::wstring& name : {farName, nearName}) ::DeleteFileW((folder + name).c_str());
}

TEST(Win32PlatformTest, DevicesAreNoDataSets) {
  for (const char* device : {"NUL", "\\\\.\\NUL"}) {
    EXPECT_EQ(platform::OpenDataFile(device, platform::OpenMode::OpenExisting),
              platform::kInvalidFile)
        << device;
  }
}

TEST(Win32PlatformTest, FolderSearchListsHiddenAndSystemFilesAndFlagsFolders) {
  TempDir dir;
  for (const char* name : {"plain.kvb", "hidden.kvb", "system.kvb", "other.txt"}) {
    dir.Write(name, {1});
  }
  ASSERT_TRUE(::SetFileAttributesA(dir.File("hidden.kvb").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesA(dir.File("system.kvb").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(::CreateDirectoryA(dir.File("folder.kvb").c_str(), nullptr));

  for (const std::string& folder : {dir.Path().string(), dir.Path().string() + "\\"}) {
    std::vector<std::string> files, folders;
    for (const platform::DirEntry& entry : platform::ListDirectory(folder, "*.KVB")) {
      (entry.IsDirectory ? folders : files).push_back(entry.Name);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"hidden.kvb", "plain.kvb", "system.kvb"})) << folder;
    EXPECT_EQ(folders, std::vector<std::string>{"folder.kvb"}) << folder;
  }
  EXPECT_TRUE(platform::ListDirectory(dir.File("missing"), "*").empty());
}

TEST(Win32PlatformTest, LocaleAndProgramServices) {
  char separator[16] = {};
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator), 0);
  EXPECT_EQ(platform::LocaleDecimalSeparator(), separator);

  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(platform::IsLeadByte(static_cast<char>(byte)),
              ::IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0)
        << byte;
  }

  char module[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
  EXPECT_EQ(platform::ExecutablePath(), module);
}

}  // namespace
}  // namespace kvb
