/*
 * Checks the catalogue model that the explorer works on: the index of discs and folders with their
 * totals, the walks that read files, and the errors of opening. Small hand-built data sets fix
 * exact nodes and numbers, while larger generated ones are compared with the store's own
 * statistics and search. Damaged, cancelled and concurrent runs show what is left of an index and
 * that walks leave the store's process-wide error state alone. Most tests get an opened catalogue
 * from a fixture, which has to outlive it.
 */
#include "explore/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "explore/explore_testing.h"
#include "explore/figures.h"
#include "explore/find.h"
#include "explore/treemap.h"
#include "stats/kvb_stats.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::Day;
using testing::MakeSample;

TEST(CatalogueTest, IndexHoldsDiscsAndFoldersWithTheTotalsBelowThem) {
  CatalogueFixture fixture;
  const auto sample = MakeSample();
  auto c = fixture.Load(sample.Bytes);
  ASSERT_NE(c, nullptr);
  struct Row {
    const char* Name;
    std::uint32_t Parent, End, Files, Folders;
    std::uint64_t Bytes;
    std::uint32_t Newest;
  };
  // Nodes stand in the order of a walk from the top, and End is one past the last node below.
  // Photos is 0 with End 4, so nodes 1 to 3 lie in it. Totals include what is deeper: the 450
  // bytes of DCIM contain the 50 of 2004.
  const Row rows[] = {
      {"Photos", kNoNode, 4, 4, 3, 457, static_cast<std::uint32_t>(Day(2005, 1, 2))},
      {"DCIM", 0, 3, 3, 1, 450, static_cast<std::uint32_t>(Day(2005, 1, 2))},
      {"2004", 1, 3, 1, 0, 50, static_cast<std::uint32_t>(Day(2005, 1, 2))},
      {"Empty", 0, 4, 0, 0, 0, 0},
      {"Music", kNoNode, 5, 3, 0, 4000, static_cast<std::uint32_t>(Day(2003, 1, 1))},
      {"Disc 3", kNoNode, 7, 1, 1, 5000, static_cast<std::uint32_t>(Day(2004, 12, 24))},
      {"Setup", 5, 7, 1, 0, 5000, static_cast<std::uint32_t>(Day(2004, 12, 24))},
  };
  // The loop below indexes the nodes by the table's length, so a different count has to stop the
  // test here.
  ASSERT_EQ(c->Nodes().size(), std::size(rows));
  for (std::uint32_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].Name);
    const IndexNode& node = c->Node(i);
    EXPECT_EQ(c->NodeName(i), rows[i].Name);
    EXPECT_EQ(node.Parent, rows[i].Parent);
    EXPECT_EQ(node.End, rows[i].End);
    EXPECT_EQ(node.Files, rows[i].Files);
    EXPECT_EQ(node.Folders, rows[i].Folders);
    EXPECT_EQ(node.Bytes, rows[i].Bytes);
    EXPECT_EQ(node.Newest, rows[i].Newest);
    EXPECT_EQ(c->NodeAt(node.Offset), i);
  }
  EXPECT_EQ(c->Discs(), (std::vector<std::uint32_t>{0, 4, 5}));
  // The direct children can be read off the End values: the first is 1, its End is 3, which is
  // Empty, and that one's End of 4 is also the End of Photos.
  EXPECT_EQ(c->ChildNodes(0), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(c->ChildNodes(kNoNode), c->Discs());
  // The disc number is found from a folder too: node 2 lies two levels below Photos. FolderChain
  // leaves the disc itself out.
  EXPECT_EQ(c->DiscNumber(2), 1u);
  EXPECT_EQ(c->DiscNumber(6), 3u);
  EXPECT_EQ(c->FolderChain(2), (std::vector<std::string>{"DCIM", "2004"}));
  // These are the sums over the three discs: 4 + 3 + 1 files, 3 + 0 + 1 folders and 457 + 4000 +
  // 5000 bytes.
  EXPECT_EQ(c->Total().Files, 8u);
  EXPECT_EQ(c->Total().Folders, 4u);
  EXPECT_EQ(c->Total().Discs, 3u);
  EXPECT_EQ(c->Total().Bytes, 9457u);
  EXPECT_EQ(c->End().Result, KVB_NO_MORE);
}

TEST(CatalogueTest, FilesAreReadFromTheMappingPerNode) {
  CatalogueFixture fixture;
  auto c = fixture.Load(MakeSample().Bytes);
  ASSERT_NE(c, nullptr);
  // With direct set the walk stays at the files that lie in the node itself; without it the
  // folders below are included. The node name after the @ shows where each file was found, which
  // is c.jpg@2004 even when the walk starts at DCIM.
  const auto names = [&](bool direct, std::uint32_t node) {
    std::vector<std::string> seen;
    const auto collect = [&](const FileRef& f) {
      seen.push_back(std::string(f.Name) + "@" + c->NodeName(f.Node));
    };
    const WalkEnd end =
        direct ? c->ForEachDirectFile(node, collect) : c->ForEachFile(node, collect);
    EXPECT_EQ(end.Result, KVB_NO_MORE);
    return seen;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(true, 0), (V{"notes.txt@Photos"}));
  EXPECT_EQ(names(true, 1), (V{"a.jpg@DCIM", "b.JPG@DCIM"}));
  EXPECT_EQ(names(true, 3), V{});
  EXPECT_EQ(names(false, 1), (V{"a.jpg@DCIM", "b.JPG@DCIM", "c.jpg@2004"}));
  EXPECT_EQ(names(false, 4), (V{"x.mp3@Music", "y.mp3@Music", "README@Music"}));
  // kNoNode stands for the whole catalogue here.
  EXPECT_EQ(names(false, kNoNode).size(), 8u);
  FileRef file;
  ASSERT_TRUE(c->FileAt(MakeSample().Iso, file));
  EXPECT_EQ(file.Name, "disk1.iso");
  EXPECT_EQ(file.Size, 5000u);
  EXPECT_FALSE(c->FileAt(MakeSample().Setup, file)) << "a folder record is no file";
}

// The index's totals against the statistics of the same data set, and each
// disc against the store's public search.
TEST(CatalogueTest, AggregatesAgreeWithTheStatisticsAndTheSearch) {
  CatalogueFixture fixture;
  auto c = fixture.Synth(20000, 4);
  ASSERT_NE(c, nullptr);
  TKvbStats* stats = KvbGetStats(c->Handle());
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(c->Total().Files, static_cast<std::uint64_t>(stats->Files));
  EXPECT_EQ(c->Total().Folders, static_cast<std::uint64_t>(stats->Folders));
  EXPECT_EQ(c->Total().Discs, static_cast<std::uint64_t>(stats->Discs));
  EXPECT_EQ(c->Total().Bytes, static_cast<std::uint64_t>(stats->TotalSize));
  KvbFreeStats(stats);

  // The key is the disc's record offset, which the search and the index have in common; node
  // numbers are unknown to the search.
  std::map<std::uint32_t, std::array<std::uint64_t, 3>> perDisc;  // offset -> folders, files, bytes
  std::uint32_t disc = 0;
  TKvbSearch* search = KvbFindFirst(c->Handle(), 0, 0, nullptr);
  // KvbFindFirst already delivers an item, so the body runs before the first KvbFindNext. A null
  // search is treated as having nothing to read.
  for (std::uint8_t rc = search != nullptr ? KVB_OK : KVB_NO_MORE; rc == KVB_OK;
       rc = KvbFindNext(search)) {
    const TKvbItem* item = search->Item;
    // Items arrive in record order, so folders and files belong to the disc seen last. That has to
    // be set before the counts below use it.
    if (item->Kind == RT_DISC) disc = item->Offset;
    if (item->Kind == RT_FOLDER) ++perDisc[disc][0];
    if (item->Kind == RT_FILE) {
      ++perDisc[disc][1];
      // Data has the layout of a file just for items of kind RT_FILE, so the cast must stay behind
      // the test of Kind.
      perDisc[disc][2] += static_cast<const TKvbFileInfo*>(item->Data)->Size;
    }
  }
  KvbFindClose(search);
  ASSERT_EQ(c->Discs().size(), 4u);
  for (std::uint32_t d : c->Discs()) {
    const IndexNode& node = c->Node(d);
    EXPECT_EQ(node.Folders, perDisc[node.Offset][0]);
    EXPECT_EQ(node.Files, perDisc[node.Offset][1]);
    EXPECT_EQ(node.Bytes, perDisc[node.Offset][2]);
  }
}

TEST(CatalogueTest, DamagedCatalogueKeepsWhatCameBeforeAndLeavesTheStoreStateAlone) {
  CatalogueFixture fixture;
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("A"));
  b.Folder("F");
  b.File("one.txt", 10);
  // A stray byte stands where the next record should begin, and its offset is kept to compare with
  // the one reported.
  const std::uint32_t bad = b.Byte('D');
  b.File("two.txt", 20);
  b.EndFolder();
  b.EndDisc();
  // The error state gets recognisable values before the load. Had opening or walking written to
  // it, the checks at the end would find something else.
  KvbSetLastError(KVB_LOCKED);
  KvbErrorInfo->TagOffset = 1;
  KvbErrorInfo->TagValue = 1;
  auto c = fixture.Load(b.Take());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->End().Result, KVB_BAD_RECORD);
  EXPECT_EQ(c->End().BadOffset, bad);
  EXPECT_EQ(c->End().BadByte, 'D');
  // Reading stops at the damage, so one.txt is counted and two.txt is not, although its own record
  // is intact.
  EXPECT_EQ(c->Total().Files, 1u);
  ASSERT_EQ(c->Nodes().size(), 2u);
  EXPECT_EQ(c->Node(0).Files, 1u) << "open nodes are closed at the damage";
  EXPECT_EQ(c->Node(0).Folders, 1u);
  // Walks run beside other threads: they write none of the process-wide state.
  EXPECT_EQ(KvbLastError(), KVB_LOCKED);
  EXPECT_EQ(KvbErrorInfo->TagOffset, 1u);
  EXPECT_EQ(KvbErrorInfo->TagValue, 1u);
}

TEST(CatalogueTest, RecordsOutsideAnyDiscGetANodeOfTheirOwn) {
  CatalogueFixture fixture;
  writer::DataSetBuilder b;
  // This file comes before the first disc and the Stray folder after the last one ends, so there
  // are two separate stretches of records outside a disc.
  b.File("loose.txt", 5);
  b.Disc(true, 0, testing::NameData("A"));
  b.File("in.txt", 7);
  b.EndDisc();
  b.Folder("Stray");
  b.File("late.txt", 9);
  b.EndFolder();
  auto c = fixture.Load(b.Take());
  ASSERT_NE(c, nullptr);
  // The two stretches get a root each next to A, so Discs() has three entries while Total().Discs
  // counts one. A stays disc 1 although a root stands before it.
  ASSERT_EQ(c->Discs().size(), 3u);
  EXPECT_EQ(c->NodeName(c->Discs()[0]), "(outside any disc)");
  EXPECT_EQ(c->NodeName(c->Discs()[1]), "A");
  EXPECT_EQ(c->DiscNumber(c->Discs()[1]), 1u);
  EXPECT_EQ(c->Total().Discs, 1u);
  EXPECT_EQ(c->Total().Files, 3u);
  EXPECT_EQ(c->Node(c->Discs()[0]).Bytes, 5u);
  EXPECT_EQ(c->Node(c->Discs()[2]).Bytes, 9u);
  EXPECT_EQ(c->Node(c->Discs()[2]).Folders, 1u);
  std::vector<std::string> loose;
  c->ForEachDirectFile(c->Discs()[0], [&](const FileRef& f) { loose.emplace_back(f.Name); });
  EXPECT_EQ(loose, std::vector<std::string>{"loose.txt"});
}

TEST(CatalogueTest, OpenFailuresNameTheFileAndTheReason) {
  kvb::testutil::TempDir dir;
  const std::string notData = dir.Write("text.kvb", std::vector<std::uint8_t>(300, 'x'));
  struct Case {
    std::string Path;
    std::uint8_t Code;
    const char* Reason;
  };
  const Case cases[] = {
      {dir.File("missing.kvb"), KVB_NOT_OPEN, ""},
      {notData, KVB_NOT_DATASET, "not a data set"},
  };
  for (const Case& k : cases) {
    Status opened;
    EXPECT_EQ(Catalogue::Open(k.Path, &opened), nullptr);
    EXPECT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Code(), k.Code) << k.Path;
    const std::string& error = opened.Text();
    // rfind with position 0 can match at the start alone, so this tests that the text begins with
    // the path.
    EXPECT_EQ(error.rfind("cannot open " + k.Path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(k.Reason), std::string::npos) << error;
  }
}

TEST(CatalogueTest, CancelledIndexIsEmpty) {
  CatalogueFixture fixture;
  auto c = fixture.Synth(50000, 1);
  ASSERT_NE(c, nullptr);
  // The flag is set before the walk starts, so the outcome doesn't depend on timing. A cancelled
  // build leaves no nodes at all, not a part of them, and a later build fills the index again.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(c->BuildIndex({}, &cancel));
  EXPECT_TRUE(c->Nodes().empty());
  EXPECT_TRUE(c->BuildIndex());
  EXPECT_FALSE(c->Nodes().empty());
}

// Several walks at once over one catalogue, and one over a damaged one,
// while this thread runs the store's public search. Under ThreadSanitizer
// this shows that the explorer's walks share no mutable state.
TEST(CatalogueTest, WalksRunSideBySideOnThreads) {
  CatalogueFixture fixture;
  auto c = fixture.Synth(20000, 2);
  writer::DataSetBuilder b;
  b.Disc();
  b.File("a", 1);
  b.Byte(0x99);
  auto damaged = fixture.Load(b.Take(), "damaged.kvb");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(damaged, nullptr);
  // The figures to compare with are gathered before any thread exists.
  const Figures expected = GatherFigures(*c, kNoNode);
  std::vector<std::thread> threads;
  std::atomic<int> agreed{0};
  for (int t = 0; t < 3; ++t) {
    // t is captured by value because the loop changes it while the threads start; the rest is
    // shared by reference.
    threads.emplace_back([&, t] {
      if (t == 0) {
        agreed += GatherFigures(*c, kNoNode).Bytes == expected.Bytes;
      } else if (t == 1) {
        CompiledQuery query;
        std::string error;
        FindQuery find;
        find.Mask = "*.jpg";
        EXPECT_TRUE((error = CompileQuery(find, query).Text()).empty());
        // Of the two catalogues searched just the damaged one may be reported. The comparison adds
        // 1 or 0 to the atomic counter.
        agreed += RunFind({c.get(), damaged.get()}, query, [](auto&&) {}).Damaged.size() == 1;
      } else {
        agreed += LayoutTreemap(*c, c->Discs()[0], Rect{0, 0, 800, 600}).Cells.size() > 1;
      }
    });
  }
  for (int i = 0; i < 3; ++i) {
    TKvbSearch* search = KvbFindFirst(damaged->Handle(), 0, 0, nullptr);
    while (search != nullptr && KvbFindNext(search) == KVB_OK) {
    }
    KvbFindClose(search);
  }
  // The joins come before the count is read and before the catalogues the threads use are
  // destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(agreed, 3);
}

}  // namespace
}  // namespace kvb::explore
