/*
 * Tests Diff on small catalogues whose changes can be worked out by hand, then on random ones, and
 * checks the wording of ChangeCounts and TotalCounts. Run writes an old and a new catalogue
 * through builder callbacks, loads both and compares them; Describe turns the result into one
 * string per change, so expectations read as plain lists. The random test builds its own
 * catalogues and works out the expected lines with ordinary maps of paths. The wording test needs
 * no catalogue, as it fills the counts directly.
 */
#include "across/changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "across/across_testing.h"
#include "across/changes_report.h"

namespace kvb::across {
namespace {

using acrosstest::DiscData;
using acrosstest::WriteCatalogue;
using writer::DataSetBuilder;

// Two stamps that differ; the tests depend only on their being unequal, and the random test adds
// small offsets to the first.
constexpr std::int32_t kS1 = 0x30CF6DAF;
constexpr std::int32_t kS2 = 0x30D06000;

// Each change as "kind disc old-path new-path".
std::vector<std::string> Describe(const Catalogue& a, const Catalogue& b, const DiffResult& r) {
  // Indexed by the numeric value of ChangeKind, so the entries must stand in the order of that
  // enum; a kind inserted there needs its name at the same position here.
  static const char* kNames[] = {"-disc", "+disc", "-folder", "+folder",
                                 "-file", "+file", "changed", "moved"};
  // A file directly in the disc root has an empty folder path, so the slash is added only after a
  // real folder: "twin" in the root, "Docs/new.txt" below one.
  const auto filePath = [](const Catalogue& c, std::uint32_t f) {
    const std::string folder = c.FolderPath(c.Files[f].Place);
    return (folder.empty() ? "" : folder + "/") + std::string(c.FileName(c.Files[f]));
  };
  std::vector<std::string> lines;
  for (const Change& change : r.Changes) {
    const DiscPair& pair = r.Discs[change.Pair];
    std::string line = kNames[static_cast<int>(change.Kind)];
    // The old catalogue names the disc wherever the pair has an old side. Matched by number, the
    // pair of old "Alpha" and new "Twin" is therefore printed as "Alpha".
    line += " " + std::string(pair.Old != kNoPlace ? a.DiscName(pair.Old) : b.DiscName(pair.New));
    // Relies on the enum listing every file kind from Removed onwards, after the disc and folder
    // kinds.
    const bool file = change.Kind >= ChangeKind::Removed;
    const bool folder =
        change.Kind == ChangeKind::RemovedFolder || change.Kind == ChangeKind::AddedFolder;
    // Old and New are indexes into the files or the folders, depending on the kind. A whole-disc
    // change gets no path at all, so its line ends with the disc name.
    if (change.Old != kNoPlace && (file || folder)) {
      line += " " + (file ? filePath(a, change.Old) : a.FolderPath(change.Old));
    }
    // A change with both sides prints both paths, which is why a changed file shows the same path
    // twice and a moved one its old path, then its new one.
    if (change.New != kNoPlace && (file || folder)) {
      line += " " + (file ? filePath(b, change.New) : b.FolderPath(change.New));
    }
    lines.push_back(line);
  }
  return lines;
}

// Holds the two catalogues of the latest Run, because a DiffResult carries only indexes and can't
// be put into words without them.
class DiffTest : public ::testing::Test {
 protected:
  DiffResult Run(const std::function<void(DataSetBuilder&)>& before,
                 const std::function<void(DataSetBuilder&)>& after, bool byNumber = false) {
    // Both names use the same number, which goes up only with the second: old0.kvb and new0.kvb,
    // then old1.kvb and new1.kvb. A second Run in one test thus doesn't write over the files of
    // catalogues still held in a_ and b_.
    const std::string a = WriteCatalogue(dir_, "old" + std::to_string(runs_) + ".kvb", before);
    const std::string b = WriteCatalogue(dir_, "new" + std::to_string(runs_++) + ".kvb", after);
    LoadForDiff(a, b, a_, b_);
    // A load that ended badly would yield a misleading diff, so it is reported here, ahead of the
    // mismatches it causes.
    EXPECT_TRUE(a_->End().Ok() && b_->End().Ok());
    return Diff(*a_, *b_, byNumber);
  }
  // Valid only for the result of the latest Run, since an earlier result's indexes would be looked
  // up in the wrong catalogues.
  std::vector<std::string> Lines(const DiffResult& r) { return Describe(*a_, *b_, r); }

  // Declared before the catalogues and so destroyed after them: they are released before the
  // directory their files were written to.
  testutil::TempDir dir_;
  int runs_ = 0;
  std::unique_ptr<Catalogue> a_, b_;
};

// One disc with each kind of file and folder change, plus an unchanged file at another position.
// The expected list also fixes the order of the report: folders first, then removed, added,
// changed and moved files.
TEST_F(DiffTest, FilesAndFoldersByPath) {
  const DiffResult r = Run(
      [](DataSetBuilder& b) {
        b.Disc(true, 0, DiscData("Photos"));
        b.Folder("Docs");
        b.File("same.txt", 10, kS1);
        b.File("bigger.txt", 10, kS1);
        b.File("touched.txt", 10, kS1);
        b.File("gone.txt", 10, kS1);
        b.File("wander.txt", 30, kS1);
        b.EndFolder();
        b.Folder("Tmp");
        b.EndFolder();
        b.EndDisc();
      },
      [](DataSetBuilder& b) {
        b.Disc(true, 0, DiscData("Photos"));
        b.Folder("Docs");
        b.File("touched.txt", 10, kS2);
        b.File("same.txt", 10, kS1);  // order within a folder does not matter
        b.File("bigger.txt", 12, kS1);
        b.File("new.txt", 5, kS1);
        b.File("WANDER.TXT", 30, kS1);  // another name: no move
        b.EndFolder();
        b.Folder("Archive");
        b.File("wander.txt", 30, kS1);
        b.EndFolder();
        b.EndDisc();
      });
  EXPECT_EQ(Lines(r), (std::vector<std::string>{
                          "-folder Photos Tmp",
                          "+folder Photos Archive",
                          "-file Photos Docs/gone.txt",
                          "+file Photos Docs/new.txt",
                          "+file Photos Docs/WANDER.TXT",
                          "changed Photos Docs/bigger.txt Docs/bigger.txt",
                          "changed Photos Docs/touched.txt Docs/touched.txt",
                          "moved Photos Docs/wander.txt Archive/wander.txt",
                      }));
  ASSERT_EQ(r.Discs.size(), 1u);
  const DiscPair& p = r.Discs[0];
  // The sums follow from the sizes above. Added is new.txt and WANDER.TXT, 5 + 30 = 35 bytes;
  // changed is bigger.txt and touched.txt, 10 + 10 = 20 bytes before and 12 + 10 = 22 after. The
  // moved 30 bytes count as neither added nor removed.
  EXPECT_EQ(std::vector<std::uint64_t>({p.Added, p.AddedBytes, p.Removed, p.RemovedBytes, p.Changed,
                                        p.ChangedOldBytes, p.ChangedNewBytes, p.Moved, p.MovedBytes,
                                        p.AddedFolders, p.RemovedFolders}),
            std::vector<std::uint64_t>({2, 35, 1, 10, 2, 20, 22, 1, 30, 1, 1}));
}

// Each of x, y and z leaves A for B, but only x keeps both size and stamp; y and z must come out
// as a removal and an addition. Of the two old twins, one pairs with the twin still in A, which
// leaves the other free to be the move to B.
TEST_F(DiffTest, MovesNeedTheSameNameSizeAndStamp) {
  const DiffResult r = Run(
      [](DataSetBuilder& b) {
        b.Disc(true, 0, DiscData("D"));
        b.Folder("A");
        b.File("x", 1, kS1);
        b.File("y", 1, kS1);
        b.File("z", 1, kS1);
        b.File("twin", 4, kS1);
        b.File("twin", 4, kS1);  // the same path twice: each pairs once
        b.EndFolder();
        b.EndDisc();
      },
      [](DataSetBuilder& b) {
        b.Disc(true, 0, DiscData("D"));
        b.Folder("A");
        b.File("twin", 4, kS1);
        b.EndFolder();
        b.Folder("B");
        b.File("x", 1, kS1);  // moved
        b.File("y", 2, kS1);  // other size
        b.File("z", 1, kS2);  // other stamp
        b.File("twin", 4, kS1);
        b.EndFolder();
        b.EndDisc();
      });
  EXPECT_EQ(Lines(r), (std::vector<std::string>{
                          "+folder D B",
                          "-file D A/y",
                          "-file D A/z",
                          "+file D B/y",
                          "+file D B/z",
                          "moved D A/x B/x",
                          "moved D A/twin B/twin",
                      }));
}

// Two files at one path, listed in the other order: equal files pair first,
// so nothing changed; a real change among twins is still one change.
TEST_F(DiffTest, TwinsAtOnePathPairEqualFilesFirst) {
  // Builds a disc with two files of the same path and stamp that differ only in size, in the given
  // order.
  const auto twins = [](std::uint32_t first, std::uint32_t second) {
    return [=](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("D"));
      b.File("twin", first, kS1);
      b.File("twin", second, kS1);
      b.EndDisc();
    };
  };
  EXPECT_EQ(Lines(Run(twins(1, 2), twins(2, 1))), std::vector<std::string>{});
  // Size 1 pairs with size 1, leaving 2 -> 3 as the one change. Pairing by position would give 1
  // -> 3 and 2 -> 1, two changes.
  const DiffResult r = Run(twins(1, 2), twins(3, 1));
  EXPECT_EQ(Lines(r), std::vector<std::string>{"changed D twin twin"});
  EXPECT_EQ(r.Discs[0].ChangedOldBytes, 2u);
  EXPECT_EQ(r.Discs[0].ChangedNewBytes, 3u);
}

// The same two catalogues are compared both ways. Every disc holds a file named after it, so a
// pairing of differently named discs shows up as a removed and an added file.
TEST_F(DiffTest, DiscsMatchByNameInOrderOrByNumber) {
  const auto before = [](DataSetBuilder& b) {
    for (const char* name : {"Alpha", "Beta", "Twin", "Twin", "Gone"}) {
      b.Disc(true, 0, DiscData(name));
      b.File(std::string(name) + ".txt", 1);
      b.EndDisc();
    }
  };
  const auto after = [](DataSetBuilder& b) {
    for (const char* name : {"Twin", "Beta", "Alpha", "Twin", "New"}) {
      b.Disc(true, 0, DiscData(name));
      b.File(std::string(name) + ".txt", 1);
      b.EndDisc();
    }
  };
  const DiffResult byName = Run(before, after);
  EXPECT_EQ(Lines(byName), (std::vector<std::string>{"-disc Gone", "+disc New"}));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const DiscPair& p : byName.Discs) pairs.emplace_back(p.Old, p.New);
  // Pairs come in the order of the old discs, with discs found only in the new catalogue at the
  // end. The first old "Twin" (2) takes the first new one (0), the second (3) takes the second
  // (3).
  EXPECT_EQ(pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                       {0, 2}, {1, 1}, {2, 0}, {3, 3}, {4, kNoPlace}, {kNoPlace, 4}}));
  // A disc on one side only gives a single line in the list, yet its files still count in the
  // pair's sums.
  EXPECT_EQ(byName.Discs[4].Removed, 1u);
  EXPECT_EQ(byName.Discs[5].AddedBytes, 1u);

  // By number the names do not count: disc 1 "Alpha" is disc 1 "Twin".
  const DiffResult byNumber = Run(before, after, true);
  // Discs 1 and 3 (counted from 0) have the same name on both sides, and so the same file, and add
  // no lines. "Gone" and "New" now form a pair, so no disc is added or removed.
  EXPECT_EQ(Lines(byNumber),
            (std::vector<std::string>{"-file Alpha Alpha.txt", "+file Alpha Twin.txt",
                                      "-file Twin Twin.txt", "+file Twin Alpha.txt",
                                      "-file Gone Gone.txt", "+file Gone New.txt"}));
}

// ---- Randomized against a plain computation ---------------------------------------

TEST(DiffRandomTest, AgreesWithPlainMapsOfPaths) {
  // The fixed seed gives the same rounds on each run, so a failure can be repeated; the trace
  // below names the round.
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testutil::TempDir dir;
    // A tree: folder paths, and files as path -> (size, stamp), per disc name.
    struct File {
      std::string Folder, Name;
      std::uint32_t Size, Stamp;
    };
    using Disc = std::vector<File>;
    std::map<std::string, Disc> old;
    // Each parent stands before its children and the root comes first. The writer below opens
    // folders in this order and the expected moves are sorted by it.
    const std::vector<std::string> folders = {"", "a", "a/b", "c", "c/d", "c/d/e"};
    for (const char* disc : {"One", "Two", "Three"}) {
      if (random() % 4 == 0) continue;
      std::set<std::string> used;
      Disc& files = old[disc];
      for (int i = 0; i < 30; ++i) {
        // Few names, sizes and stamps on purpose: with 12 names, 3 sizes and 2 stamps, equal files
        // often turn up in several folders, and the choice of partner for a move gets tested.
        File f{folders[random() % folders.size()], "f" + std::to_string(random() % 12),
               static_cast<std::uint32_t>(random() % 3),
               static_cast<std::uint32_t>(kS1 + random() % 2)};
        // Keeps the first file at a path only, because the maps of the plain computation hold one
        // file per path; twins have their own test above.
        if (used.insert(f.Folder + "/" + f.Name).second) files.push_back(f);
      }
    }
    std::map<std::string, Disc> now = old;
    for (auto& [name, files] : now) {
      for (File& f : files) {
        // Each edit has a chance of one in eight, so about half of the files (rolls 4 to 7) stay
        // as they were.
        const unsigned roll = random() % 8;
        if (roll == 0) f.Size += 1;
        if (roll == 1) f.Stamp += 2;
        if (roll == 2)
          f.Folder = folders[random() % folders.size()];  // may collide: then not a move
        // Only a mark: erasing here would disturb the loop over the same vector, so marked files
        // are dropped after it.
        if (roll == 3) f.Name = "gone";
      }
      std::erase_if(files, [](const File& f) { return f.Name == "gone"; });
      // No path twice in the new one either.
      std::set<std::string> used;
      std::erase_if(files,
                    [&](const File& f) { return !used.insert(f.Folder + "/" + f.Name).second; });
      // The other names are "f0" to "f11", so this path can't collide with one already there.
      if (random() % 3 == 0)
        files.push_back(File{"c", "fresh", 9, static_cast<std::uint32_t>(kS1)});
    }
    if (random() % 3 == 0) now.erase(now.begin());
    if (random() % 3 == 0) now["Four"] = Disc{File{"", "x", 1, static_cast<std::uint32_t>(kS1)}};

    // Writes the discs with every folder of `folders` present, files in their folders.
    const auto write = [&](const std::map<std::string, Disc>& discs) {
      // The map is captured by reference and read only when WriteCatalogue calls the builder; old
      // and now both outlive those calls.
      return [&discs, &folders](DataSetBuilder& b) {
        for (const auto& [name, files] : discs) {
          b.Disc(true, 0, DiscData(name));
          // Folders nest by path: open them in the list's order, closing as needed.
          std::vector<std::string> open;
          for (const std::string& folder : folders) {
            // A folder stays open while the next path begins with it and a slash: "a" stays for
            // "a/b", and both close before "c". The slash keeps a sibling that merely begins with
            // the same letters from passing as a child.
            while (!open.empty() && folder.rfind(open.back() + "/", 0) != 0 && !folder.empty()) {
              b.EndFolder();
              open.pop_back();
            }
            if (!folder.empty()) {
              // Takes the last part of the path, "e" of "c/d/e". Without a slash find_last_of
              // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
              b.Folder(folder.substr(folder.find_last_of('/') + 1));
              open.push_back(folder);
            }
            // A folder's files are written before its subfolders are opened, so they land in the
            // folder itself.
            for (const File& f : files) {
              if (f.Folder == folder) b.File(f.Name, f.Size, static_cast<std::int32_t>(f.Stamp));
            }
          }
          for (; !open.empty(); open.pop_back()) b.EndFolder();
          b.EndDisc();
        }
      };
    };
    const std::string a = WriteCatalogue(dir, "old.kvb", write(old));
    const std::string b = WriteCatalogue(dir, "new.kvb", write(now));
    std::unique_ptr<Catalogue> ca, cb;
    LoadForDiff(a, b, ca, cb);
    const DiffResult got = Diff(*ca, *cb, false);
    std::multiset<std::string> gotSet;
    for (const std::string& line : Describe(*ca, *cb, got)) {
      // Folder changes aren't part of the plain computation. The text search is enough because no
      // disc, folder or file name used here contains "folder".
      if (line.find("folder") == std::string::npos) gotSet.insert(line);
    }

    // The plain computation.
    std::multiset<std::string> want;
    const auto path = [](const File& f) {
      return f.Folder.empty() ? f.Name : f.Folder + "/" + f.Name;
    };
    // A disc missing on one side is expected as one line, with none for its files.
    for (const auto& [name, files] : old) {
      if (!now.count(name)) want.insert("-disc " + name);
    }
    for (const auto& [name, files] : now) {
      if (!old.count(name)) want.insert("+disc " + name);
    }
    for (const auto& [name, before] : old) {
      if (!now.count(name)) continue;
      const Disc& after = now.at(name);
      std::map<std::string, const File*> bp, ap;
      for (const File& f : before) bp[path(f)] = &f;
      for (const File& f : after) ap[path(f)] = &f;
      std::vector<const File*> removed, added;
      for (const File& f : before) {
        auto it = ap.find(path(f));
        if (it == ap.end()) {
          removed.push_back(&f);
        } else if (it->second->Size != f.Size || it->second->Stamp != f.Stamp) {
          want.insert("changed " + name + " " + path(f) + " " + path(f));
        }
      }
      for (const File& f : after) {
        if (!bp.count(path(f))) added.push_back(&f);
      }
      // Moves pair up in file order: folders in the list's order, files in each as written.
      const auto fileOrder = [&](const File* x, const File* y) {
        return std::find(folders.begin(), folders.end(), x->Folder) <
               std::find(folders.begin(), folders.end(), y->Folder);
      };
      std::stable_sort(removed.begin(), removed.end(), fileOrder);
      std::stable_sort(added.begin(), added.end(), fileOrder);
      for (const File* r : removed) {
        // Takes the first added file that matches, then sets its entry to null so that it can't
        // serve a second move; the null check skips those entries. What is left at the end counts
        // as added.
        auto it = std::find_if(added.begin(), added.end(), [&](const File* x) {
          return x != nullptr && x->Name == r->Name && x->Size == r->Size && x->Stamp == r->Stamp;
        });
        if (it != added.end()) {
          want.insert("moved " + name + " " + path(*r) + " " + path(**it));
          *it = nullptr;
        } else {
          want.insert("-file " + name + " " + path(*r));
        }
      }
      for (const File* x : added) {
        if (x != nullptr) want.insert("+file " + name + " " + path(*x));
      }
    }
    // Multisets compare the lines regardless of order but still notice a line reported twice.
    EXPECT_EQ(gotSet, want);
  }
}

// What people read of a disc's changes: the counts in words, zero ones left out.
TEST(ChangeWordingTest, LeavesOutZeroAndSaysOneInTheSingular) {
  // Derives most byte sums from the counts, so each row can be checked by hand: 1 removed gives 3
  // b, 1 changed gives 10 b -> 12 b and 2 moved give 14 b.
  const auto pair = [](std::uint64_t added, std::uint64_t addedBytes, std::uint64_t removed,
                       std::uint64_t changed, std::uint64_t moved, std::uint64_t addedFolders,
                       std::uint64_t removedFolders) {
    DiscPair p;
    p.Added = added;
    p.AddedBytes = addedBytes;
    p.Removed = removed;
    p.RemovedBytes = removed * 3;
    p.Changed = changed;
    p.ChangedOldBytes = changed * 10;
    p.ChangedNewBytes = changed * 12;
    p.Moved = moved;
    p.MovedBytes = moved * 7;
    p.AddedFolders = addedFolders;
    p.RemovedFolders = removedFolders;
    return p;
  };
  const struct {
    DiscPair Pair;
    const char* Words;
  } cases[] = {
      {pair(0, 0, 0, 0, 0, 0, 0), "no changes"},
      {pair(1, 2, 0, 0, 0, 0, 0), "1 file added (2 b)"},
      {pair(2, 2048, 0, 0, 0, 0, 0), "2 files added (2.00 Kb)"},
      {pair(0, 0, 1, 0, 0, 0, 0), "1 file removed (3 b)"},
      {pair(0, 0, 0, 1, 0, 0, 0), "1 file changed (10 b -> 12 b)"},
      {pair(0, 0, 0, 0, 2, 0, 0), "2 files moved (14 b)"},
      {pair(0, 0, 0, 0, 0, 1, 0), "1 folder added"},
      {pair(0, 0, 0, 0, 0, 0, 3), "3 folders removed"},
      {pair(1, 0, 1, 0, 0, 1, 1),
       "1 file added (0 b); 1 file removed (3 b); 1 folder added; 1 folder removed"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangeCounts(c.Pair), c.Words);

  ChangeTotal total;
  EXPECT_EQ(TotalCounts(total), "no changes");
  total.RemovedDiscs = 1;
  EXPECT_EQ(TotalCounts(total), "1 disc removed");
  total.AddedDiscs = 2;
  // Folder counts come from Sums and disc counts from the total itself; the wording puts the discs
  // last, and added before removed.
  total.Sums = pair(0, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(TotalCounts(total), "1 folder added; 2 discs added; 1 disc removed");
}

}  // namespace
}  // namespace kvb::across
