// The explorer's session over catalogues in a temporary folder, as a window
// drives it: woken by its threads, it is asked what happened. Opening files
// and folders, the reading's progress and Cancel, files changed, cut and
// deleted under it, close and reopen, the recent list.
#include "explore/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "explore/explore_testing.h"
#include "explore/warning.h"

namespace kvb::explore {
namespace {

namespace fs = std::filesystem;
using testing::NameData;

// A catalogue of one disc named `disc` holding `files` files.
std::vector<std::uint8_t> OneDisc(const std::string& disc, int files = 1) {
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData(disc));
  for (int i = 0; i < files; ++i) b.File("f" + std::to_string(i), 10);
  b.EndDisc();
  return b.Take();
}

// Many records, so that a reading takes long enough to be stopped.
std::vector<std::uint8_t> Big() {
  synth::SynthOptions options;
  options.Files = 300000;
  options.Discs = 4;
  options.Seed = 5;
  return synth::SynthCatalogue(options);
}

class MemoryRecent : public RecentStore {
 public:
  std::vector<std::string> Load() override { return paths; }
  void Save(const std::vector<std::string>& list) override { paths = list; }
  std::vector<std::string> paths;
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    ExploreSession::Options options;
#ifdef _WIN32
    // A mapped file cannot be replaced or deleted there; the window holds copies.
    options.Hold = Catalogue::kCopy;
#endif
    options.Recent = &recent_;
    options.Poll = std::chrono::milliseconds(10);
    session_ = std::make_unique<ExploreSession>(
        [this] {
          const std::lock_guard<std::mutex> hold(lock_);
          woken_ = true;
          wake_.notify_all();
        },
        options);
  }

  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, bytes));
    return path;
  }
  // Puts a new version in the place of `path`, as the programs that change catalogues do.
  void Replace(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string next = path + ".new";
    ASSERT_TRUE(writer::SaveNewFile(next, bytes));
    fs::rename(next, path);
  }
  // Waits to be woken once.
  bool Woken() {
    std::unique_lock<std::mutex> hold(lock_);
    const bool woken = wake_.wait_for(hold, std::chrono::seconds(60), [this] { return woken_; });
    woken_ = false;
    return woken;
  }
  // As the window's loop: asks what happened each time it is woken, until `done` holds.
  bool Until(const std::function<bool()>& done) {
    for (int round = 0; round < 100000; ++round) {
      for (SessionEvent& event : session_->Update()) events_.push_back(std::move(event));
      if (done()) return true;
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait_for(hold, std::chrono::milliseconds(20), [this] { return woken_; });
      woken_ = false;
      if (round > 3000) return false;  // a minute
    }
    return false;
  }
  bool Idle() {
    return Until([this] { return !session_->Busy(); });
  }
  std::vector<std::string> Messages(SessionEvent::Kind kind) const {
    std::vector<std::string> messages;
    for (const SessionEvent& event : events_) {
      if (event.What == kind) messages.push_back(event.Message);
    }
    return messages;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < session_->Count(); ++i) names.push_back(session_->Name(i));
    return names;
  }
  bool Has(const std::vector<std::string>& lines, const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  testutil::TempDir dir_;
  MemoryRecent recent_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::vector<SessionEvent> events_;
  std::unique_ptr<ExploreSession> session_;  // last: its threads wake the members above
};

TEST_F(SessionTest, AFolderOpensToItsCataloguesByNameOneAfterTheOther) {
  const fs::path folder = dir_.Path() / "shelf";
  fs::create_directories(folder / "inner.kvb");  // a folder, whatever its name
  ASSERT_TRUE(writer::SaveNewFile((folder / "b.kvb").string(), OneDisc("B")));
  ASSERT_TRUE(writer::SaveNewFile((folder / "a.kvb").string(), OneDisc("A")));
  ASSERT_TRUE(writer::SaveNewFile((folder / "C.KVB").string(), OneDisc("C")));
  ASSERT_TRUE(writer::SaveNewFile((folder / "notes.txt").string(), OneDisc("N")));
  const fs::path empty = dir_.Path() / "empty";
  fs::create_directories(empty);
  const std::string missing = dir_.File("missing.kvb");
  // Damaged after its first file: opened, and said so.
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData("D"));
  b.File("before", 1);
  const std::uint32_t bad = b.Byte(0x44);
  const std::string damaged = Save("damaged.kvb", b.Take());

  // The reading says what it reads, and ends with its bar full.
  session_->Open({(folder / "b.kvb").string()});
  EXPECT_TRUE(session_->Busy());
  EXPECT_EQ(session_->ReadingText(), "Reading " + (folder / "b.kvb").string() + "...");
  ASSERT_TRUE(Woken());
  EXPECT_EQ(session_->Permille(), 1000);
  EXPECT_TRUE(session_->Busy()) << "until the window has taken it";
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(session_->Busy());
  EXPECT_EQ(session_->ReadingText(), "");
  session_->Close(0);
  events_.clear();

  session_->Open({folder.string(), empty.string(), missing, damaged});
  EXPECT_EQ(session_->ReadingText(), "Reading " + (folder / "C.KVB").string() + "...");
  ASSERT_TRUE(Idle());

  EXPECT_EQ(Names(), (std::vector<std::string>{"C.KVB", "a.kvb", "b.kvb", "damaged.kvb"}));
  EXPECT_EQ(session_->Path(1), (folder / "a.kvb").string());
  const std::vector<std::string> failed = Messages(SessionEvent::kFailed);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], empty.string() + " holds no catalogue (*.kvb)");
  EXPECT_EQ(failed[1].rfind("cannot open " + missing + ": ", 0), 0u) << failed[1];
  const std::vector<std::string> opened = Messages(SessionEvent::kOpened);
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[3], "damaged.kvb: " + WalkProblem(session_->Shared(3)->End()) +
                           "; what stands before it is shown");
  EXPECT_EQ(opened[0], "") << "read whole";
  // The warning bar: what did not open, and what was not read whole.
  const std::vector<std::string> warnings = session_->Warnings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], failed[0]);
  EXPECT_EQ(warnings[1], failed[1]);
  EXPECT_NE(warnings[2].find("damaged.kvb is damaged at offset " + std::to_string(bad)),
            std::string::npos)
      << warnings[2];
  // The next request forgets what the last one could not open.
  session_->Open({dir_.File("a-file-too-few.kvb")});
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(Has(session_->Warnings(), "holds no catalogue"));
  EXPECT_TRUE(Has(session_->Warnings(), "a-file-too-few.kvb"));
}

// A catalogue is open once: asked for again by its name, through a link or
// its folder, while it is read or after, it is shown instead.
TEST_F(SessionTest, ACatalogueIsOpenOnce) {
  const std::string a = Save("a.kvb", OneDisc("A"));
  fs::create_directories(dir_.Path() / "sub");
  const std::string roundabout = (dir_.Path() / "sub" / ".." / "a.kvb").string();
  // A link too, where the system lets us make one (Wine does not).
  std::error_code noLink;
  fs::create_symlink(a, dir_.File("link.kvb"), noLink);
  session_->Open({a, a});
  session_->Open({roundabout});
  if (!noLink) session_->Open({dir_.File("link.kvb")});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.kvb"}));
  events_.clear();
  session_->Open({a, dir_.Path().string()});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.kvb"}));
  ASSERT_EQ(events_.size(), noLink ? 2u : 3u) << "the file, then the folder's a.kvb and link.kvb";
  for (const SessionEvent& event : events_) {
    EXPECT_EQ(event.What, SessionEvent::kShown);
    EXPECT_EQ(event.Catalogue, 0);
    EXPECT_EQ(event.Message, "a.kvb is open already");
  }
}

TEST_F(SessionTest, CancelStopsTheReadingAndDropsWhatWaits) {
  const std::vector<std::uint8_t> big = Big();
  const std::string one = Save("one.kvb", big);
  const std::string two = Save("two.kvb", big);
  session_->Open({one, two});
  session_->Cancel();
  ASSERT_TRUE(Idle());
  // The first was read whole or stopped; the second never began.
  EXPECT_LE(session_->Count(), 1);
  for (const std::string& failed : Messages(SessionEvent::kFailed))
    EXPECT_EQ(failed, "opening " + one + " was cancelled");
  EXPECT_EQ(static_cast<std::size_t>(session_->Count()) + Messages(SessionEvent::kFailed).size(),
            1u);

  // New readings of changed files are dropped too: such a catalogue says so
  // rather than show an old reading as its file's.
  const std::string a = Save("a.kvb", OneDisc("A"));
  const std::string b = Save("b.kvb", OneDisc("B"));
  const int before = session_->Count();
  session_->Open({a, b});
  ASSERT_TRUE(Idle());
  ASSERT_EQ(session_->Count(), before + 2);
  Replace(a, OneDisc("A", 2));
  Replace(b, OneDisc("B", 2));
  session_->CheckFiles();  // a is read, b waits
  session_->Cancel();
  events_.clear();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(session_->Lost(before + 1), NotReadAgainWarning("b.kvb"));
  EXPECT_TRUE(session_->Lost(before).empty() ||
              session_->Lost(before) == NotReadAgainWarning("a.kvb"));
  // Reopened, it is its file's again.
  EXPECT_EQ(session_->Reopen(before + 1), "");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(session_->Lost(before + 1), "");
  EXPECT_EQ(session_->Shared(before + 1)->Total().Files, 2u);
}

// Nobody asks: the watcher sees the file change, the catalogue is read again
// in its place; deleted, it is lost and keeps what was read; back, it is read.
TEST_F(SessionTest, AChangedCatalogueIsReadAgainADeletedOneIsLost) {
  const std::string other = Save("other.kvb", OneDisc("O"));
  const std::string path = Save("watched.kvb", OneDisc("Disc"));
  session_->Open({other, path});
  ASSERT_TRUE(Idle());
  const std::shared_ptr<Catalogue> first = session_->Shared(1);

  Replace(path, OneDisc("Disc", 3));
  ASSERT_TRUE(Until([&] { return session_->Shared(1) != first && !session_->Busy(); }));
  EXPECT_EQ(session_->Shared(1)->Total().Files, 3u);
  EXPECT_EQ(Messages(SessionEvent::kReloaded),
            std::vector<std::string>{"watched.kvb changed on disk and was read again."});
  EXPECT_EQ(events_.back().Catalogue, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"other.kvb", "watched.kvb"}));

  // Cut short where it lies: read again, up to the cut.
  const std::vector<std::uint8_t> whole = testutil::ReadAll(path);
  fs::resize_file(path, whole.size() - 3);
  ASSERT_TRUE(Until([&] { return session_->Shared(1)->ViewSize() == whole.size() - 3; }));
  EXPECT_TRUE(Has(session_->Warnings(), "watched.kvb ends inside a record"));

  fs::remove(path);
  ASSERT_TRUE(Until([&] { return !session_->Lost(1).empty(); }));
  EXPECT_EQ(session_->Lost(1), LostWarning("watched.kvb"));
  EXPECT_EQ(events_.back().What, SessionEvent::kLost);
  EXPECT_EQ(events_.back().Catalogue, 1);
  EXPECT_EQ(session_->Shared(1)->ViewSize(), whole.size() - 3) << "what was read stays";
  EXPECT_TRUE(Has(session_->Warnings(), LostWarning("watched.kvb")));
  EXPECT_EQ(session_->Lost(0), "");

  Replace(path, OneDisc("Disc", 2));
  ASSERT_TRUE(Until([&] { return session_->Lost(1).empty() && !session_->Busy(); }));
  EXPECT_EQ(session_->Shared(1)->Total().Files, 2u);

  // Not a catalogue any more: shown as it was, and why.
  Replace(path, std::vector<std::uint8_t>(300, 'x'));
  ASSERT_TRUE(Until([&] { return !session_->Lost(1).empty(); }));
  EXPECT_EQ(session_->Lost(1).rfind("watched.kvb changed and cannot be read now (cannot open ", 0),
            0u)
      << session_->Lost(1);
  EXPECT_EQ(session_->Shared(1)->Total().Files, 2u);
}

// The window's own change is read again at once, without a message (the
// window says what its change did).
TEST_F(SessionTest, TheWindowsOwnChangeIsReadAgainAtOnceWithoutAMessage) {
  const std::string path = Save("cat.kvb", OneDisc("A"));
  session_->Open({path});
  ASSERT_TRUE(Idle());
  Replace(path, OneDisc("A", 4));
  session_->CheckFiles(path);
  EXPECT_TRUE(session_->Busy()) << "asked for at once";
  ASSERT_TRUE(Idle());
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().What, SessionEvent::kReloaded);
  EXPECT_TRUE(events_.back().Own);
  EXPECT_EQ(events_.back().Message, "");
  EXPECT_EQ(session_->Shared(0)->Total().Files, 4u);
}

TEST_F(SessionTest, CloseAndReopen) {
  const std::string a = Save("a.kvb", OneDisc("A"));
  const std::string b = Save("b.kvb", OneDisc("B"));
  const std::string c = Save("c.kvb", OneDisc("C"));
  session_->Open({a, b, c});
  ASSERT_TRUE(Idle());
  session_->Close(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.kvb", "c.kvb"}));
  EXPECT_EQ(session_->Path(1), c);

  // Read again in its place.
  events_.clear();
  EXPECT_EQ(session_->Reopen(1), "");
  ASSERT_TRUE(Idle());
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].What, SessionEvent::kReloaded);
  EXPECT_EQ(events_[0].Catalogue, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.kvb", "c.kvb"}));

  // A file that is gone is not reopened; the reason names it.
  fs::remove(a);
  EXPECT_EQ(session_->Reopen(0), "Cannot reopen " + a + ": no such file");
  EXPECT_FALSE(session_->Busy());

  // What is still to be said of a catalogue follows it when one before it
  // closes; what is being read or waits for a closed one is let go.
  ASSERT_TRUE(Until([&] { return !session_->Lost(0).empty(); }));
  const std::string d = Save("d.kvb", OneDisc("D"));
  session_->Open({d});
  ASSERT_TRUE(Idle());
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.kvb", "c.kvb", "d.kvb"}));
  Replace(c, OneDisc("C", 2));
  fs::remove(d);
  events_.clear();
  session_->CheckFiles();  // c is read again; d is lost
  session_->Close(0);
  session_->Close(0);  // c, while it is read
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Names(), std::vector<std::string>{"d.kvb"});
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].What, SessionEvent::kLost);
  EXPECT_EQ(events_[0].Catalogue, 0);
  EXPECT_EQ(session_->Lost(0), LostWarning("d.kvb"));
}

TEST_F(SessionTest, TheRecentListIsNewestFirstWholeAndShort) {
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i)
    paths.push_back(Save("r" + std::to_string(i) + ".kvb", OneDisc("R")));
  session_->Open(paths);
  ASSERT_TRUE(Idle());
  std::vector<std::string> recent = session_->Recent();
  ASSERT_EQ(recent.size(), kRecentCatalogues);
  for (std::size_t k = 0; k < recent.size(); ++k) {
    EXPECT_EQ(fs::path(recent[k]), fs::absolute(paths[9 - k]).lexically_normal()) << k;
  }
  // Opened again, by another spelling of its path: to the front, once.
  const fs::path roundabout = dir_.Path() / "sub" / ".." / "r5.kvb";
  fs::create_directories(dir_.Path() / "sub");
  session_->Open({roundabout.string()});
  ASSERT_TRUE(Idle());
  recent = session_->Recent();
  ASSERT_EQ(recent.size(), kRecentCatalogues);
  EXPECT_EQ(fs::path(recent[0]), fs::absolute(paths[5]).lexically_normal());
  EXPECT_EQ(std::count(recent.begin(), recent.end(), recent[0]), 1);
  EXPECT_EQ(fs::path(recent[1]), fs::absolute(paths[9]).lexically_normal());
  // What does not open is not remembered.
  session_->Open({dir_.File("missing.kvb")});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(session_->Recent(), recent);
}

}  // namespace
}  // namespace kvb::explore
