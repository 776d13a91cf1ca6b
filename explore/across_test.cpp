// The copies and changes questions as the explorer asks them: what only one
// disc holds, in the order a user can least afford to lose, the tree node of
// a location, a worker answering while the window reads its progress, and
// what the views' rows show of the answers.
#include "explore/across.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "explore/across_rows.h"
#include "explore/explore_testing.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::Day;
using testing::NameData;

// Names of the files of each at-risk disc, as "Disc: a b".
std::vector<std::string> AtRisk(const CopiesAnswer& answer) {
  // AtRisk and AtRiskFiles run in parallel: entry i of the second holds the file indexes for disc
  // i of the first. The order of both is kept in the result, so comparing it checks the ranking as
  // well as the contents.
  std::vector<std::string> discs;
  for (std::size_t i = 0; i < answer.AtRisk.size(); ++i) {
    const across::DiscTotal& disc = answer.AtRisk[i];
    // Disc and file numbers count within one catalogue, so they mean something only together with
    // the catalogue that disc.Catalogue picks.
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
  // A failed write marks the test as failed but still returns the path, so the caller goes on and
  // may fail again when it reads the file.
  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = Dir().File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, bytes));
    return path;
  }
  // a.kvb: Old (shared 500, lone1 100, lone2 100), Big (huge 5000);
  // b.kvb: Copy (shared 500, tiny1 10, tiny2 10, tiny3 10), then Same (lone3 100, lone4 100).
  std::vector<std::string> TwoCatalogues() {
    // The lone and tiny files share sizes and days on purpose and differ in name, so a key that
    // ignored names would turn them into copies and upset the expected counts.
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
    // The name differs from shared.bin in case and the day is a year later. Default key rules
    // still take the two as copies; once stamps count they come apart.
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
  // The default rules leave the stamp out of the key, so shared.bin has a second copy on Copy and
  // neither of the two appears below.
  const auto answer = AnswerCopies(paths, CopiesQuestion::OnlyHere, across::KeyRules{});
  ASSERT_TRUE(answer->Problems.empty());
  // Most bytes first; Old and Same hold 200 bytes each, and keep catalogue order.
  EXPECT_EQ(AtRisk(*answer),
            (std::vector<std::string>{"Big: huge.iso", "Old: lone1 lone2", "Same: lone3 lone4",
                                      "Copy: tiny1 tiny2 tiny3"}));
  // One huge file, four lone and three tiny make 8; 5000 + 4 * 100 + 3 * 10 makes 5430 bytes.
  EXPECT_EQ(answer->Singles.Files, 8u);
  EXPECT_EQ(answer->Singles.Bytes, 5430u);

  // With stamps counting, the two shared.bin are single copies too, and a
  // disc with more files wins a tie in bytes.
  across::KeyRules stamps;
  // The two files of 500 bytes now count for their discs: Old rises to 700 bytes and Copy to 530,
  // which puts Copy ahead of Same with its 200.
  stamps.Stamp = true;
  const auto stamped = AnswerCopies(paths, CopiesQuestion::OnlyHere, stamps);
  EXPECT_EQ(AtRisk(*stamped),
            (std::vector<std::string>{"Big: huge.iso", "Old: shared.bin lone1 lone2",
                                      "Copy: SHARED.bin tiny1 tiny2 tiny3", "Same: lone3 lone4"}));
}

TEST_F(AcrossTest, LocationsFindTheirNodeInTheTreeUnlessTheFileChanged) {
  const std::vector<std::string> paths = TwoCatalogues();
  const auto answer = AnswerCopies(paths, CopiesQuestion::Copies, across::KeyRules{});
  // The one group is shared.bin with its two locations. The test stops here otherwise, because the
  // next line reads the first location.
  ASSERT_EQ(answer->Copies.Groups.size(), 1u);
  // Refs holds locations in packed form; Unpack splits one into the catalogue's place in the list
  // of paths and the file's index in that catalogue's Files.
  const across::Ref first = answer->Copies.Unpack(answer->Copies.Refs[0]);
  ASSERT_EQ(first.Catalogue, 0u);
  const across::Catalogue& records = *answer->Catalogues[0];
  const across::FileRecord& file = records.Files[first.File];

  Status opened;
  auto shown = Catalogue::Open(paths[0], &opened);
  ASSERT_NE(shown, nullptr) << opened.Text();
  // ShownNode looks for a node of the tree, and the nodes come from the index, so the index is
  // built first.
  shown->BuildIndex();
  // The answer's records and the opened catalogue are two separate readings of a.kvb. file.Place
  // belongs to the records, the returned node to the opened catalogue.
  const std::uint32_t node = ShownNode(*shown, records, file.Place);
  ASSERT_NE(node, kNoNode);
  EXPECT_EQ(shown->NodeName(node), "Keep");
  FileRef ref;
  // A record's offset holds for both readings of the same file, so the file can be fetched from
  // the opened catalogue without a search by name.
  EXPECT_TRUE(shown->FileAt(file.Offset, ref));
  EXPECT_EQ(ref.Name, "shared.bin");
  // A file that lies in no disc or folder has no node to lead to, whichever catalogue is shown.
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
    // The seeds run 1, 2, 1, 2, so the first catalogue equals the third and the second equals the
    // fourth.
    options.Seed = 1 + i % 2;  // two pairs of equal catalogues: plenty of copies
    paths.push_back(Save("s" + std::to_string(i) + ".kvb", synth::SynthCatalogue(options)));
  }
  for (const CopiesQuestion question :
       {CopiesQuestion::Copies, CopiesQuestion::OnlyHere, CopiesQuestion::SameFolders}) {
    // The worker writes to progress and answer by reference, so both are declared before the
    // thread and must outlive it. A fresh progress per question starts without the Grouping flag
    // of the last one.
    AcrossProgress progress;
    std::unique_ptr<CopiesAnswer> answer;
    kvb::testutil::Meeting done(2);
    std::thread worker([&] {
      answer = AnswerCopies(paths, question, across::KeyRules{}, &progress);
      done.ArriveAndWait();
    });
    // This thread polls without a lock, as a window would, until the worker reports that loading
    // is over and grouping has begun. It keeps the highest count it happened to see.
    int seen = 0;
    while (!progress.Grouping.load()) seen = std::max(seen, progress.Loaded.load());
    // The meeting comes before the join so that a worker that doesn't arrive shows as a false
    // result with a message. The join must still precede the ASSERT: leaving the scope with a
    // joinable std::thread ends the program.
    const bool met = done.ArriveAndWait();
    worker.join();
    ASSERT_TRUE(met) << "the worker did not finish";
    // The polling may miss any of the counts, even all of them, so just the upper bound can be
    // tested here. The exact 4 is read after the join.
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
    // Equal results would prove little if both runs had found nothing, so the questions about
    // copies and folders must also have something to show.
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
  // Discs of different names are not paired: Old and Big are gone, Copy and Same are new.
  EXPECT_EQ(changes->Result.Discs.size(), 4u) << "two discs removed, two added";

  // The path lies in the test's own folder but nothing was saved there. The call still returns an
  // answer, which carries the reason in Problems and no changes.
  const auto missing = AnswerChanges(Dir().File("gone.kvb"), paths[1]);
  EXPECT_FALSE(missing->Usable);
  EXPECT_TRUE(missing->Result.Changes.empty());
  ASSERT_EQ(missing->Problems.size(), 1u);
  EXPECT_NE(missing->Problems[0].find("gone.kvb: "), std::string::npos) << missing->Problems[0];
}

// Every cell of a row, joined by '|'.
template <typename Rows>
std::string Line(const Rows& rows, std::size_t top, std::size_t child) {
  // Passing kTopRow as the child gives the top row itself. Empty cells keep their separator, so a
  // missing value can't shift the ones after it unnoticed.
  std::string line;
  for (int column = 0; column < Rows::kColumns; ++column) {
    line += (column == 0 ? "" : "|") + rows.Text(top, child, column);
  }
  return line;
}

TEST_F(AcrossTest, CopiesRowsShowEachQuestionsGroupsAndLocations) {
  const std::vector<std::string> paths = TwoCatalogues();
  // The expected sizes go through the same SizeToText as the rows, so this test fixes which size
  // stands in which cell and not how sizes are written.
  const std::string b500 = SizeToText(500), b100 = SizeToText(100), b5000 = SizeToText(5000);
  struct Case {
    CopiesQuestion Question;
    std::vector<std::string> Lines;  // top rows with their children below them, indented
    std::string Summary;
  };
  // Of two copies of 500 bytes one can go, so 500 is left to win back. In the second case the top
  // rows are discs, whose label starts with the disc's number within its catalogue: Big is disc 2
  // of a.kvb.
  const Case cases[] = {
      {CopiesQuestion::Copies,
       {"shared.bin|||2|" + b500 + "|" + b500, "  Keep/shared.bin|a.kvb|1 Old||" + b500 + "|",
        "  SHARED.bin|b.kvb|1 Copy||" + b500 + "|"},
       "1 group, 2 copies, " + b500 + " to win back"},
      {CopiesQuestion::OnlyHere,
       {"2 Big|a.kvb|2|1 file|" + b5000 + "|", "  huge.iso|a.kvb|2 Big||" + b5000 + "|",
        "1 Old|a.kvb|1|2 files|" + SizeToText(200) + "|", "  Keep/lone1|a.kvb|1 Old||" + b100 + "|",
        "  lone2|a.kvb|1 Old||" + b100 + "|", "2 Same|b.kvb|2|2 files|" + SizeToText(200) + "|",
        "  lone3|b.kvb|2 Same||" + b100 + "|", "  lone4|b.kvb|2 Same||" + b100 + "|",
        "1 Copy|b.kvb|1|3 files|" + SizeToText(30) + "|",
        "  tiny1|b.kvb|1 Copy||" + SizeToText(10) + "|",
        "  tiny2|b.kvb|1 Copy||" + SizeToText(10) + "|",
        "  tiny3|b.kvb|1 Copy||" + SizeToText(10) + "|"},
       "8 files, " + SizeToText(5430) + " without a second copy, on 4 discs"},
      {CopiesQuestion::SameFolders,
       {},
       "0 groups of identical folders, " + SizeToText(0) + " to win back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Question));
    CopiesRows rows;
    // The rows take over the answer. The names follow the order of the paths and fill the
    // catalogue column.
    rows.Reset(AnswerCopies(paths, c.Question, across::KeyRules{}), {"a.kvb", "b.kvb"});
    std::vector<std::string> lines;
    for (std::size_t top = 0; top < rows.TopCount(); ++top) {
      lines.push_back(Line(rows, top, kTopRow));
      for (std::size_t child = 0; child < rows.ChildCount(top); ++child) {
        lines.push_back("  " + Line(rows, top, child));
      }
    }
    EXPECT_EQ(lines, c.Lines);
    EXPECT_EQ(rows.Summary(), c.Summary);
    // Past the end there is nothing, rather than another group's row.
    EXPECT_EQ(Line(rows, rows.TopCount(), kTopRow), "|||||");
    // TopCount() is one past the last row, the index a view may still ask for after its list has
    // shrunk.
    EXPECT_EQ(rows.ChildCount(rows.TopCount()), 0u);
  }
}

TEST_F(AcrossTest, CopiesRowsLeadToTheirPlaceInTheTree) {
  const std::vector<std::string> paths = TwoCatalogues();
  Status opened;
  auto shown = Catalogue::Open(paths[0], &opened);
  ASSERT_NE(shown, nullptr) << opened.Text();
  shown->BuildIndex();

  CopiesRows copies;
  // The list of names can stay empty here, since a place is made of catalogue, disc or folder and
  // file and not of labels.
  copies.Reset(AnswerCopies(paths, CopiesQuestion::Copies, across::KeyRules{}), {});
  EXPECT_STREQ(copies.Title(CopiesRows::kExtra), "To win back");
  AcrossPlace place;
  EXPECT_FALSE(copies.PlaceOf(0, kTopRow, place)) << "a group has no one place";
  ASSERT_TRUE(copies.PlaceOf(0, 0, place));
  ASSERT_EQ(place.Catalogue, 0u);
  // The 3 is the number of the opened catalogue in the window's tree. It is handed through to the
  // row found and has nothing to do with place.Catalogue, which counts within the answer and is 0
  // here.
  const RowRef file = ShownRow(*shown, 3, *copies.Answer()->Catalogues[0], place);
  EXPECT_EQ(file.Catalogue, 3);
  EXPECT_EQ(LocationText(*shown, file), "Old / Keep / shared.bin");

  CopiesRows discs;
  discs.Reset(AnswerCopies(paths, CopiesQuestion::OnlyHere, across::KeyRules{}), {});
  EXPECT_STREQ(discs.Title(CopiesRows::kCount), "Only here");
  // For this question a top row is one disc, so unlike a group of copies it has a place. Row 0 is
  // Big, the disc with the most bytes.
  ASSERT_TRUE(discs.PlaceOf(0, kTopRow, place));
  const RowRef disc = ShownRow(*shown, 0, *discs.Answer()->Catalogues[0], place);
  EXPECT_FALSE(disc.IsFile());
  EXPECT_EQ(LocationText(*shown, disc), "Big");

  // The same offsets in another catalogue are no place of the answer's.
  auto other = Load(testing::MakeSample().Bytes, "other.kvb");
  // The -1 marks a row that leads nowhere. The place still holds Big from the question above, and
  // the sample has no such disc at that offset.
  EXPECT_EQ(ShownRow(*other, 0, *copies.Answer()->Catalogues[0], place).Catalogue, -1);
}

TEST_F(AcrossTest, ChangesRowsShowEachDiscWithItsChanges) {
  // The two data sets cover one case each: a folder removed with its file, a file left alone, one
  // that grew from 100 to 300 bytes and one added.
  writer::DataSetBuilder old;
  old.Disc(true, 0, NameData(std::string("Photos") + '\0'));
  old.Folder("Gone");
  old.File("x.jpg", 100, Day(2004, 1, 1));
  old.EndFolder();
  old.File("same.jpg", 100, Day(2004, 1, 1));
  old.File("grows.jpg", 100, Day(2004, 1, 1));
  old.EndDisc();
  writer::DataSetBuilder now;
  now.Disc(true, 0, NameData(std::string("Photos") + '\0'));
  now.File("same.jpg", 100, Day(2004, 1, 1));
  now.File("grows.jpg", 300, Day(2004, 1, 1));
  now.File("new.jpg", 50, Day(2004, 1, 1));
  now.EndDisc();
  const std::string before = Save("old.kvb", old.Take()), after = Save("new.kvb", now.Take());

  ChangesRows rows;
  rows.Reset(AnswerChanges(before, after));
  // Both sides have a disc named Photos, so they are paired and give one top row instead of a
  // removal and an addition.
  ASSERT_EQ(rows.TopCount(), 1u);
  const std::string counts = rows.Text(0, kTopRow, ChangesRows::kPath);
  EXPECT_EQ(rows.DiscLabel(0), "Photos (disc 1 -> 1)");
  EXPECT_EQ(rows.Text(0, kTopRow, ChangesRows::kWhat), "Photos (disc 1 -> 1): " + counts);
  EXPECT_NE(counts.find("1 file changed (100 b -> 300 b)"), std::string::npos) << counts;
  std::vector<std::string> lines;
  // The unchanged same.jpg gets no row. The order matters further down, where child 1 is the
  // removed x.jpg and child 2 the added new.jpg.
  for (std::size_t c = 0; c < rows.ChildCount(0); ++c) lines.push_back(Line(rows, 0, c));
  const std::string stamp = StampText(Day(2004, 1, 1));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "removed folder|Gone||", "removed|Gone/x.jpg|100|" + stamp,
                       "added|new.jpg|50|" + stamp, "changed|grows.jpg|100 -> 300|" + stamp}));
  EXPECT_EQ(rows.Total().substr(0, 7), "Total: ");

  // A disc on one side only is named in words, not "disc none -> 2".
  {
    // Photos is the same here as in new.kvb, so it gets no row and Scans stands alone at the top
    // in both directions.
    writer::DataSetBuilder more;
    more.Disc(true, 0, NameData(std::string("Photos") + '\0'));
    more.File("same.jpg", 100, Day(2004, 1, 1));
    more.File("grows.jpg", 300, Day(2004, 1, 1));
    more.File("new.jpg", 50, Day(2004, 1, 1));
    more.EndDisc();
    more.Disc(true, 0, NameData(std::string("Scans") + '\0'));
    more.File("a.tif", 10, Day(2004, 1, 1));
    more.EndDisc();
    const std::string withScans = Save("more.kvb", more.Take());
    ChangesRows added, removed;
    added.Reset(AnswerChanges(after, withScans));
    removed.Reset(AnswerChanges(withScans, after));
    ASSERT_EQ(added.TopCount(), 1u);
    ASSERT_EQ(removed.TopCount(), 1u);
    EXPECT_EQ(added.DiscLabel(0), "Scans (new disc 2)");
    EXPECT_EQ(removed.DiscLabel(0), "Scans (disc 2, removed)");
  }

  // What the newer catalogue holds leads there; what only the older holds does not.
  AcrossPlace place;
  EXPECT_FALSE(rows.PlaceOf(0, kTopRow, place));
  EXPECT_FALSE(rows.PlaceOf(0, 1, place));
  ASSERT_TRUE(rows.PlaceOf(0, 2, place));
  Status opened;
  // The newer catalogue is the one opened, because places of changes refer to Answer()->After.
  auto shown = Catalogue::Open(after, &opened);
  ASSERT_NE(shown, nullptr) << opened.Text();
  shown->BuildIndex();
  EXPECT_EQ(LocationText(*shown, ShownRow(*shown, 1, *rows.Answer()->After, place)),
            "Photos / new.jpg");
  // One past the last change gives null and not the first change of another disc.
  EXPECT_EQ(rows.ChangeAt(0, rows.ChildCount(0)), nullptr);
}

}  // namespace
}  // namespace kvb::explore
