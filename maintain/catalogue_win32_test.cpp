// The folder walk on the Windows calls: names come as UTF-16 and are stored
// in code page 1252, as on Linux. The changes of a catalogue take their paths
// in the encoding the program set, names outside the ANSI code page included.
#include <windows.h>
// OpenFile's flag would replace the store's name; OpenFile is not used.
#undef OF_CREATE

#include <gtest/gtest.h>
#include <sys/utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cataloguer/catalogue_folder.h"
#include "maintain/change.h"
#include "maintain/source.h"
#include "store/kvb32.h"
#include "store/kvb_io.h"
#include "store/platform_change.h"
#include "store/platform_folders.h"
#include "testing/testing.h"
#include "text/Cp1252.h"
#include "writer/kvbwriter.h"

namespace kvb::cataloguer {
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
  cataloguer::CatalogueRun run;
  run.RecordFacts = false;
  std::string error;
  // The program's argument, in the ANSI code page (1252 under the tests).
  ASSERT_TRUE(
      cataloguer::CatalogueDisc(out, tmp.Path().string() + "\\D\xFCsseldorf", "", run, &error))
      << error;
  const std::string file = tmp.File("walk.kvb");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.Bytes().data()),
             static_cast<std::streamsize>(out.Bytes().size()));

  const std::string stamp = std::to_string(cataloguer::LocalDosStamp(when));
  const std::string later = std::to_string(cataloguer::LocalDosStamp(when + 3600));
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
  EXPECT_EQ(cataloguer::DiscLabel("Z:\\"), label.empty() ? "Z" : label);
  EXPECT_EQ(cataloguer::DiscLabel("Z:\\media\\cdrom\\"), "cdrom");
}

TEST(CatalogueOnWindows, RefusesAFolderThatIsNotThere) {
  testutil::TempDir tmp;
  writer::DataSetBuilder out;
  cataloguer::CatalogueRun run;
  std::string error;
  EXPECT_FALSE(cataloguer::CatalogueDisc(out, tmp.File("missing"), "", run, &error));
  EXPECT_NE(error.find("missing: "), std::string::npos) << error;
}

// The paths a change is given, spelt in the program's encoding: UTF-8 for a
// folder whose name the ANSI code page cannot hold, or the ANSI code page for
// one it can, as the console programs spell theirs.
struct PathCase {
  platform::PathEncoding Encoding;
  std::wstring Root;     // the folder holding the catalogue and the discs' folders
  std::wstring FolderA;  // the first disc's folder, named by it
  std::string LabelA;    // that name as the disc stores it (code page 1252)
};

// The ANSI spelling of `wide`; empty when the ANSI code page cannot hold it.
std::string AnsiOf(const std::wstring& wide) {
  BOOL lost = FALSE;
  char text[MAX_PATH] = {};
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, text,
                                      MAX_PATH, nullptr, &lost);
  return n == 0 || lost ? std::string() : std::string(text);
}

// Back to the ANSI setting whatever the test's outcome.
struct EncodingSet {
  explicit EncodingSet(platform::PathEncoding encoding) {
    platform::SetDataFilePathEncoding(encoding);
  }
  ~EncodingSet() { platform::SetDataFilePathEncoding(platform::PathEncoding::Ansi); }
};

// Every verb of the explorer's disc commands, with the catalogue, its backup
// and the discs' folders named in the program's encoding: the lock, the
// temporary file, the replace, the backup, the walk and the volume's facts
// all find them, and leave nothing behind.
TEST(CatalogueOnWindows, ChangesTakePathsInTheProgramsEncoding) {
  const std::vector<PathCase> cases = {
      {platform::PathEncoding::Utf8,
       L"\u039a\u03b1\u03c4\u03ac\u03bb\u03bf\u03b3\u03bf\u03c2 \u0416\u4e2d", L"Caf\u00e9 \u0394",
       "Caf\xE9 ?"},  // Greek, Cyrillic, Chinese
      {platform::PathEncoding::Ansi, L"R\u00e9pertoire", L"Caf\u00e9", "Caf\xE9"},
  };
  const std::time_t when = 1'087'300'000;
  const std::string stamp = std::to_string(cataloguer::LocalDosStamp(when));
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Encoding == platform::PathEncoding::Utf8 ? "UTF-8" : "ANSI");
    testutil::TempDir tmp;
    const fs::path root = tmp.Path() / c.Root;
    const EncodingSet encoding(c.Encoding);
    const auto spelt = [&](const fs::path& path) {
      return c.Encoding == platform::PathEncoding::Utf8 ? platform::Utf8OfWide(path.wstring())
                                                        : AnsiOf(path.wstring());
    };
    if (spelt(root).empty()) {
      ADD_FAILURE() << "the ANSI code page cannot spell the folder's name";
      continue;
    }
    WriteFile(root / c.FolderA / L"a.txt", "12345", when);
    WriteFile(root / L"B" / L"b.txt", "xy", when);
    const std::string folderA = spelt(root / c.FolderA);
    const std::string folderB = spelt(root / L"B");
    const std::string cat = spelt(root / L"\u00e9.kvb");
    const std::string backup = spelt(root / L"\u00e9-old.kvb");

    maintain::ChangeOptions options;
    options.Wait = false;
    maintain::ChangeOptions backedUp = options;
    backedUp.Backup = true;
    backedUp.BackupPath = backup;
    const std::vector<std::string> discA = {"disc " + c.LabelA, "file a.txt 5 " + stamp,
                                            "end disc"};
    const auto discB = [&](const std::string& name, std::vector<std::string> files) {
      std::vector<std::string> lines = {"disc " + name};
      for (const std::string& file : files) lines.push_back("file " + file);
      lines.push_back("end disc");
      return lines;
    };
    const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    std::string reviewed;
    bool reviewOpened = false;
    // What a killed change left: the first change removes it (the names below).
    WriteFile(root / L".\u00e9.kvb.Ab12Cd.tmp", "left", when);

    struct Step {
      const char* What;
      std::function<std::string(maintain::ChangeReport&)> Change;
      std::vector<std::string> Catalogue;  // its records after the step
      std::vector<std::string> Backup;     // the backup's records; empty: none made yet
    };
    const std::vector<Step> steps = {
        {"create",
         [&](maintain::ChangeReport& report) {
           return maintain::CreateCatalogue(cat, {{folderA, ""}}, options, report).Text();
         },
         discA,
         {}},
        {"add",
         [&](maintain::ChangeReport& report) {
           return maintain::AddDiscs(cat, {{folderB, "second"}}, backedUp, report).Text();
         },
         join(discA, discB("second", {"b.txt 2 " + stamp})), discA},
        {"rename",
         [&](maintain::ChangeReport& report) {
           return maintain::RenameDisc(cat, "second", "Zweite", backedUp, report).Text();
         },
         join(discA, discB("Zweite", {"b.txt 2 " + stamp})),
         join(discA, discB("second", {"b.txt 2 " + stamp}))},
        {"update",
         [&](maintain::ChangeReport& report) {
           WriteFile(root / L"B" / L"c.txt", "abc", when);
           return maintain::UpdateDisc(cat, "Zweite", folderB, options, report,
                                       [&](const std::string&, const std::string& newPath) {
                                         reviewed = newPath;
                                         maintain::Source written;
                                         std::string error;
                                         reviewOpened = written.Open(newPath, error) &&
                                                        written.Discs().size() == 2;
                                       })
               .Text();
         },
         join(discA, discB("Zweite", {"b.txt 2 " + stamp, "c.txt 3 " + stamp})),
         join(discA, discB("second", {"b.txt 2 " + stamp}))},
        {"remove",
         [&](maintain::ChangeReport& report) {
           return maintain::RemoveDiscs(cat, {"#1"}, backedUp, report).Text();
         },
         discB("Zweite", {"b.txt 2 " + stamp, "c.txt 3 " + stamp}),
         join(discA, discB("Zweite", {"b.txt 2 " + stamp, "c.txt 3 " + stamp}))},
        {"restore",
         [&](maintain::ChangeReport& report) {
           return maintain::RestoreCatalogue(cat, backup, options, report).Text();
         },
         join(discA, discB("Zweite", {"b.txt 2 " + stamp, "c.txt 3 " + stamp})),
         join(discA, discB("Zweite", {"b.txt 2 " + stamp, "c.txt 3 " + stamp}))},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.What);
      maintain::ChangeReport report;
      ASSERT_EQ(step.Change(report), "");
      EXPECT_EQ(Records(cat), step.Catalogue);
      if (!step.Backup.empty()) {
        EXPECT_EQ(Records(backup), step.Backup);
      }
      // No lock file and no temporary file are left beside the catalogue.
      std::vector<std::wstring> names;
      for (const auto& entry : fs::directory_iterator(root)) {
        names.push_back(entry.path().filename().wstring());
      }
      std::sort(names.begin(), names.end());
      std::vector<std::wstring> expected = {L"B", c.FolderA, L"\u00e9.kvb"};
      if (!step.Backup.empty()) expected.push_back(L"\u00e9-old.kvb");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names, expected);
    }
    // The review saw the new catalogue beside the old one, by a path the program can open.
    EXPECT_TRUE(reviewOpened) << reviewed;
    EXPECT_EQ(reviewed.rfind(spelt(root), 0), 0u) << reviewed;

    // The first disc's facts: the folder as the walk took it, and its volume.
    maintain::Source source;
    std::string error;
    ASSERT_TRUE(source.Open(cat, error)) << error;
    TKvbDiscFacts facts;
    ASSERT_TRUE(source.DiscFacts(0, facts));
    EXPECT_EQ(facts.Folder, Utf8ToCp1252(platform::Utf8OfWide((root / c.FolderA).wstring())));
    EXPECT_GT(facts.Capacity, 0u);

    // A catalogue that is there is never overwritten by a new one.
    maintain::ChangeReport report;
    const std::string refused =
        maintain::CreateCatalogue(cat, {{folderB, ""}}, options, report).Text();
    EXPECT_NE(refused.find("exists already, not overwritten"), std::string::npos) << refused;
    EXPECT_EQ(Records(cat), steps.back().Catalogue);
  }
}

}  // namespace
}  // namespace kvb::cataloguer
