#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/index.h"

#include "maintain/change.h"
#include "maintain/source.h"
#include "store/kvb32.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "store/platform_change.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::maintain {
namespace {

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;
using writer::DataSetBuilder;

std::vector<std::uint8_t> DiscData(const std::string& name) {
  return std::vector<std::uint8_t>(name.begin(), name.end());
}

// A catalogue of discs named `names`, disc i holding i + 1 files.
std::vector<std::uint8_t> Discs(const std::vector<std::string>& names) {
  DataSetBuilder b;
  for (std::size_t i = 0; i < names.size(); ++i) {
    b.Disc(true, 0, DiscData(names[i]));
    b.Folder("f");
    for (std::size_t f = 0; f <= i; ++f) b.File(names[i] + std::to_string(f) + ".txt", 10);
    b.EndFolder();
    b.EndDisc();
  }
  return b.Take();
}

// The bytes of each disc run, by name, and whether the catalogue is whole.
struct Read {
  bool Whole = false;
  std::vector<std::string> Names;
  std::vector<std::vector<std::uint8_t>> Runs;
};
Read ReadBack(const std::string& path) {
  Read read;
  Source source;
  std::string error;
  EXPECT_TRUE(source.Open(path, error)) << error;
  read.Whole = source.Whole();
  for (std::size_t d = 0; d < source.Discs().size(); ++d) {
    read.Names.emplace_back(source.DiscName(d));
    const ByteRun run = source.Discs()[d];
    read.Runs.emplace_back(source.Map().View() + run.Begin, source.Map().View() + run.End);
  }
  return read;
}

class ChangeTest : public ::testing::Test {
 protected:
  std::string Cat(const std::vector<std::string>& names, const std::string& file = "cat.kvb") {
    return dir_.Write(file, Discs(names));
  }
  // A folder holding `files` files.
  std::string Folder(const std::string& name, int files) {
    const fs::path folder = dir_.Path() / "folders" / name;
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) std::ofstream(folder / ("file" + std::to_string(i))) << i;
    return folder.string();
  }
  ChangeOptions options_;
  ChangeReport report_;
  TempDir dir_;
};

// Each verb gives the discs it should, and the discs it does not touch are
// the old bytes, run for run.
TEST_F(ChangeTest, VerbsKeepUntouchedDiscsByteForByte) {
  const std::string cat = Cat({"A", "B", "C"});
  const Read before = ReadBack(cat);
  ASSERT_EQ(before.Names, (std::vector<std::string>{"A", "B", "C"}));

  EXPECT_EQ(RemoveDiscs(cat, {"B"}, options_, report_).Text(), "");
  Read after = ReadBack(cat);
  EXPECT_TRUE(after.Whole);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(after.Runs[0], before.Runs[0]);
  EXPECT_EQ(after.Runs[1], before.Runs[2]);

  EXPECT_EQ(RenameDisc(cat, "#2", "M\xC3\xA4rz", options_, report_).Text(), "");
  after = ReadBack(cat);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"A", "M\xE4rz"}));
  EXPECT_EQ(after.Runs[0], before.Runs[0]);
  // The renamed disc differs in its data only.
  ASSERT_EQ(after.Runs[1].size(), before.Runs[2].size());
  EXPECT_TRUE(std::equal(after.Runs[1].begin() + 1 + kDiscDataSize, after.Runs[1].end(),
                         before.Runs[2].begin() + 1 + kDiscDataSize));

  EXPECT_EQ(AddDiscs(cat, {{Folder("new", 3), "D"}}, options_, report_).Text(), "");
  after = ReadBack(cat);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"A", "M\xE4rz", "D"}));
  EXPECT_EQ(after.Runs[0], before.Runs[0]);

  const std::string other = Cat({"X", "A"}, "other.kvb");
  const std::string merged = dir_.File("merged.kvb");
  EXPECT_EQ(MergeCatalogues(merged, {cat, other}, options_, report_).Text(), "");
  after = ReadBack(merged);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"A", "M\xE4rz", "D", "X", "A"}));
  EXPECT_EQ(after.Runs[4], ReadBack(other).Runs[1]);
  ASSERT_EQ(report_.Notes.size(), 1u);
  EXPECT_EQ(report_.Notes[0],
            "two discs named \"A\": " + cat + " #1 and " + other + " #2; both are kept");

  const std::string extract = dir_.File("extract.kvb");
  EXPECT_EQ(ExtractDiscs(extract, merged, {"#5", "D"}, options_, report_).Text(), "");
  after = ReadBack(extract);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"D", "A"}));
  EXPECT_EQ(after.Runs[1], ReadBack(other).Runs[1]);
}

TEST_F(ChangeTest, WhatIsRefusedAndWhy) {
  const std::string cat = Cat({"A", "B", "B"});
  const std::vector<std::uint8_t> bytes = ReadAll(cat);
  const struct {
    std::string error;
    std::string expected;
  } cases[] = {
      {RemoveDiscs(cat, {"Z"}, options_, report_).Text(),
       cat + " has no disc \"Z\" (kvbcat discs " + cat + " lists them; #N names disc N)"},
      {RemoveDiscs(cat, {"#4"}, options_, report_).Text(),
       cat + " has no disc \"#4\" (kvbcat discs " + cat + " lists them; #N names disc N)"},
      {RenameDisc(cat, "B", "C", options_, report_).Text(),
       "\"B\" names 2 discs of " + cat + " (#2, #3): name one by its number"},
      {AddDiscs(cat, {{Folder("A", 1), ""}}, options_, report_).Text(),
       cat + " holds a disc named \"A\" already (#1): kvbcat update " + cat + " \"A\" " +
           Folder("A", 1) + " re-catalogues it; --same-name adds another disc of that name"},
      {MergeCatalogues(cat, {cat}, options_, report_).Text(),
       cat + ": exists already, not overwritten"},
      {RemoveDiscs(dir_.File("missing.kvb"), {"A"}, options_, report_).Text(),
       "cannot change " + dir_.File("missing.kvb") + ": no such file"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
  EXPECT_EQ(ReadAll(cat), bytes) << "nothing changed";

  options_.SameName = true;
  EXPECT_EQ(AddDiscs(cat, {{Folder("A", 1), ""}}, options_, report_).Text(), "");
  EXPECT_EQ(ReadBack(cat).Names, (std::vector<std::string>{"A", "B", "B", "A"}));
}

// A name no disc can hold is refused by every verb that names a disc, before
// anything is catalogued or changed; a name with characters code page 1252
// cannot hold is stored with '?' and a warning, as before.
TEST_F(ChangeTest, NamesADiscCannotHoldAreRefused) {
  const std::string cat = Cat({"A"});
  const std::vector<std::uint8_t> bytes = ReadAll(cat);
  const std::string folder = Folder("f", 1);
  const std::string limit = "a disc's name holds at most 159 characters; this one has ";
  const struct {
    std::string Name;
    std::string Why;
  } cases[] = {
      {"a\tb", "a disc's name cannot hold a tab"},
      {"a\nb", "a disc's name cannot hold a newline"},
      {"\x1b[31m", "a disc's name cannot hold an escape character"},
      {"bell\x07", "a disc's name cannot hold a control character (U+0007)"},
      {"c1\xC2\x85", "a disc's name cannot hold a control character (U+0085)"},
      {std::string(160, 'n'), limit + "160"},
  };
  for (const auto& c : cases) {
    const std::string expected = "\"" + c.Name + "\" cannot name a disc: " + c.Why;
    EXPECT_EQ(RenameDisc(cat, "A", c.Name, options_, report_).Text(), expected);
    EXPECT_EQ(AddDiscs(cat, {{folder, c.Name}}, options_, report_).Text(),
              folder + ": " + expected);
    EXPECT_EQ(CreateCatalogue(dir_.File("new.kvb"), {{folder, c.Name}}, options_, report_).Text(),
              folder + ": " + expected);
  }
  EXPECT_EQ(RenameDisc(cat, "A", "", options_, report_).Text(),
            "\"\" cannot name a disc: a disc's name cannot be empty");
  // 159 characters of code page 1252 are 318 bytes of UTF-8: the stored length counts.
  std::string e159;
  for (int i = 0; i < 159; ++i) e159 += "\xC3\xA9";
  EXPECT_EQ(RenameDisc(cat, "A", e159 + "\xC3\xA9", options_, report_).Text(),
            "\"" + e159 + "\xC3\xA9\" cannot name a disc: " + limit + "160");
#ifndef _WIN32
  // A folder whose base name cannot be a disc's name needs one.
  const std::string tabbed = Folder("x\ty", 1);
  EXPECT_EQ(AddDiscs(cat, {{tabbed, ""}}, options_, report_).Text(),
            tabbed +
                ": its name \"x\ty\" cannot name a disc: a disc's name cannot hold a tab; "
                "give the disc a name (--name)");
#endif
  EXPECT_FALSE(fs::exists(dir_.File("new.kvb")));
  EXPECT_EQ(ReadAll(cat), bytes) << "nothing changed";

  EXPECT_EQ(RenameDisc(cat, "A", e159, options_, report_).Text(), "");
  EXPECT_EQ(RenameDisc(cat, "#1", "Z\xE2\x82\xAC\xE2\x98\x83", options_, report_).Text(), "");
  EXPECT_EQ(ReadBack(cat).Names, (std::vector<std::string>{"Z\x80?"}));
  ASSERT_EQ(report_.Notes.size(), 1u);
}

// A damaged catalogue is refused with the damage's offset; salvaged, the
// whole discs before it are kept and the rest is said to be left out.
TEST_F(ChangeTest, DamagedCataloguesAreRefusedOrSalvaged) {
  DataSetBuilder b;
  b.Disc(true, 0, DiscData("A"));
  b.File("a", 1);
  b.EndDisc();
  b.Disc(true, 0, DiscData("B"));
  b.File("b", 1);
  const std::uint32_t bad = b.Byte(0x99);
  b.File("c", 1);
  b.EndDisc();
  const std::string cat = dir_.Write("damaged.kvb", b.Bytes());
  const std::string expected = cat + ": damaged record at offset " + std::to_string(bad) +
                               " (byte 0x99); nothing was changed (kvbcat check " + cat +
                               " tells the same; --salvage keeps the whole discs before it)";
  // The discs' spans are whole: every verb that reads them first must
  // still learn of the damage from the records before it changes anything.
  const std::string folder = Folder("new", 1);
  for (const std::string& error : {RenameDisc(cat, "A", "Z", options_, report_).Text(),
                                   RemoveDiscs(cat, {"B"}, options_, report_).Text(),
                                   AddDiscs(cat, {{folder, "C"}}, options_, report_).Text(),
                                   UpdateDisc(cat, "B", folder, options_, report_, {}).Text()}) {
    EXPECT_EQ(error, expected);
  }
  EXPECT_EQ(ReadAll(cat), b.Bytes());

  options_.Salvage = true;
  EXPECT_EQ(RenameDisc(cat, "A", "Z", options_, report_).Text(), "");
  const Read after = ReadBack(cat);
  EXPECT_TRUE(after.Whole);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"Z"}));
  ASSERT_EQ(report_.Notes.size(), 1u);
  EXPECT_NE(report_.Notes[0].find(": kept the 1 whole disc before it; left out"), std::string::npos)
      << report_.Notes[0];
}

// Discs taken from their spans while the records are checked on a thread
// come out as reading every record finds them.
TEST_F(ChangeTest, DiscsBySpansAreTheDiscsOfTheRecords) {
  DataSetBuilder b;
  for (const char* name : {"A", "B", "C"}) {
    b.Disc(true, 0, DiscData(name));
    b.Folder("f");
    b.File("x", 1);
    b.EndFolder();
    b.EndDisc();
  }
  const std::string cat = dir_.Write("spans.kvb", b.Bytes());
  Source walked, spans;
  std::string error;
  ASSERT_TRUE(walked.Open(cat, error));
  ASSERT_TRUE(spans.Open(cat, error, true));
  EXPECT_TRUE(spans.Checking());
  EXPECT_TRUE(spans.Settle());
  EXPECT_FALSE(spans.Checking());
  ASSERT_EQ(spans.Discs().size(), 3u);
  for (std::size_t d = 0; d < 3; ++d) {
    EXPECT_EQ(spans.Discs()[d].Begin, walked.Discs()[d].Begin);
    EXPECT_EQ(spans.Discs()[d].End, walked.Discs()[d].End);
    EXPECT_EQ(spans.DiscEndMark(d), walked.DiscEndMark(d));
  }
}

// Runs of a catalogue whose end marks do not match its discs can read
// otherwise where they stand in a new catalogue: such a change is refused
// before anything is put in place.
TEST_F(ChangeTest, ANewCatalogueMustReadBackAsItShould) {
  DataSetBuilder b;
  b.Disc(true, 0, DiscData("A"));
  b.Raw({RT_END_FOLDER, RT_END_FOLDER});
  b.EndDisc();
  const std::string odd = dir_.Write("odd.kvb", b.Bytes());
  ASSERT_EQ(ReadBack(odd).Names, (std::vector<std::string>{"A"}));
  const std::string merged = dir_.File("merged.kvb");
  EXPECT_EQ(MergeCatalogues(merged, {odd, odd}, options_, report_).Text(),
            "cannot write " + merged +
                ": the new catalogue would read as 1 disc instead of 2 (the end marks of the "
                "catalogue's discs do not match them); nothing was changed");
  EXPECT_FALSE(fs::exists(merged));
}

TEST_F(ChangeTest, OneChangerAtATimeAndReadOnlyCatalogues) {
  const std::string cat = Cat({"A", "B"});
  platform::ChangeLock other;
  ASSERT_TRUE(other.Acquire(cat, false));
  options_.Wait = false;
  EXPECT_EQ(RemoveDiscs(cat, {"A"}, options_, report_).Text(),
            cat + " is being changed by another program");
  other.Release();

#ifndef _WIN32
  // A program that has it open for writing (and may write a header field
  // into the file) is another changer too.
  TKvbHandle* writer = nullptr;
  ASSERT_EQ(KvbOpen(writer, cat.c_str(), 0), KVB_OK);
  EXPECT_EQ(RenameDisc(cat, "A", "Z", options_, report_).Text(),
            cat + " is being changed by another program");
  KvbClose(writer);
  EXPECT_EQ(RenameDisc(cat, "Z", "A", options_, report_).Text(),
            cat + " has no disc \"Z\" (kvbcat discs " + cat + " lists them; #N names disc N)");

  fs::permissions(cat, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(RemoveDiscs(cat, {"A"}, options_, report_).Text(),
            "cannot change " + cat + ": permission denied");
  EXPECT_EQ(ReadBack(cat).Names, (std::vector<std::string>{"A", "B"}));
#endif
  // Nothing is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Update re-catalogues a disc in its place, keeping its name and number;
// the review sees both versions before the new one is put in place, and a
// dry run leaves the catalogue as it was.
TEST_F(ChangeTest, UpdateReplacesOneDiscInItsPlace) {
  const std::string cat = Cat({"A", "B", "C"});
  const std::vector<std::uint8_t> bytes = ReadAll(cat);
  const std::string folder = Folder("b-now", 5);
  std::string reviewedOld, reviewedNew;
  const auto review = [&](const std::string& oldPath, const std::string& newPath) {
    reviewedOld = oldPath;
    reviewedNew = newPath;
    EXPECT_EQ(ReadBack(newPath).Names, (std::vector<std::string>{"A", "B", "C"}));
  };
  options_.DryRun = true;
  EXPECT_EQ(UpdateDisc(cat, "B", folder, options_, report_, review).Text(), "");
  EXPECT_EQ(reviewedOld, cat);
  EXPECT_FALSE(fs::exists(reviewedNew)) << "a dry run leaves nothing behind";
  EXPECT_EQ(ReadAll(cat), bytes);

  options_.DryRun = false;
  EXPECT_EQ(UpdateDisc(cat, "#2", folder, options_, report_, review).Text(), "");
  const Read before = ReadBack(dir_.Write("before.kvb", bytes));
  const Read after = ReadBack(cat);
  EXPECT_EQ(after.Names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(after.Runs[0], before.Runs[0]);
  EXPECT_EQ(after.Runs[2], before.Runs[2]);
  TKvbDiscFacts facts;
  Source source;
  std::string error;
  ASSERT_TRUE(source.Open(cat, error));
  ASSERT_TRUE(source.DiscFacts(1, facts));
  EXPECT_EQ(facts.Folder, fs::absolute(folder).lexically_normal().string());
}

// What a window needs of a long change: files so far and the folder being
// read, a cancel that leaves the catalogue as it was and nothing beside it,
// and the previous version kept aside to be put back (undo).
TEST_F(ChangeTest, ProgressCancelAndUndo) {
  const std::string cat = Cat({"A", "B"});
  const std::vector<std::uint8_t> bytes = ReadAll(cat);
  const std::string folder = Folder("new", 6);
  fs::create_directories(fs::path(folder) / "inner");
  std::ofstream(fs::path(folder) / "inner" / "x") << "x";

  cataloguer::CatalogueRun run;
  std::vector<std::string> entered;
  std::uint64_t lastCount = 0;
  run.Entering = [&](const std::string& path) { entered.push_back(path); };
  run.Progress = [&](std::uint64_t files) { lastCount = files; };
  std::atomic<bool> cancel{false};
  run.Cancel = &cancel;
  options_.Cataloguing = &run;
  options_.Backup = true;
  options_.BackupPath = dir_.File(".cat.kvb.undo");
  EXPECT_EQ(AddDiscs(cat, {{folder, "C"}}, options_, report_).Text(), "");
  EXPECT_EQ(lastCount, 7u);
  ASSERT_EQ(entered.size(), 2u);
  EXPECT_EQ(entered[1], (fs::path(folder) / "inner").string());
  EXPECT_EQ(ReadAll(options_.BackupPath), bytes) << "the previous version is kept aside";
  EXPECT_FALSE(fs::exists(cat + "~"));

  // Cancelled after the third file: nothing changes, nothing is left behind.
  const std::vector<std::uint8_t> withC = ReadAll(cat);
  options_.Backup = false;
  run.Counts = {};
  run.Progress = [&](std::uint64_t files) {
    if (files == 3) cancel = true;
  };
  const std::string error = AddDiscs(cat, {{folder, "D"}}, options_, report_).Text();
  EXPECT_NE(error.find("cataloguing was cancelled"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(cat), withC);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.Path())) ++entries;
  EXPECT_EQ(entries, 3u) << "cat.kvb, the kept version and the folders only";

  // Undo puts the kept version back, in one step, and keeps it.
  EXPECT_EQ(RestoreCatalogue(cat, options_.BackupPath, options_, report_).Text(), "");
  EXPECT_EQ(ReadAll(cat), bytes);
  EXPECT_EQ(report_.Discs, 2u);
  EXPECT_TRUE(fs::exists(options_.BackupPath));
  // A kept version that is not whole is never put in place.
  const std::string cut = dir_.Write(
      "cut.kvb", std::vector<std::uint8_t>(withC.begin(), withC.begin() + withC.size() - 5));
  EXPECT_NE(RestoreCatalogue(cat, cut, options_, report_).Text(), "");
  EXPECT_EQ(ReadAll(cat), bytes);
}

// As the window does it: the change runs on its own thread, and another
// thread cancels it while it reads a folder and watches its progress.
TEST_F(ChangeTest, AChangeIsCancelledFromAnotherThread) {
  const std::string cat = Cat({"A"});
  const std::vector<std::uint8_t> bytes = ReadAll(cat);
  const std::string folder = Folder("big", 20);
  fs::create_directories(fs::path(folder) / "sub");
  cataloguer::CatalogueRun run;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> files{0};
  testutil::Meeting meeting(2);
  bool met = false;
  run.Cancel = &cancel;
  run.Progress = [&](std::uint64_t count) { files.store(count); };
  run.Entering = [&](const std::string&) {
    // The first folder: wait for the cancel, then go on.
    if (met) return;
    met = true;
    meeting.ArriveAndWait();
    meeting.ArriveAndWait();
  };
  options_.Cataloguing = &run;
  std::string error;
  std::thread changer([&] { error = AddDiscs(cat, {{folder, "B"}}, options_, report_).Text(); });
  EXPECT_TRUE(meeting.ArriveAndWait());
  cancel = true;
  EXPECT_EQ(files.load(), 0u);
  EXPECT_TRUE(meeting.ArriveAndWait());
  changer.join();
  EXPECT_NE(error.find("cataloguing was cancelled"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(cat), bytes);
}

// A random run of changes against a plain model of the discs: after every
// step the catalogue holds what the model says, disc by disc and file by file.
TEST_F(ChangeTest, RandomChangesAgreeWithAModel) {
  using Disc = std::pair<std::string, std::map<std::string, std::uint32_t>>;  // name, path -> size
  std::vector<Disc> model;
  std::mt19937 random(2026);
  int folders = 0;
  // A folder of random files, and what the model records of it.
  const auto makeFolder = [&](std::map<std::string, std::uint32_t>& files) {
    const fs::path root = dir_.Path() / "src" / std::to_string(folders++);
    const int count = static_cast<int>(random() % 6);
    for (int f = 0; f < count; ++f) {
      const std::string sub = "d" + std::to_string(random() % 3);
      const std::string name = "f" + std::to_string(random() % 10) + ".bin";
      const std::uint32_t size = random() % 50;
      fs::create_directories(root / sub);
      std::ofstream(root / sub / name) << std::string(size, 'x');
      files[sub + "/" + name] = size;
    }
    fs::create_directories(root);
    return root.string();
  };
  const auto listed = [&](const std::string& path) {
    std::vector<Disc> discs;
    std::unique_ptr<catalogue::Catalogue> c = catalogue::Catalogue::Open(path);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return discs;
    c->BuildIndex();
    EXPECT_TRUE(c->End().Clean());
    for (const std::uint32_t node : c->Discs()) {
      Disc disc{c->NodeName(node), {}};
      c->ForEachFile(node, [&](const catalogue::FileRef& file) {
        std::string where;
        for (const std::string& folder : c->FolderChain(file.Node)) where += folder + "/";
        disc.second[where + std::string(file.Name)] = file.Size;
      });
      discs.push_back(std::move(disc));
    }
    return discs;
  };
  const std::string cat = dir_.File("random.kvb");
  {
    Disc first{"D0", {}};
    const std::string folder = makeFolder(first.second);
    ASSERT_EQ(CreateCatalogue(cat, {{folder, "D0"}}, options_, report_).Text(), "");
    model.push_back(first);
  }
  options_.SameName = true;
  for (int step = 0; step < 40; ++step) {
    const std::size_t n = model.size();
    const std::string pick = "#" + std::to_string(n == 0 ? 1 : 1 + random() % n);
    const std::size_t index = n == 0 ? 0 : std::stoul(pick.substr(1)) - 1;
    std::string error;
    switch (random() % 6) {
      case 0:
      case 1: {  // add
        Disc disc{"D" + std::to_string(step + 1), {}};
        const std::string folder = makeFolder(disc.second);
        error = AddDiscs(cat, {{folder, disc.first}}, options_, report_).Text();
        model.push_back(disc);
        break;
      }
      case 2:  // update
        if (n == 0) continue;
        model[index].second.clear();
        error =
            UpdateDisc(cat, pick, makeFolder(model[index].second), options_, report_, {}).Text();
        break;
      case 3:  // remove
        if (n == 0) continue;
        error = RemoveDiscs(cat, {pick}, options_, report_).Text();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      case 4:  // rename
        if (n == 0) continue;
        model[index].first = "R" + std::to_string(step);
        error = RenameDisc(cat, pick, model[index].first, options_, report_).Text();
        break;
      default: {  // merge with an extract of itself, then back
        if (n == 0) continue;
        const std::string part = dir_.File("part" + std::to_string(step) + ".kvb");
        const std::string merged = dir_.File("merged" + std::to_string(step) + ".kvb");
        ASSERT_EQ(ExtractDiscs(part, cat, {pick}, options_, report_).Text(), "");
        ASSERT_EQ(MergeCatalogues(merged, {cat, part}, options_, report_).Text(), "");
        fs::rename(merged, cat);
        model.push_back(model[index]);
        break;
      }
    }
    ASSERT_EQ(error, "") << "step " << step;
    ASSERT_EQ(listed(cat), model) << "step " << step;
  }
}

}  // namespace
}  // namespace kvb::maintain
