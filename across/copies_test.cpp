/*
 * Checks the search for copies, single files and identical folders, and what becomes of damaged or
 * missing catalogues. The tests build small catalogues in a temporary directory, load them, mostly
 * through LoadForKeys with some KeyRules, and run the searches on them. FindSingles leaves marks
 * in the catalogues that SingleFiles reads back, so the calls must come in that order. One test
 * compares the results with a plain map over random files; the others spell out what they expect.
 */
#include "across/copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "across/across_testing.h"

namespace kvb::across {
namespace {

using acrosstest::DiscData;
using acrosstest::WriteCatalogue;
using writer::DataSetBuilder;

constexpr std::int32_t kS1 = 0x30CF6DAF;  // 2004-06-15 13:45:30
// Needs only to differ from kS1, so that the stamp can separate files of the same name and size.
constexpr std::int32_t kS2 = 0x30D06000;
constexpr std::uint32_t kMiB = 1024 * 1024;

// A group as "name/size x count", the name of its first copy.
std::vector<std::string> Groups(const Catalogues& catalogues, const CopyResult& result) {
  // Keeps the order of result.Groups, so comparing these strings also checks the sorting.
  std::vector<std::string> groups;
  for (const CopyGroup& group : result.Groups) {
    const Ref first = result.Unpack(result.Refs[group.First]);
    const Catalogue& c = *catalogues[first.Catalogue];
    const FileRecord& file = c.Files[first.File];
    groups.push_back(std::string(c.FileName(file)) + "/" + std::to_string(file.Size) + " x" +
                     std::to_string(group.Count));
  }
  return groups;
}

// Reads the marks of FindSingles, which must have run on these catalogues first. Names come in
// catalogue order, then file order.
std::vector<std::string> Singles(const Catalogues& catalogues) {
  std::vector<std::string> names;
  for (const Ref& ref : SingleFiles(catalogues)) {
    const Catalogue& c = *catalogues[ref.Catalogue];
    names.push_back(std::string(c.FileName(c.Files[ref.File])));
  }
  return names;
}

// Two catalogues whose files are chosen so that each rule changes the outcome. The jpg pair
// differs in case and stamp, notes.txt and Notes.txt in case alone, and the notes.txt in Again
// from the first one in stamp alone. The iso files share just their size, as do the two 7-byte
// files, and empty.dat is the same in both.
class KeyRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_.push_back(WriteCatalogue(dir_, "a.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("One"));
      b.Folder("Photos");
      b.File("IMG.jpg", 100, kS1);
      b.File("notes.txt", 10, kS1);
      b.EndFolder();
      b.File("big.iso", 3 * kMiB, kS1);
      b.File("empty.dat", 0, kS1);
      b.File("small.bin", 7, kS1);
      b.EndDisc();
    }));
    paths_.push_back(WriteCatalogue(dir_, "b.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("Two"));
      b.File("img.JPG", 100, kS2);
      b.File("Notes.txt", 10, kS1);
      b.File("other.iso", 3 * kMiB, kS1);
      b.File("empty.dat", 0, kS1);
      b.File("tiny.bin", 7, kS1);
      b.Folder("Again");
      b.File("notes.txt", 10, kS2);  // a second copy within the same catalogue
      b.EndFolder();
      b.EndDisc();
    }));
  }
  testutil::TempDir dir_;
  std::vector<std::string> paths_;
};

TEST_F(KeyRulesTest, EachRuleDecidesWhatCounts) {
  // The first argument says that case is ignored, so it goes into Case inverted.
  const auto rules = [](bool fold, bool stamp, bool sizeOnly, bool empty) {
    KeyRules r;
    r.Case = !fold;
    r.Stamp = stamp;
    r.SizeOnly = sizeOnly;
    r.Empty = empty;
    return r;
  };
  KeyRules sizeOnlySmall = rules(true, false, true, false);
  sizeOnlySmall.MinSize = 1;
  // Groups are expected by bytes to win back: 100 for the jpg pair, 20 for three notes of 10, and
  // 0 for the empty files, which come last. Files that a rule leaves out are not singles either:
  // without Empty, empty.dat is in neither list, and the 1 MiB minimum removes the small files
  // from both. With --stamp, notes.txt ends the singles because it is the last file of the second
  // catalogue.
  const struct {
    const char* what;
    KeyRules rules;
    std::vector<std::string> groups;
    std::vector<std::string> singles;
  } cases[] = {
      {"name and size, case ignored",
       rules(true, false, false, false),
       {"IMG.jpg/100 x2", "notes.txt/10 x3"},
       {"big.iso", "small.bin", "other.iso", "tiny.bin"}},
      {"--case",
       rules(false, false, false, false),
       {"notes.txt/10 x2"},
       {"IMG.jpg", "big.iso", "small.bin", "img.JPG", "Notes.txt", "other.iso", "tiny.bin"}},
      {"--stamp",
       rules(true, true, false, false),
       {"notes.txt/10 x2"},
       {"IMG.jpg", "big.iso", "small.bin", "img.JPG", "other.iso", "tiny.bin", "notes.txt"}},
      {"--empty",
       rules(true, false, false, true),
       {"IMG.jpg/100 x2", "notes.txt/10 x3", "empty.dat/0 x2"},
       {"big.iso", "small.bin", "other.iso", "tiny.bin"}},
      {"--size-only, 1 MiB and up", rules(true, false, true, false), {"big.iso/3145728 x2"}, {}},
      {"--size-only --min-size 1",
       sizeOnlySmall,
       {"big.iso/3145728 x2", "IMG.jpg/100 x2", "notes.txt/10 x3", "small.bin/7 x2"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Loaded afresh for each case, since loading takes the rules and FindSingles marks the files.
    const Catalogues catalogues = LoadForKeys(paths_, c.rules);
    const CopyResult copies = FindCopies(catalogues, c.rules);
    EXPECT_EQ(Groups(catalogues, copies), c.groups);
    // Called for its marks, which Singles reads; the totals are checked in the next test.
    FindSingles(catalogues, c.rules);
    EXPECT_EQ(Singles(catalogues), c.singles);
  }
}

TEST_F(KeyRulesTest, SinglesAreTotalledPerDisc) {
  KeyRules rules;
  rules.Empty = false;
  const Catalogues catalogues = LoadForKeys(paths_, rules);
  const SingleResult singles = FindSingles(catalogues, rules);
  // Each disc alone holds its iso file and its 7-byte file: 3145728 + 7 = 3145735 bytes, and twice
  // that in all.
  ASSERT_EQ(singles.Discs.size(), 2u);
  EXPECT_EQ(singles.Discs[0].Catalogue, 0u);
  EXPECT_EQ(singles.Discs[0].Files, 2u);
  EXPECT_EQ(singles.Discs[0].Bytes, 3 * kMiB + 7);
  EXPECT_EQ(singles.Discs[1].Catalogue, 1u);
  EXPECT_EQ(singles.Discs[1].Bytes, 3 * kMiB + 7);
  EXPECT_EQ(singles.Bytes, 2 * (3 * kMiB + 7));
}

TEST_F(KeyRulesTest, CopiesSayWhereEachLies) {
  KeyRules rules;
  const Catalogues catalogues = LoadForKeys(paths_, rules);
  const CopyResult copies = FindCopies(catalogues, rules);
  ASSERT_GE(copies.Groups.size(), 2u);
  // IMG.jpg (100 bytes to win back) before notes.txt (3 copies of 10 bytes: 20).
  const CopyGroup& notes = copies.Groups[1];
  ASSERT_EQ(notes.Count, 3u);
  std::vector<std::string> where;
  for (std::uint32_t i = 0; i < notes.Count; ++i) {
    const Ref ref = copies.Unpack(copies.Refs[notes.First + i]);
    const Catalogue& c = *catalogues[ref.Catalogue];
    const FileRecord& file = c.Files[ref.File];
    where.push_back(std::to_string(ref.Catalogue) + ":" +
                    std::string(c.DiscName(c.DiscOf(file.Place))) + "#" +
                    std::to_string(c.DiscNumber(file.Place)) + ":" + c.FolderPath(file.Place));
  }
  // Nothing after the last colon means the root of the disc. Both discs are #1, as each catalogue
  // numbers its own.
  EXPECT_EQ(where, (std::vector<std::string>{"0:One#1:Photos", "1:Two#1:", "1:Two#1:Again"}));
  // One file of each group is kept, so 1 x 100 and 2 x 10 count. The 5 copies below are all
  // members, 2 + 3; the empty files are left out by default.
  EXPECT_EQ(copies.ExtraBytes, 100u + 20u);
  EXPECT_EQ(copies.Copies, 5u);
}

// ---- Randomized against a plain computation ---------------------------------------

struct Made {
  std::string Name;
  std::uint32_t Size;
  std::uint32_t Stamp;
  std::uint32_t Catalogue;
  // What File returned for this record. Together with Catalogue it identifies the file and is
  // compared with FileRecord's Offset.
  std::uint32_t Offset;
};

TEST(CopiesRandomTest, AgreeWithAPlainMapOverEveryFile) {
  testutil::TempDir dir;
  // The fixed seed gives the same files on each run. Draws use % because the results of standard
  // distributions differ between libraries.
  std::mt19937 random(1234);
  // Ten names, several differing in case alone, with 6 sizes and 2 stamps make at most 120 keys,
  // so repeats are frequent.
  const std::vector<std::string> names = {"a.txt", "A.TXT", "b.jpg",  "B.jpg",  "c",
                                          "C",     "d.iso", "readme", "README", "x.dat"};
  const std::vector<std::uint32_t> sizes = {0, 1, 5, 5000, kMiB, 2 * kMiB};
  const std::vector<std::uint32_t> stamps = {kS1, kS2};
  std::vector<std::string> paths;
  std::vector<Made> made;
  for (std::uint32_t c = 0; c < 4; ++c) {
    paths.push_back(WriteCatalogue(dir, "r" + std::to_string(c) + ".kvb", [&](DataSetBuilder& b) {
      const int discs = 1 + static_cast<int>(random() % 3);
      for (int d = 0; d < discs; ++d) {
        b.Disc(true, 0, DiscData("D" + std::to_string(d)));
        int depth = 0;
        for (int i = 0; i < 60; ++i) {
          const unsigned roll = random() % 10;
          // Nesting stays between 0 and 4: a roll that would leave this range makes a file
          // instead.
          if (roll == 0 && depth < 4) {
            b.Folder("f" + std::to_string(random() % 3));
            ++depth;
          } else if (roll == 1 && depth > 0) {
            b.EndFolder();
            --depth;
          } else {
            // Values in braces are evaluated left to right, so the draws come in a fixed order.
            Made m{names[random() % names.size()], sizes[random() % sizes.size()],
                   stamps[random() % stamps.size()], c, 0};
            m.Offset = b.File(m.Name, m.Size, static_cast<std::int32_t>(m.Stamp));
            made.push_back(m);
          }
        }
        for (; depth > 0; --depth) b.EndFolder();
        b.EndDisc();
      }
    }));
  }

  // The bits of mode switch Case, Stamp, Empty and SizeOnly. Under SizeOnly, case and stamp play
  // no part and bit 0 picks the minimum size instead: mode 8 uses 1 MiB, mode 9 uses 1.
  for (int mode = 0; mode < 16; ++mode) {
    KeyRules rules;
    rules.Case = mode & 1;
    rules.Stamp = mode & 2;
    rules.Empty = mode & 4;
    rules.SizeOnly = mode & 8;
    if (rules.SizeOnly) {
      rules.Case = rules.Stamp = false;
      rules.MinSize = (mode & 1) ? 1 : kMiB;
    }
    SCOPED_TRACE("mode " + std::to_string(mode));
    // The plain computation: a map from the key to every file, in catalogue then file order.
    using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;
    std::map<Key, std::vector<std::pair<std::uint32_t, std::uint32_t>>> byKey;
    for (const Made& m : made) {
      if (!rules.Empty && m.Size == 0) continue;
      if (rules.SizeOnly && m.Size < rules.MinSize) continue;
      // Size-only gives all files one name, and an unused stamp becomes 0 below, so what the rules
      // ignore cannot separate files.
      std::string name = rules.SizeOnly ? "" : m.Name;
      if (!rules.Case) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char ch) { return static_cast<char>(std::tolower(ch)); });
      }
      byKey[Key{name, m.Size, rules.Stamp ? m.Stamp : 0}].emplace_back(m.Catalogue, m.Offset);
    }
    // A set, because the order of groups with equal bytes to win back is left open; the loop below
    // checks just that these bytes never rise.
    std::set<std::vector<std::pair<std::uint32_t, std::uint32_t>>> wantGroups;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wantSingles;
    std::uint64_t wantExtra = 0;
    for (const auto& [key, files] : byKey) {
      if (files.size() > 1) {
        wantGroups.insert(files);
        wantExtra += std::uint64_t{std::get<1>(key)} * (files.size() - 1);
      } else {
        wantSingles.push_back(files[0]);
      }
    }
    // The map runs by key, so the singles must be sorted into the catalogue and file order that
    // SingleFiles is expected to give.
    std::sort(wantSingles.begin(), wantSingles.end());

    const Catalogues catalogues = LoadForKeys(paths, rules);
    const CopyResult copies = FindCopies(catalogues, rules);
    std::set<std::vector<std::pair<std::uint32_t, std::uint32_t>>> gotGroups;
    std::uint64_t previous = ~std::uint64_t{0};
    for (const CopyGroup& group : copies.Groups) {
      EXPECT_LE(group.ExtraBytes, previous) << "most bytes to win back first";
      previous = group.ExtraBytes;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> files;
      for (std::uint32_t i = 0; i < group.Count; ++i) {
        const Ref ref = copies.Unpack(copies.Refs[group.First + i]);
        files.emplace_back(ref.Catalogue, catalogues[ref.Catalogue]->Files[ref.File].Offset);
      }
      EXPECT_TRUE(std::is_sorted(files.begin(), files.end()))
          << "copies in catalogue and file order";
      gotGroups.insert(files);
    }
    EXPECT_EQ(gotGroups, wantGroups);
    EXPECT_EQ(copies.ExtraBytes, wantExtra);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> gotSingles;
    FindSingles(catalogues, rules);
    for (const Ref& ref : SingleFiles(catalogues)) {
      gotSingles.emplace_back(ref.Catalogue, catalogues[ref.Catalogue]->Files[ref.File].Offset);
    }
    EXPECT_EQ(gotSingles, wantSingles);
  }
}

// ---- Identical folders ------------------------------------------------------------

void PhotoTree(DataSetBuilder& b, std::string_view top) {
  // 3 files and 6000 bytes in all, of which Sub has 1 file and 3000 bytes.
  b.Folder(top);
  b.File("a.jpg", 1000);
  b.File("b.jpg", 2000);
  b.Folder("Sub");
  b.File("c.jpg", 3000);
  b.EndFolder();
  b.EndFolder();
}

// Some folders here must not be reported. Backup has as many files and bytes as Photos, but one
// level further down. Different has a b.jpg one byte larger, and the two empty folders hold
// nothing to win back.
TEST(SameFoldersTest, ReportedOnceAtTheHighestLevel) {
  testutil::TempDir dir;
  const std::vector<std::string> paths = {
      WriteCatalogue(dir, "a.kvb",
                     [](DataSetBuilder& b) {
                       b.Disc(true, 0, DiscData("A"));
                       b.Folder("Backup");
                       PhotoTree(b, "Photos");
                       b.EndFolder();
                       // Sub's content once more, in a folder of another name and
                       // in another order: a copy not covered by Photos.
                       b.Folder("Loose");
                       b.File("C.JPG", 3000);
                       b.EndFolder();
                       b.EndDisc();
                     }),
      WriteCatalogue(dir, "b.kvb",
                     [](DataSetBuilder& b) {
                       b.Disc(true, 0, DiscData("B"));
                       PhotoTree(b, "Pictures");  // another name, same content
                       b.Folder("Different");
                       b.File("a.jpg", 1000);
                       b.File("b.jpg", 2001);
                       b.EndFolder();
                       b.Folder("Empty");
                       b.EndFolder();
                       b.Folder("Empty too");
                       b.EndFolder();
                       b.EndDisc();
                     }),
  };
  KeyRules rules;
  // FindSameFolders takes no rules, so Folders, and Case further down, must be set before
  // LoadForKeys.
  rules.Folders = true;
  std::vector<std::string> shown;
  {
    const Catalogues catalogues = LoadForKeys(paths, rules);
    const std::vector<FolderGroup> groups = FindSameFolders(catalogues);
    for (const FolderGroup& group : groups) {
      std::string line =
          std::to_string(group.Files) + " files, " + std::to_string(group.Bytes) + ":";
      for (const FolderRef& copy : group.Copies) {
        line += " " + std::to_string(copy.Catalogue) + ":" +
                catalogues[copy.Catalogue]->FolderPath(copy.Place);
      }
      shown.push_back(line);
    }
  }
  // Photos = Pictures (Sub inside them is not shown again), and Sub = Loose
  // with a third copy: shown since Loose lies in no copy of Photos.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "3 files, 6000: 0:Backup/Photos 1:Pictures",
                       "1 files, 3000: 0:Backup/Photos/Sub 0:Loose 1:Pictures/Sub"}));

  // With letter case counting, C.JPG is no longer c.jpg.
  rules.Case = true;
  // Loose now drops out of the second group. The two Sub folders left both lie inside copies of
  // the first group, so one group remains.
  const Catalogues exact = LoadForKeys(paths, rules);
  EXPECT_EQ(FindSameFolders(exact).size(), 1u);
}

// ---- Damaged and missing catalogues -------------------------------------------------

TEST(LoadTest, DamageKeepsWhatCameBeforeAndIsNamed) {
  testutil::TempDir dir;
  std::uint32_t badAt = 0;
  const std::string damaged = WriteCatalogue(dir, "damaged.kvb", [&](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("D"));
    b.File("kept.txt", 10);
    // Byte returns the offset that the message must name. The file added after it is lost,
    // although its own record is intact.
    badAt = b.Byte(0x77);
    b.File("lost.txt", 10);
    b.EndDisc();
  });
  const std::string bad = dir.Write("bad.kvb", std::vector<std::uint8_t>(300, 'x'));
  KeyRules rules;
  // Each path keeps its slot even when it cannot be loaded, so the indices below follow this list.
  const Catalogues catalogues = LoadForKeys({damaged, bad, dir.File("missing.kvb")}, rules);
  ASSERT_EQ(catalogues[0]->Files.size(), 1u);
  EXPECT_EQ(catalogues[0]->FileName(catalogues[0]->Files[0]), "kept.txt");
  EXPECT_EQ(catalogues[0]->End().Walk, KVB_BAD_RECORD);
  EXPECT_EQ(LoadProblem(*catalogues[0]),
            "damaged record at offset " + std::to_string(badAt) +
                " (byte 0x77): only the 1 file and 1 disc before it take part (KVB_BAD_RECORD)");
  EXPECT_EQ(LoadProblem(*catalogues[1]),
            std::string(KvbResultText(KVB_NOT_DATASET)) + " (KVB_NOT_DATASET)");
  EXPECT_EQ(LoadProblem(*catalogues[2]), "cannot open: no such file (KVB_NOT_OPEN)");
  EXPECT_TRUE(catalogues[2]->Files.empty());
  EXPECT_EQ(FindSingles(catalogues, rules).Files, 1u);
}

TEST(LoadTest, RecordsTakeTwentyFourBytesAndNoMoreThanNeeded) {
  testutil::TempDir dir;
  const std::string path = WriteCatalogue(dir, "a.kvb", [](DataSetBuilder& b) {
    b.Disc();
    for (int i = 0; i < 1000; ++i) b.File("f" + std::to_string(i), static_cast<std::uint32_t>(i));
    b.EndDisc();
  });
  Catalogue catalogue;
  catalogue.Load(path, LoadOptions{});
  EXPECT_EQ(catalogue.Files.size(), 1000u);
  EXPECT_EQ(catalogue.Files.capacity(), 1000u);  // counted first, never grown
  // A thousand records thus take 24000 bytes; a new field that enlarges FileRecord makes this
  // fail.
  EXPECT_EQ(sizeof(FileRecord), 24u);
}

}  // namespace
}  // namespace kvb::across
