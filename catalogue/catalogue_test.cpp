#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/files.h"
#include "catalogue/index.h"
#include "catalogue/mapping.h"
#include "catalogue/path.h"
#include "catalogue/walk.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::catalogue {
namespace {

constexpr std::uint32_t Day(int year, int month, int day) {
  return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                    (12 << 11));
}

std::vector<std::uint8_t> NameData(const std::string& name) {
  return std::vector<std::uint8_t>(name.begin(), name.end());
}

std::unique_ptr<Catalogue> Indexed(const testutil::TempDir& dir,
                                   const std::vector<std::uint8_t>& bytes) {
  const std::string path = dir.Write("c.kvb", bytes);
  Status opened;
  auto catalogue = Catalogue::Open(path, &opened);
  EXPECT_NE(catalogue, nullptr) << opened.Text();
  if (catalogue != nullptr) catalogue->BuildIndex();
  return catalogue;
}

TEST(CataloguePathTest, AFileAlwaysFollowsItsFolderWithASlash) {
  struct Case {
    const char* Folder;
    const char* Name;
    const char* Path;
  };
  for (const Case& c : {Case{"", "a.txt", "a.txt"}, Case{"F", "a.txt", "F/a.txt"},
                        Case{"F/G", "", "F/G/"}, Case{"F", "", "F/"}, Case{"", "", ""}}) {
    EXPECT_EQ(FilePath(c.Folder, c.Name), c.Path) << c.Folder << " + " << c.Name;
  }
}

// A catalogue cut short inside its last record: the records before it count,
// the partial record is left out, and the walk says where the cut record starts.
TEST(CatalogueCutTest, ACatalogueEndingInsideARecordSaysSoAndLeavesThePartOut) {
  struct Case {
    const char* What;
    int Last;            // 0: a file, 1: a folder, 2: a disc
    std::uint32_t Keep;  // bytes of the last record kept
    std::uint64_t Files, Folders, Discs;
  };
  const Case cases[] = {
      {"file cut in its name", 0, 3, 1, 1, 1},   {"file cut in its size", 0, 12, 1, 1, 1},
      {"file cut in its extra", 0, 19, 1, 1, 1}, {"file cut after its tag", 0, 1, 1, 1, 1},
      {"folder cut in its name", 1, 4, 2, 1, 1}, {"disc cut in its data", 2, 30, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    writer::DataSetBuilder b;
    b.Disc(true, 0, NameData("Photos"));
    b.Folder("DCIM");
    b.File("a.jpg", 100, static_cast<std::int32_t>(Day(2004, 6, 15)));
    b.EndFolder();
    std::uint32_t last = 0;
    if (c.Last == 0) {
      last = b.File("holiday.jpg", 200, static_cast<std::int32_t>(Day(2004, 6, 16)));
      b.Raw({3, 0, 'x', 'y', 'z'});  // the extra text
    } else if (c.Last == 1) {
      b.File("b.jpg", 200);
      last = b.Folder("Longer name");
    } else {
      b.File("b.jpg", 200);
      b.EndDisc();
      last = b.Disc(true, 0, NameData("Music"));
    }
    std::vector<std::uint8_t> bytes = b.Take();
    bytes.resize(last + c.Keep);
    testutil::TempDir dir;
    const auto catalogue = Indexed(dir, bytes);
    ASSERT_NE(catalogue, nullptr);
    const WalkEnd& end = catalogue->End();
    EXPECT_EQ(end.Result, KVB_BAD_RECORD);
    EXPECT_TRUE(end.Cut);
    EXPECT_EQ(end.BadOffset, last);
    EXPECT_EQ(WalkProblem(end), "ends inside a record at offset " + std::to_string(last));
    EXPECT_EQ(catalogue->Total().Files, c.Files);
    EXPECT_EQ(catalogue->Total().Folders, c.Folders);
    EXPECT_EQ(catalogue->Total().Discs, c.Discs);
    std::uint64_t files = 0;
    catalogue->ForEachFile(kNoNode, [&](const FileRef& file) {
      EXPECT_FALSE(file.Name.empty());
      ++files;
    });
    EXPECT_EQ(files, c.Files);
  }
}

TEST(CatalogueCutTest, AWholeCatalogueAndADamagedOneAreNotCut) {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("a", 1);
  b.EndDisc();
  testutil::TempDir dir;
  auto whole = Indexed(dir, b.Bytes());
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(whole->End().Clean());
  EXPECT_EQ(WalkProblem(whole->End()), "");
  const std::uint32_t bad = b.Byte(0x77);
  b.File("b", 2);
  testutil::TempDir other;
  auto damaged = Indexed(other, b.Bytes());
  ASSERT_NE(damaged, nullptr);
  EXPECT_EQ(damaged->End().Result, KVB_BAD_RECORD);
  EXPECT_FALSE(damaged->End().Cut);
  EXPECT_EQ(WalkProblem(damaged->End()),
            "damaged record at offset " + std::to_string(bad) + " (byte 0x77)");
}

// Newest means the newest valid stamp: a stamp that names no date (month 15,
// 30 February, 25 o'clock) neither hides the real dates nor shows as one.
TEST(CatalogueNewestTest, OnlyValidStampsCountAsNewest) {
  const std::uint32_t june = Day(2004, 6, 15);
  const std::uint32_t month15 = (24u << 25) | (15u << 21) | (1u << 16);
  const std::uint32_t feb30 = Day(2004, 2, 30);
  const std::uint32_t hour25 = Day(2004, 6, 15) | (25u << 11);
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData("Photos"));
  b.Folder("F");
  b.File("a.jpg", 1, static_cast<std::int32_t>(june));
  b.File("bad1", 1, static_cast<std::int32_t>(month15));
  b.File("bad2", 1, static_cast<std::int32_t>(feb30));
  b.File("bad3", 1, static_cast<std::int32_t>(hour25));
  b.EndFolder();
  b.EndDisc();
  b.Disc();
  b.File("only-bad", 1, static_cast<std::int32_t>(month15));
  b.EndDisc();
  testutil::TempDir dir;
  const auto c = Indexed(dir, b.Bytes());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Nodes().size(), 3u);
  EXPECT_EQ(c->Node(0).Newest, june);  // the disc
  EXPECT_EQ(c->Node(1).Newest, june);  // its folder
  EXPECT_EQ(c->Node(2).Newest, 0u);    // a disc with no valid stamp has no newest date
  EXPECT_EQ(c->Total().Newest, june);
  EXPECT_TRUE(ValidStamp(Day(2107, 12, 31)));
  EXPECT_TRUE(ValidStamp(Day(2004, 2, 29)));
  EXPECT_FALSE(ValidStamp(Day(2003, 2, 29)));
  EXPECT_FALSE(ValidStamp(0));
}

// The whole catalogue's file walk gives each file the node that encloses it,
// also the files outside any disc (which once took the node after theirs).
TEST(CatalogueOrphanTest, EveryFileWalkGivesEachFileItsOwnNode) {
  writer::DataSetBuilder b;
  b.File("loose.txt", 5);
  b.Disc(true, 0, NameData("A"));
  b.Folder("In");
  b.File("in.txt", 7);
  b.EndFolder();
  b.EndDisc();
  b.File("between.txt", 8);
  b.Disc();
  b.File("top.txt", 6);
  b.EndDisc();
  b.Folder("Stray");
  b.File("late.txt", 9);
  b.EndFolder();
  testutil::TempDir dir;
  const auto c = Indexed(dir, b.Bytes());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Nodes().size(), 7u);  // orphan, A, In, orphan, disc 2, orphan, Stray
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"loose.txt", 0}, {"in.txt", 2}, {"between.txt", 3}, {"top.txt", 4}, {"late.txt", 6}};
  for (const std::uint32_t node : {kNoNode, c->Discs()[0], c->Discs()[2]}) {
    std::vector<std::pair<std::string, std::uint32_t>> seen;
    c->ForEachFile(node, [&](const FileRef& f) { seen.emplace_back(f.Name, f.Node); });
    std::vector<std::pair<std::string, std::uint32_t>> want;
    for (const auto& file : expected) {
      if (node == kNoNode || (file.second >= node && file.second < c->Node(node).End)) {
        want.push_back(file);
      }
    }
    EXPECT_EQ(seen, want) << "walk of node " << node;
  }
}

// Walks of one node start inside the catalogue with none of the depth the
// index's walk from the top has there, and the store's walk ends at an end of
// folder that brings its depth to 0. They must still give the files the index
// holds below the node, no more (stray end marks before any disc end the
// index's walk early, inside Misc) and no fewer (after folders left open on
// the first disc, an end of folder directly in the second disc ended its walk).
TEST(CatalogueOrphanTest, WalksOfANodeGiveTheFilesTheIndexHoldsBelowIt) {
  writer::DataSetBuilder stray;
  stray.File("loose.txt", 1);
  stray.EndFolder();
  stray.File("loose2.txt", 2);
  stray.EndFolder();
  stray.Folder("Misc");
  stray.Folder("Program Files");
  stray.Folder("Drivers");
  stray.File("driver.dll", 3);
  stray.EndFolder();
  stray.Folder("Utilities");
  stray.File("tool.exe", 4);
  stray.EndFolder();
  stray.File("setup.exe", 5);
  stray.EndFolder();
  stray.EndFolder();

  writer::DataSetBuilder open;
  open.Disc();
  open.Folder("a");
  open.Folder("b");
  open.File("deep.txt", 1);
  open.Disc();
  open.File("x.txt", 2);
  open.EndFolder();
  open.Folder("S");
  open.File("y.txt", 3);
  open.EndFolder();
  open.File("z.txt", 4);
  open.EndDisc();

  for (const auto* bytes : {&stray.Bytes(), &open.Bytes()}) {
    testutil::TempDir dir;
    const auto c = Indexed(dir, *bytes);
    ASSERT_NE(c, nullptr);
    std::vector<FileRef> all;
    c->ForEachFile(kNoNode, [&](const FileRef& f) { all.push_back(f); });
    ASSERT_EQ(all.size(), c->Total().Files);
    for (std::uint32_t node = 0; node < c->Nodes().size(); ++node) {
      std::vector<std::string> below, own, expectedBelow, expectedOwn;
      c->ForEachFile(node, [&](const FileRef& f) { below.emplace_back(f.Name); });
      c->ForEachDirectFile(node, [&](const FileRef& f) { own.emplace_back(f.Name); });
      for (const FileRef& f : all) {
        if (f.Node >= node && f.Node < c->Node(node).End) expectedBelow.emplace_back(f.Name);
        if (f.Node == node) expectedOwn.emplace_back(f.Name);
      }
      EXPECT_EQ(below, expectedBelow) << "files below node " << node;
      EXPECT_EQ(below.size(), c->Node(node).Files) << "files below node " << node;
      EXPECT_EQ(own, expectedOwn) << "files directly in node " << node;
    }
  }
  // The second disc holds x, S with y, and z; the end of folder directly in it is passed over.
  testutil::TempDir dir;
  const auto c = Indexed(dir, open.Bytes());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Discs().size(), 2u);
  EXPECT_EQ(c->Node(c->Discs()[1]).Files, 3u);
}

// A file cut under an open mapping (inside its last page, so no page faults)
// reads as zeros past its new end: that looks like damage, but the walk must
// say the file changed.
TEST(CatalogueChangeTest, AFileCutUnderTheMappingIsChangedNotDamaged) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to cut a file while it is mapped";
#endif
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("F");
  for (int i = 0; i < 40; ++i) b.File("file" + std::to_string(i), 10);
  b.EndFolder();
  b.EndDisc();
  testutil::TempDir dir;
  const std::string path = dir.Write("c.kvb", b.Bytes());
  Status opened;
  auto c = Catalogue::Open(path, &opened);
  ASSERT_NE(c, nullptr) << opened.Text();
  std::filesystem::resize_file(path, b.Size() - 100);
  c->BuildIndex();
  EXPECT_EQ(c->End().Result, KVB_CHANGED);
  EXPECT_EQ(WalkProblem(c->End()), "the data set changed while it was read");
  EXPECT_TRUE(c->Map().Changed());
}

// Names are read back from the mapping long after the load: a file cut by
// then reads as empty names instead of ending the process, and says so.
TEST(CatalogueChangeTest, NamesReadBackFromACutFileSayItChanged) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to cut a file while it is mapped";
#endif
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData("D"));
  b.Folder("F");
  for (int i = 0; i < 2000; ++i) b.File("file" + std::to_string(i) + ".txt", 10);
  b.EndFolder();
  b.EndDisc();
  testutil::TempDir dir;
  const std::string path = dir.Write("c.kvb", b.Bytes());
  FileSet files;
  files.Load(path, LoadOptions{});
  ASSERT_TRUE(files.End().Ok());
  ASSERT_EQ(files.Files.size(), 2000u);
  EXPECT_EQ(ReadBackProblem(files), "");
  EXPECT_EQ(files.FilePath(files.Files.back()), "F/file1999.txt");
  std::filesystem::resize_file(path, 4096);  // the later pages are gone
  EXPECT_EQ(files.FileName(files.Files.back()), "");
  EXPECT_EQ(files.FileName(files.Files.front()), "file0.txt");  // on the first page
  EXPECT_TRUE(files.Map().Changed());
  EXPECT_EQ(ReadBackProblem(files),
            "the data set changed while its names were read: names listed from it may be empty "
            "(KVB_CHANGED)");
}

// A name read whole and kept as a view, the file then cut under it: using the
// view under ReadGuards reads zeros instead of ending the process, and the
// mapping says it changed.
TEST(CatalogueChangeTest, NamesKeptAndUsedAfterTheFileWasCutAreGuarded) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to cut a file while it is mapped";
#endif
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData("D"));
  for (int i = 0; i < 2000; ++i) b.File("file" + std::to_string(i) + ".txt", 10);
  b.EndDisc();
  testutil::TempDir dir;
  const std::string path = dir.Write("c.kvb", b.Bytes());
  FileSet files;
  files.Load(path, LoadOptions{});
  ASSERT_TRUE(files.End().Ok());
  const std::string_view last = files.FileName(files.Files.back());
  ASSERT_EQ(last, "file1999.txt");
  std::filesystem::resize_file(path, 4096);
  std::string copy;
  {
    const ReadGuards guards({&files.Map()});
    copy = std::string(last);
  }
  EXPECT_EQ(copy, std::string(last.size(), '\0'));
  EXPECT_NE(ReadBackProblem(files), "");
}

TEST(MappingTest, ReadsNamesAndDiscNamesAndNamesWhyItDidNotOpen) {
  writer::DataSetBuilder b;
  const std::uint32_t disc = b.Disc(true, 0, NameData("Photos"));
  const std::uint32_t folder = b.Folder(std::string("DC\0IM", 5));
  const std::uint32_t file = b.File("", 3);
  b.EndFolder();
  b.EndDisc();
  testutil::TempDir dir;
  const std::string path = dir.Write("c.kvb", b.Bytes());
  Mapping mapping;
  ASSERT_EQ(mapping.Open(path), KVB_OK);
  EXPECT_EQ(mapping.DiscNameAt(disc), "Photos");
  EXPECT_EQ(mapping.NameAt(folder), "DC");  // as an item holds it: up to a zero byte
  EXPECT_EQ(mapping.NameAt(file), "");
  EXPECT_EQ(mapping.NameAt(mapping.Size() - 1), "");  // no text lies there whole
  EXPECT_FALSE(mapping.Changed());
  EXPECT_EQ(mapping.OpenProblem(), "");

  Mapping missing;
  EXPECT_EQ(missing.Open(dir.File("none.kvb")), KVB_NOT_OPEN);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.OpenProblem(), "cannot open: no such file (KVB_NOT_OPEN)");
}

TEST(MappingTest, ACopyReadsAsTheMappingAndHoldsNothingOfTheFile) {
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData("Photos"));
  b.Folder("DCIM");
  for (int i = 0; i < 30; ++i) b.File("p" + std::to_string(i) + ".jpg", 100 + i, Day(2004, 6, 1));
  b.EndFolder();
  b.EndDisc();
  b.Disc();
  b.File("x.iso", 5000);
  b.EndDisc();
  testutil::TempDir dir;
  const std::string path = dir.Write("c.kvb", b.Bytes());
  auto mapped = Catalogue::Open(path);
  Status opened;
  auto copy = Catalogue::Open(path, &opened, Catalogue::kCopy);
  ASSERT_TRUE(mapped != nullptr && copy != nullptr) << opened.Text();
  ASSERT_TRUE(mapped->BuildIndex() && copy->BuildIndex());
  EXPECT_TRUE(copy->End().Clean());
  EXPECT_EQ(copy->Total().Files, mapped->Total().Files);
  EXPECT_EQ(copy->Total().Bytes, mapped->Total().Bytes);
  ASSERT_EQ(copy->Nodes().size(), mapped->Nodes().size());
  for (std::uint32_t n = 0; n < copy->Nodes().size(); ++n)
    EXPECT_EQ(copy->NodeName(n), mapped->NodeName(n));
  mapped.reset();
  // The file can go (on Windows too, where a mapped one cannot) and the copy
  // still reads whole.
  std::filesystem::remove(path);
  EXPECT_EQ(copy->NodeName(copy->Discs()[0]), "Photos");
  EXPECT_FALSE(copy->Map().Changed());

  EXPECT_EQ(Catalogue::Open(path, &opened, Catalogue::kCopy), nullptr);
  EXPECT_EQ(opened.Code(), KVB_NOT_OPEN);
  EXPECT_EQ(opened.Reason().Kind, platform::Failure::NoSuchFile);
  EXPECT_EQ(opened.Text(), "cannot open " + path + ": no such file") << "the system's reason";
}

}  // namespace
}  // namespace kvb::catalogue
