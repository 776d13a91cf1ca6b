// Helpers of the Windows programs' tests: a built program run as a user runs
// it, and what its PNG file says.
#pragma once

#include "app/common/Win32Api.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace kvb::win32::testing {

struct Finished {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

inline HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program at `path` with `args` and waits for it (at most a minute);
// its standard output and error go to files in `io`.
inline Finished RunWindowProgram(const std::string& path, const std::vector<std::string>& args,
                                 const testutil::TempDir& io) {
  std::string command = Quoted(path);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const std::string outPath = io.File("out.txt"), errPath = io.File("err.txt");
  const HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Finished finished;
  if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(process.hProcess, &finished.exitCode);
    } else {
      ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  for (HANDLE handle : {in, out, err}) ::CloseHandle(handle);
  const auto text = [](const std::string& path) {
    const std::vector<std::uint8_t> bytes = testutil::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
  };
  finished.out = text(outPath);
  finished.err = text(errPath);
  return finished;
}

inline std::uint32_t U32Be(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Whether the system makes windows (without a display it makes none).
inline bool CanMakeWindows() {
  const HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

// A drop as the shell hands it to WM_DROPFILES: DROPFILES, then the paths,
// ending in an empty one; `at` in the client area of the window dropped on.
inline HGLOBAL DroppedFiles(const std::vector<std::wstring>& paths, POINT at = {0, 0}) {
  std::wstring names;
  for (const std::wstring& path : paths) names += path + L'\0';
  names += L'\0';
  const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  if (memory == nullptr) return nullptr;
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fWide = TRUE;
  std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(drop + 1));
  ::GlobalUnlock(memory);
  return memory;
}

}  // namespace kvb::win32::testing
