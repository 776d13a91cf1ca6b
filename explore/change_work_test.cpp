/*
 * Runs the disc commands through ChangeWork on a small catalogue in a temporary folder, and checks
 * the file's bytes and the texts a window would show. The test thread plays the window: it starts
 * a change, meets the worker in the wake callback, then calls Finish. That order matters, because
 * Finish is what collects the end and frees ChangeWork for the next start. The catalogue is read
 * anew from its path for each command, since a change or an undo puts another file there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "explore/change_work.h"
#include "explore/disc_commands.h"
#include "store/platform_change.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::explore {
namespace {

namespace fs = std::filesystem;
using testutil::ReadAll;

// Photos becomes disc 1 and Music disc 2, each with one 10-byte file named after it, such as
// Photos.txt. The tests rely on these numbers and sizes, and on a second call giving the same
// bytes.
std::vector<std::uint8_t> TwoDiscs() {
  writer::DataSetBuilder b;
  for (const std::string name : {"Photos", "Music"}) {
    b.Disc(true, 0, std::vector<std::uint8_t>(name.begin(), name.end()));
    b.File(name + ".txt", 10);
    b.EndDisc();
  }
  return b.Take();
}

// What tells one version from the next: as the windows tell it (a version
// put back is another file), and, should a clock be coarse, the bytes.
std::string BytesOf(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  return platform::FileVersion(path) + "\n" + std::string(bytes.begin(), bytes.end());
}

class ChangeWorkTest : public ::testing::Test {
 protected:
  // The callback only runs once a change ends, so it may name meeting_ although the catalogue is
  // written later, in the body. Each started change needs exactly one arrival by the test thread
  // to pair with the worker's.
  ChangeWorkTest()
      : work_(std::make_unique<ChangeWork>([this] { meeting_.ArriveAndWait(); }, BytesOf)) {
    path_ = dir_.Write("cat.kvb", TwoDiscs());
    original_ = ReadAll(path_);
  }
  std::string Folder(const std::string& name, int files) {
    const fs::path folder = dir_.Path() / name;
    fs::create_directories(folder);
    // Each stream is a temporary closed at the end of its statement, so the files are complete
    // before a worker reads them. With files = 2 the folder holds file0 and file1.
    for (int i = 0; i < files; ++i) std::ofstream(folder / ("file" + std::to_string(i))) << i;
    return folder.string();
  }
  std::shared_ptr<Catalogue> Read() {
    Status opened;
    std::shared_ptr<Catalogue> c = Catalogue::Open(path_, &opened);
    EXPECT_NE(c, nullptr) << opened.Text();
    if (c != nullptr) c->BuildIndex();
    return c;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    const auto c = Read();
    for (const std::uint32_t node : c->Discs()) names.push_back(Utf8(c->NodeName(node)));
    return names;
  }
  // Runs `change` to its end.
  ChangeWork::Outcome Run(const DiscChange& change) {
    // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a function
    // returning an Outcome cannot do.
    EXPECT_EQ(work_->Start(path_, change.What, change.Work, change.Undoable), "");
    EXPECT_TRUE(meeting_.ArriveAndWait()) << "the change did not end";
    return work_->Finish();
  }

  testutil::TempDir dir_;
  testutil::Meeting meeting_{2};
  // Declared after dir_ and meeting_ and therefore destroyed before them: its destructor waits for
  // a worker that may still use meeting_, and removes kept versions that lie in dir_.
  std::unique_ptr<ChangeWork> work_;
  std::string path_;
  std::vector<std::uint8_t> original_;
};

// All cases share one catalogue. Each is undone to the original bytes before the next begins, so
// numbers 1 and 2 mean Photos and Music in every case.
TEST_F(ChangeWorkTest, EachCommandChangesTheCatalogueAndIsUndone) {
  const std::string folder = Folder("Scans", 3);
  struct Case {
    const char* name;
    std::function<DiscChange(const Catalogue&)> change;
    std::vector<std::string> discs;
    const char* what;
  };
  // The expected texts are prefixes, since the re-cataloguing text goes on with the temporary
  // folder's path. The add case gives no name, so the disc is called after its folder, Scans.
  const std::vector<Case> cases = {
      {"add",
       [&](const Catalogue&) { return AddDiscChange(path_, folder, ""); },
       {"Photos", "Music", "Scans"},
       "Adding disc \"Scans\" to cat.kvb"},
      {"rename",
       [](const Catalogue& c) { return RenameDiscChange(c, 2, "Musik \xc3\xa4"); },
       {"Photos", "Musik \xc3\xa4"},
       "Renaming disc \"Music\" to \"Musik \xc3\xa4\""},
      {"remove",
       [](const Catalogue& c) { return RemoveDiscChange(c, 1); },
       {"Music"},
       "Removing disc \"Photos\" from cat.kvb"},
      {"recatalogue",
       [&](const Catalogue& c) { return RecatalogueChange(c, 1, folder); },
       {"Photos", "Music"},
       "Re-cataloguing disc \"Photos\" of cat.kvb from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue read here is gone at the end of this statement. The change runs later, so it
    // must hold copies of what it needs and no reference to the catalogue.
    const DiscChange change = c.change(*Read());
    EXPECT_EQ(change.What.rfind(c.what, 0), 0u) << change.What;
    const ChangeWork::Outcome done = Run(change);
    EXPECT_EQ(done.Error, "");
    EXPECT_FALSE(done.Failure);
    EXPECT_EQ(done.Message.rfind(change.What + ": done.", 0), 0u) << done.Message;
    EXPECT_EQ(Names(), c.discs);
    ASSERT_TRUE(work_->CanUndo(path_));
    EXPECT_EQ(work_->UndoWhat(path_), change.What);

    ASSERT_EQ(work_->Undo(path_), "");
    EXPECT_TRUE(meeting_.ArriveAndWait());
    const ChangeWork::Outcome undone = work_->Finish();
    EXPECT_EQ(undone.Error, "");
    EXPECT_EQ(undone.Message, "Undoing \"" + change.What + "\": done.");
    EXPECT_EQ(ReadAll(path_), original_);
    EXPECT_FALSE(work_->CanUndo(path_)) << "one undo per change";
  }
  // Only the catalogue is left: no kept version, lock or temporary file.
  work_.reset();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    left.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, hence the sort; capital S comes before small c in byte order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Scans", "cat.kvb"}));
}

TEST_F(ChangeWorkTest, PreviewWritesNothingAndReportsTheChanges) {
  const std::string folder = Folder("Photos", 2);
  // The folder holds file0 and file1 while disc 1 holds Photos.txt, so the report has to name both
  // what would come and what would go.
  const ChangeWork::Outcome done = Run(PreviewRecatalogueChange(*Read(), 1, folder));
  ASSERT_EQ(done.Error, "");
  ASSERT_EQ(done.Detail.rfind(kPreviewDetail, 0), 0u);
  const std::string report = done.Detail.substr(std::string(kPreviewDetail).size());
  EXPECT_NE(report.find("file0"), std::string::npos) << report;
  EXPECT_NE(report.find("Photos.txt"), std::string::npos) << report;
  EXPECT_EQ(ReadAll(path_), original_);
  EXPECT_FALSE(work_->CanUndo(path_));
  EXPECT_EQ(PreviewText("/f", " \n"),
            "Re-cataloguing from /f would change:\n\nNothing would change.");
}

TEST_F(ChangeWorkTest, FailureLeavesTheCatalogueAndSaysWhy) {
  // Built while the catalogue still exists, because its text needs the disc's name; the failure
  // then arises on the worker.
  const DiscChange change = RemoveDiscChange(*Read(), 1);
  fs::remove(path_);  // gone before the change runs
  const ChangeWork::Outcome failed = Run(change);
  EXPECT_TRUE(failed.Failure);
  EXPECT_NE(failed.Error, "");
  EXPECT_EQ(failed.Message.rfind("Removing disc \"Photos\" from cat.kvb failed: ", 0), 0u)
      << failed.Message;
  EXPECT_NE(failed.Message.find(". cat.kvb is as it was."), std::string::npos);
  EXPECT_FALSE(work_->CanUndo(path_));
}

// The second meeting, inside, holds the worker at two points: the first proves that the work is
// running, the second lets it go on only after Cancel was called. Without them the checks between
// would race with the worker.
TEST_F(ChangeWorkTest, OneChangeAtATimeAndCancel) {
  testutil::Meeting inside(2);
  ASSERT_EQ(
      work_->Start(path_, "Waiting",
                   [&](maintain::ChangeOptions& options, maintain::ChangeReport&, std::string&) {
                     inside.ArriveAndWait();  // started
                     inside.ArriveAndWait();  // cancelled
                     return options.Cataloguing->Cancel->load() ? std::string("cancelled")
                                                                : std::string();
                   }),
      "");
  ASSERT_TRUE(inside.ArriveAndWait());
  EXPECT_TRUE(work_->Busy());
  EXPECT_EQ(work_->ProgressText(), "Waiting...");
  // An empty work will do here, since the start is refused before anything could call it.
  EXPECT_EQ(work_->Start(path_, "Renaming", {}), "Renaming must wait: Waiting is still running");
  work_->Cancel();
  EXPECT_EQ(work_->ProgressText(), "Waiting: cancelling...");
  ASSERT_TRUE(inside.ArriveAndWait());
  ASSERT_TRUE(meeting_.ArriveAndWait());
  const ChangeWork::Outcome ended = work_->Finish();
  EXPECT_EQ(ended.Message, "Waiting was cancelled: cancelled. cat.kvb is as it was.");
  EXPECT_FALSE(work_->Busy());
}

// Undo goes back as far as the session goes, each step restoring the version
// before it byte for byte; Redo goes forward again; a new change ends what
// could be redone; past the limit of kept bytes the oldest steps go.
TEST_F(ChangeWorkTest, UndoAndRedoThroughEveryStep) {
  const auto step = [&](const std::string& text, bool undo) {
    const std::string refused = undo ? work_->Undo(path_) : work_->Redo(path_);
    EXPECT_EQ(refused, "") << text;
    // A refused step starts no worker, so waiting at the meeting would be in vain.
    if (!refused.empty()) return ChangeWork::Outcome{};
    EXPECT_TRUE(meeting_.ArriveAndWait());
    return work_->Finish();
  };
  // Filled in as the changes run: [0] is the original, [1] has Photos renamed to One, [2] has
  // Music removed as well, [3] has One renamed to Two.
  std::vector<std::vector<std::uint8_t>> versions{ReadAll(path_)};
  ASSERT_EQ(Run(RenameDiscChange(*Read(), 1, "One")).Error, "");
  versions.push_back(ReadAll(path_));
  ASSERT_EQ(Run(RemoveDiscChange(*Read(), 2)).Error, "");
  versions.push_back(ReadAll(path_));
  ASSERT_EQ(Run(RenameDiscChange(*Read(), 1, "Two")).Error, "");
  versions.push_back(ReadAll(path_));
  EXPECT_FALSE(work_->CanRedo(path_));
  EXPECT_EQ(work_->WhyNoRedo(path_), "Nothing undone in cat.kvb to redo");

  // The test comes before the decrement, so with four versions back starts at 3 and the body sees
  // 2, 1 and 0, the version each undo should restore.
  for (std::size_t back = versions.size() - 1; back-- > 0;) {
    SCOPED_TRACE("undo to version " + std::to_string(back));
    ASSERT_TRUE(work_->CanUndo(path_));
    EXPECT_EQ(step("undo", true).Error, "");
    EXPECT_EQ(ReadAll(path_), versions[back]);
  }
  EXPECT_FALSE(work_->CanUndo(path_));
  EXPECT_EQ(work_->WhyNoUndo(path_), "No change of cat.kvb made in this window is left to undo");
  // The change undone last is the first to be redone, so redoing starts again from the earliest
  // change.
  EXPECT_EQ(work_->RedoWhat(path_), "Renaming disc \"Photos\" to \"One\"");
  const ChangeWork::Outcome redone = step("redo", false);
  EXPECT_EQ(redone.Message, "Redoing \"Renaming disc \"Photos\" to \"One\"\": done.");
  EXPECT_EQ(ReadAll(path_), versions[1]);
  EXPECT_EQ(step("redo", false).Error, "");
  EXPECT_EQ(ReadAll(path_), versions[2]);

  // A new change: what was undone cannot come back.
  ASSERT_EQ(Run(RenameDiscChange(*Read(), 1, "Three")).Error, "");
  // After two redos the renaming to Two was still waiting to be redone; the new change drops it.
  EXPECT_FALSE(work_->CanRedo(path_));
  EXPECT_EQ(work_->UndoWhat(path_), "Renaming disc \"One\" to \"Three\"");

  // A limit below two versions keeps the newest step only.
  EXPECT_GT(work_->KeptBytes(), 0u);
  // Three steps are kept at this point, holding versions [0], [1] and [2]. The limit leaves only
  // the newest, so one undo works and returns to [2].
  work_->SetKeptLimit(versions[0].size());
  EXPECT_LE(work_->KeptBytes(), versions[0].size());
  EXPECT_EQ(step("undo", true).Error, "");
  EXPECT_FALSE(work_->CanUndo(path_)) << "older steps were let go";
  EXPECT_TRUE(work_->CanRedo(path_));

  // Another program's change: neither Undo nor Redo is offered, and why.
  dir_.Write("cat.kvb", TwoDiscs());
  // CanRedo was true just before the file was written again, so only the other program's write can
  // have ended it.
  EXPECT_FALSE(work_->CanRedo(path_));
  EXPECT_EQ(work_->WhyNoRedo(path_), "cat.kvb was changed by another program since");
}

TEST_F(ChangeWorkTest, UndoIsRefusedAfterAnotherProgramChangedTheCatalogue) {
  ASSERT_EQ(Run(RenameDiscChange(*Read(), 1, "P")).Error, "");
  dir_.Write("cat.kvb", TwoDiscs());  // another program's change
  // The file now has the very bytes Undo would put back, yet the step is refused: what counts is
  // whether the file is still the one the last step left.
  EXPECT_EQ(work_->Undo(path_),
            "Cannot undo \"Renaming disc \"Photos\" to \"P\"\": cat.kvb was changed by another "
            "program since");
  EXPECT_FALSE(work_->CanUndo(path_));
  EXPECT_EQ(ReadAll(path_), original_);
}

TEST_F(ChangeWorkTest, QuestionsAndReferences) {
  const auto c = Read();
  EXPECT_EQ(RemoveQuestion(*c, 2), "Remove disc \"Music\" (1 file, 10 b) from cat.kvb?");
  // Names match with case, so "music" finds nothing. "#3" has the form of a number but no disc,
  // and "#" and the eleven-digit one are tried as names.
  const std::vector<std::pair<std::string, std::uint32_t>> references = {
      {"#2", 2}, {"#3", 0}, {"Music", 2}, {"music", 0}, {"#", 0}, {"#99999999999", 0}};
  for (const auto& [reference, number] : references) {
    EXPECT_EQ(DiscNumberOf(*c, reference), number) << reference;
  }
  EXPECT_EQ(ReadOnlyReason(path_, "gone"), "gone");
  EXPECT_EQ(ReadOnlyReason(path_, ""), "");
  // This replaces the whole mode, so the owner loses the right to write as well.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ReadOnlyReason(path_, "").rfind("cat.kvb cannot be changed: ", 0), 0u);
}

}  // namespace
}  // namespace kvb::explore
