// The programs' Windows resources, read as Explorer reads them: the version
// is the one --version prints, and the windows carry their manifest and icon.
#include "app/common/Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/common/ProgramVersion.h"

namespace kvb::win32 {
namespace {

// One built program under test. The flag `window` decides in the second test whether a manifest
// and an icon are expected or must be absent.
struct Program {
  const char* name;
  const char* path;
  bool window;
};

const Program kPrograms[] = {
    {"kvbstats", KVBSTATS_PATH, true},
    {"kvbexplore", KVBEXPLORE_PATH, true},
    {"kvbfind", KVBFIND_PATH, false},
};

// Looks a name up in the one string table 040904B0. The query gives a pointer into `info`, so the
// text is returned as a copy; a name that is missing or has no length gives an empty string.
std::string StringValue(const std::vector<char>& info, const std::string& name) {
  const std::string path = "\\StringFileInfo\\040904B0\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return {};
  return static_cast<const char*>(value);
}

// "0.1" as the four numbers of a fixed version, the missing ones 0.
std::vector<unsigned> VersionNumbers(std::string_view version) {
  // "1.12" becomes {1, 12, 0, 0}: each digit shifts its part by ten, and parts after the fourth
  // are ignored. Characters other than digits and dots are not expected.
  std::vector<unsigned> numbers(4, 0);
  std::size_t part = 0;
  for (char c : version) {
    if (c == '.') {
      ++part;
    } else if (part < numbers.size()) {
      numbers[part] = numbers[part] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  return numbers;
}

TEST(ProgramResources, VersionResourceSaysTheVersionLine) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const DWORD size = ::GetFileVersionInfoSizeA(program.path, nullptr);
    // A failed ASSERT leaves the whole test, so the programs after this one are then not looked
    // at.
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(program.path, 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each 32-bit half holds two of the four numbers, the earlier one in its high word.
    const std::vector<unsigned> file{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                     HIWORD(fixed->dwFileVersionLS),
                                     LOWORD(fixed->dwFileVersionLS)};
    EXPECT_EQ(file, VersionNumbers(ProjectVersion()));

    const std::string name = program.name;
    // Puts the line together from the resource's own string, so a ProductVersion that differs from
    // what VersionLine prints fails here.
    EXPECT_EQ(name + " (KVBstats) " + StringValue(info, "ProductVersion"), VersionLine(name));
    EXPECT_EQ(StringValue(info, "FileVersion"), ProjectVersion());
    EXPECT_EQ(StringValue(info, "OriginalFilename"), name + ".exe");
    EXPECT_FALSE(StringValue(info, "FileDescription").empty());
  }
}

TEST(ProgramResources, WindowsCarryTheirManifestAndIcon) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    // Mapped as data: none of the program's code runs, and its resources can still be found.
    const HMODULE module = ::LoadLibraryExA(
        program.path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const HRSRC manifest = ::FindResourceA(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    // Checked both ways: a window program must have the manifest, and the console program must
    // have none.
    EXPECT_EQ(manifest != nullptr, program.window);
    if (manifest != nullptr) {
      const char* bytes =
          static_cast<const char*>(::LockResource(::LoadResource(module, manifest)));
      // The resource's bytes need not end in a null, so the length comes from SizeofResource.
      const std::string text(bytes, ::SizeofResource(module, manifest));
      EXPECT_NE(text.find("\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
                std::string::npos);
      EXPECT_NE(text.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
      // Names are read in the ANSI code page, which a UTF-8 code page would replace.
      EXPECT_EQ(text.find("<activeCodePage"), std::string::npos);
    }
    // Icon 1 is the number under which the explorer loads its window's icon.
    EXPECT_EQ(::FindResourceA(module, MAKEINTRESOURCEA(1), RT_GROUP_ICON) != nullptr,
              program.window)
        << "icon 1";
    ::FreeLibrary(module);
  }
}

}  // namespace
}  // namespace kvb::win32
