// The folder walk on the Windows calls: names come as UTF-16 and are stored
// in code page 1252, as on Linux.
#include <gtest/gtest.h>
#include <sys/utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/kvb32.h"
#include "store/kvb_io.h"
#include "store/platform_change.h"
#include "tools/kvbgen_catalogue.h"
#include "tools/kvbwriter.h"
#include "tools/testing.h"

namespace kvb::gen {
namespace {

namespace fs = std::filesystem;

// "disc NAME", "folder a/b", "file a/b/c SIZE STAMP", "end a/b", "end disc".
std::vector<std::string> Records(const std::string& path) {
  std::vector<std::string> lines;
  TKvbHandle* handle = nullptr;
  EXPECT_EQ(KvbOpen(handle, path.c_str(), 0), KVB_OK) << path;
  if (handle == nullptr) return lines;
  std::vector<std::string> open;
  auto prefix = [&open] {
    std::string text;
    for (const std::string& name : open) text += name + "/";
    return text;
  };
  TKvbSearch* search = KvbFindFirst(handle, SF_END_MARKS, 0, nullptr);
  std::uint8_t result = search != nullptr ? KVB_OK : KvbLastError();
  while (result == KVB_OK) {
    const TKvbItem* item = search->Item;
    if (item->Kind == RT_DISC) {
      const auto* disc = static_cast<const TKvbDiscInfo*>(item->Data);
      lines.push_back("disc " + std::string(reinterpret_cast<const char*>(disc->DiscData)));
    } else if (item->Kind == RT_FOLDER) {
      const auto* folder = static_cast<const TKvbFolderInfo*>(item->Data);
      lines.push_back("folder " + prefix() + folder->Name);
      open.emplace_back(folder->Name);
    } else if (item->Kind == RT_FILE) {
      const auto* file = static_cast<const TKvbFileInfo*>(item->Data);
      lines.push_back("file " + prefix() + file->Name + " " + std::to_string(file->Size) + " " +
                      std::to_string(static_cast<std::uint32_t>(file->Stamp)));
    } else if (item->Kind == RT_END_FOLDER && !open.empty()) {
      lines.push_back("end " + prefix().substr(0, prefix().size() - 1));
      open.pop_back();
    } else if (item->Kind == RT_END_DISC) {
      lines.push_back("end disc");
    }
    result = KvbFindNext(search);
  }
  EXPECT_EQ(result, KVB_NO_MORE);
  KvbFindClose(search);
  KvbClose(handle);
  return lines;
}

void WriteFile(const fs::path& path, const std::string& text, std::time_t modified) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  struct _utimbuf times {};
  times.actime = modified;
  times.modtime = modified;
  ASSERT_EQ(::_wutime(path.c_str(), &times), 0) << path.string();
}

TEST(CatalogueOnWindows, StoresWideNamesInCodePage1252WithSizesAndStamps) {
  testutil::TempDir tmp;
  const fs::path root = tmp.Path() / L"D\u00FCsseldorf";
  const std::time_t when = 1'087'300'000;  // 2004-06-15
  WriteFile(root / L"Caf\u00E9.txt", "12345", when);
  WriteFile(root / L"\u0141\u00F3d\u017A" / L"plan.txt", "yy", when + 3600);  // Łódź
  WriteFile(root / L"\u20AC uro.txt", "", when);                              // € uro
  WriteFile(root / L"x\U0001F600.txt", "abc", when);  // beyond UTF-16's first plane
  fs::create_directories(root / L"empty");

  writer::DataSetBuilder out;
  CatalogueRun run;
  run.RecordFacts = false;
  std::string error;
  // The program's argument, in the ANSI code page (1252 under the tests).
  ASSERT_TRUE(CatalogueDisc(out, tmp.Path().string() + "\\D\xFCsseldorf", "", run, &error))
      << error;
  const std::string file = tmp.File("walk.kvb");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.Bytes().data()),
             static_cast<std::streamsize>(out.Bytes().size()));

  const std::string stamp = std::to_string(LocalDosStamp(when));
  const std::string later = std::to_string(LocalDosStamp(when + 3600));
  // In the order of the names' UTF-8 bytes, as on Linux.
  const std::vector<std::string> expected = {
      "disc D\xFCsseldorf",
      "file Caf\xE9.txt 5 " + stamp,
      "folder empty",
      "end empty",
      "file x?.txt 3 " + stamp,
      "folder ?\xF3"
      "d?",
      "file ?\xF3"
      "d?/plan.txt 2 " +
          later,
      "end ?\xF3"
      "d?",
      "file \x80 uro.txt 0 " + stamp,
      "end disc",
  };
  EXPECT_EQ(Records(file), expected);
  EXPECT_EQ(run.Counts.Files, 4u);
  EXPECT_EQ(run.Counts.Folders, 2u);
  const std::vector<std::string> problems = run.Problems.Lines();
  ASSERT_EQ(problems.size(), 1u) << testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("2 names had characters outside code page 1252"), std::string::npos)
      << problems[0];
}

TEST(CatalogueOnWindows, ADrivesRootIsNamedAfterItsVolume) {
  const std::string label = platform::VolumeOf("Z:\\").Label;
  EXPECT_EQ(DiscLabel("Z:\\"), label.empty() ? "Z" : label);
  EXPECT_EQ(DiscLabel("Z:\\media\\cdrom\\"), "cdrom");
}

TEST(CatalogueOnWindows, RefusesAFolderThatIsNotThere) {
  testutil::TempDir tmp;
  writer::DataSetBuilder out;
  CatalogueRun run;
  std::string error;
  EXPECT_FALSE(CatalogueDisc(out, tmp.File("missing"), "", run, &error));
  EXPECT_NE(error.find("missing: "), std::string::npos) << error;
}

}  // namespace
}  // namespace kvb::gen
