// The copies and changes questions as the explorer asks them: what only one
// disc holds, in the order a user can least afford to lose, the tree node of
// a location, and a worker answering while the window reads its progress.
#include "explore/across.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "explore/explore_testing.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::Day;
using testing::NameData;

// Names of the files of each at-risk disc, as "Disc: a b".
std::vector<std::string> AtRisk(const CopiesAnswer& answer) {
  std::vector<std::string> discs;
  for (std::size_t i = 0; i < answer.AtRisk.size(); ++i) {
    const across::DiscTotal& disc = answer.AtRisk[i];
    const across::Catalogue& c = *answer.Catalogues[disc.Catalogue];
    std::string line =
        disc.Disc == across::kNoPlace ? "(none)" : std::string(c.DiscName(disc.Disc));
    line += ":";
    for (std::uint32_t f : answer.AtRiskFiles[i]) line += " " + std::string(c.FileName(c.Files[f]));
    discs.push_back(line);
  }
  return discs;
}

class AcrossTest : public ::testing::Test, protected CatalogueFixture {
 protected:
  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = Dir().File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, bytes));
    return path;
  }
  // a.kvb: Old (shared 500, lone1 100, lone2 100), Big (huge 5000);
  // b.kvb: Copy (shared 500, tiny1 10, tiny2 10, tiny3 10), then Same (lone3 100, lone4 100).
  std::vector<std::string> TwoCatalogues() {
    writer::DataSetBuilder a;
    a.Disc(true, 0, NameData(std::string("Old") + '\0'));
    a.Folder("Keep");
    a.File("shared.bin", 500, Day(2004, 1, 1));
    a.File("lone1", 100, Day(2004, 1, 1));
    a.EndFolder();
    a.File("lone2", 100, Day(2004, 1, 1));
    a.EndDisc();
    a.Disc(true, 0, NameData(std::string("Big") + '\0'));
    a.File("huge.iso", 5000, Day(2004, 1, 1));
    a.EndDisc();
    writer::DataSetBuilder b;
    b.Disc(true, 0, NameData(std::string("Copy") + '\0'));
    b.File("SHARED.bin", 500, Day(2005, 1, 1));
    for (const char* name : {"tiny1", "tiny2", "tiny3"}) b.File(name, 10, Day(2004, 1, 1));
    b.EndDisc();
    b.Disc(true, 0, NameData(std::string("Same") + '\0'));
    b.File("lone3", 100, Day(2004, 1, 1));
    b.File("lone4", 100, Day(2004, 1, 1));
    b.EndDisc();
    return {Save("a.kvb", a.Take()), Save("b.kvb", b.Take())};
  }
};

TEST_F(AcrossTest, OnlyHereListsTheDiscsLeastAffordableToLoseFirst) {
  const std::vector<std::string> paths = TwoCatalogues();
  const auto answer = AnswerCopies(paths, CopiesQuestion::OnlyHere, across::KeyRules{});
  ASSERT_TRUE(answer->Problems.empty());
  // Most bytes first; Old and Same hold 200 bytes each, and keep catalogue order.
  EXPECT_EQ(AtRisk(*answer),
            (std::vector<std::string>{"Big: huge.iso", "Old: lone1 lone2", "Same: lone3 lone4",
                                      "Copy: tiny1 tiny2 tiny3"}));
  EXPECT_EQ(answer->Singles.Files, 8u);
  EXPECT_EQ(answer->Singles.Bytes, 5430u);

  // With stamps counting, the two shared.bin are single copies too, and a
  // disc with more files wins a tie in bytes.
  across::KeyRules stamps;
  stamps.Stamp = true;
  const auto stamped = AnswerCopies(paths, CopiesQuestion::OnlyHere, stamps);
  EXPECT_EQ(AtRisk(*stamped),
            (std::vector<std::string>{"Big: huge.iso", "Old: shared.bin lone1 lone2",
                                      "Copy: SHARED.bin tiny1 tiny2 tiny3", "Same: lone3 lone4"}));
}

TEST_F(AcrossTest, LocationsFindTheirNodeInTheTreeUnlessTheFileChanged) {
  const std::vector<std::string> paths = TwoCatalogues();
  const auto answer = AnswerCopies(paths, CopiesQuestion::Copies, across::KeyRules{});
  ASSERT_EQ(answer->Copies.Groups.size(), 1u);
  const across::Ref first = answer->Copies.Unpack(answer->Copies.Refs[0]);
  ASSERT_EQ(first.Catalogue, 0u);
  const across::Catalogue& records = *answer->Catalogues[0];
  const across::FileRecord& file = records.Files[first.File];

  std::string error;
  auto shown = Catalogue::Open(paths[0], &error);
  ASSERT_NE(shown, nullptr) << error;
  shown->BuildIndex();
  const std::uint32_t node = ShownNode(*shown, records, file.Place);
  ASSERT_NE(node, kNoNode);
  EXPECT_EQ(shown->NodeName(node), "Keep");
  FileRef ref;
  EXPECT_TRUE(shown->FileAt(file.Offset, ref));
  EXPECT_EQ(ref.Name, "shared.bin");
  EXPECT_EQ(ShownNode(*shown, records, across::kNoPlace), kNoNode);

  // Another catalogue in the tree than the one read: its folder at that
  // offset (DCIM) is another one.
  auto other = Load(testing::MakeSample().Bytes, "other.kvb");
  EXPECT_EQ(ShownNode(*other, records, file.Place), kNoNode);
}

TEST_F(AcrossTest, AWorkerAnswersWhileItsProgressIsRead) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    synth::SynthOptions options;
    options.Files = 20000;
    options.Discs = 4;
    options.Seed = 1 + i % 2;  // two pairs of equal catalogues: plenty of copies
    paths.push_back(Save("s" + std::to_string(i) + ".kvb", synth::SynthCatalogue(options)));
  }
  for (const CopiesQuestion question :
       {CopiesQuestion::Copies, CopiesQuestion::OnlyHere, CopiesQuestion::SameFolders}) {
    AcrossProgress progress;
    std::unique_ptr<CopiesAnswer> answer;
    kvb::testutil::Meeting done(2);
    std::thread worker([&] {
      answer = AnswerCopies(paths, question, across::KeyRules{}, &progress);
      done.ArriveAndWait();
    });
    int seen = 0;
    while (!progress.Grouping.load()) seen = std::max(seen, progress.Loaded.load());
    const bool met = done.ArriveAndWait();
    worker.join();
    ASSERT_TRUE(met) << "the worker did not finish";
    EXPECT_LE(seen, 4);
    EXPECT_EQ(progress.Loaded.load(), 4);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->Problems.empty());
    // Each answer compared with a second, single-threaded run of the same question.
    const auto again = AnswerCopies(paths, question, across::KeyRules{});
    EXPECT_EQ(answer->Copies.ExtraBytes, again->Copies.ExtraBytes);
    EXPECT_EQ(answer->Copies.Groups.size(), again->Copies.Groups.size());
    EXPECT_EQ(answer->Singles.Files, again->Singles.Files);
    EXPECT_EQ(answer->Folders.size(), again->Folders.size());
    if (question == CopiesQuestion::Copies) {
      EXPECT_GT(answer->Copies.Groups.size(), 1000u);
    }
    if (question == CopiesQuestion::SameFolders) {
      EXPECT_FALSE(answer->Folders.empty());
    }
  }
}

TEST_F(AcrossTest, ChangesNeedBothCataloguesRead) {
  const std::vector<std::string> paths = TwoCatalogues();
  const auto changes = AnswerChanges(paths[0], paths[1]);
  ASSERT_TRUE(changes->Usable);
  EXPECT_TRUE(changes->Problems.empty());
  EXPECT_EQ(changes->Result.Discs.size(), 4u) << "two discs removed, two added";

  const auto missing = AnswerChanges(Dir().File("gone.kvb"), paths[1]);
  EXPECT_FALSE(missing->Usable);
  EXPECT_TRUE(missing->Result.Changes.empty());
  ASSERT_EQ(missing->Problems.size(), 1u);
  EXPECT_NE(missing->Problems[0].find("gone.kvb: "), std::string::npos) << missing->Problems[0];
}

}  // namespace
}  // namespace kvb::explore
