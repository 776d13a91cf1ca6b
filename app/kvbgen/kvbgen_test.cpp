/*
 * Tests kvbgen from its command line down to the bytes it writes. Most tests build a small folder
 * tree in a temporary directory, run the command in this process through Kvbgen, and check the
 * status and the two captured streams. Walk then reads the written file back through the store's
 * own search and turns it into readable lines, totals and consistency flags to compare. Other
 * tests call the cataloguer, the generator or the example makers directly, and the test of full
 * discs runs the command in a forked child so that its file size limit can't affect the other
 * tests.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvbgen/kvbgen_cli.h"
#include "app/kvbgen/kvbgen_examples.h"
#include "cataloguer/catalogue_folder.h"
#include "stats/sizetext.h"
#include "store/kvb32.h"
#include "store/kvb_io.h"
#include "testing/synth.h"
#include "testing/testing.h"
#include "text/Cp1252.h"
#include "writer/kvbwriter.h"

namespace kvb::gen {

using cataloguer::CatalogueDisc;
using cataloguer::CatalogueRun;
using cataloguer::ClampFileSize;
using cataloguer::DiscLabel;
using cataloguer::DiscNameData;
using cataloguer::LocalDosStamp;
namespace {

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;

// What a whole walk of a data set through the store's search saw.
struct Walked {
  std::uint8_t OpenResult = KVB_OK;
  bool Locked = false;
  std::uint8_t EndResult = KVB_OK;  // what ended the walk: KVB_NO_MORE when all was read
  // This and BadValue are filled in only when the walk ends with KVB_BAD_RECORD.
  std::uint32_t BadOffset = 0;
  std::uint8_t BadValue = 0;
  std::vector<std::string>
      Lines;  // "disc LABEL", "folder a/b", "file a/b/c 12", "end a/b", "end disc"
  // The path leaves out the disc, so a file with the same path on a later disc replaces the
  // earlier stamp.
  std::map<std::string, std::int32_t> Stamps;  // by file path
  std::uint64_t Discs = 0, Folders = 0, Files = 0;
  std::set<std::string> Extensions;  // upper-cased, "" for none
  std::set<std::string> RawExtensions;
  // Smallest starts at the largest value so that the first file always replaces it; with no files
  // it stays there.
  std::uint32_t Largest = 0, Smallest = std::numeric_limits<std::uint32_t>::max();
  // The greatest number of folders open at once; files directly on the disc count as depth 0.
  std::size_t MaxDepth = 0;
  bool SpansOk = true;   // every disc's offset + DiscSpan lands on its end mark
  bool Balanced = true;  // every end mark closes what is open
};

// Changes ASCII letters only. Bytes of code page 1252 such as 0xE4 pass through, whatever the
// locale is.
std::string Upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// Reads every record in order and keeps a stack of open folders, from which paths are built and
// nesting is checked. Structural faults are noted in the flags rather than ending the walk, so one
// run shows all it can.
Walked Walk(const std::string& path) {
  Walked w;
  TKvbHandle* handle = nullptr;
  w.OpenResult = KvbOpen(handle, path.c_str(), 0);
  // After a failed open the other members keep their defaults. EndResult is then KVB_OK rather
  // than KVB_NO_MORE, so it can't be taken for a complete walk.
  if (w.OpenResult != KVB_OK) return w;
  w.Locked = handle->Locked;

  std::vector<std::string> open;  // folder names inside the current disc
  std::uint32_t discOffset = 0, discSpan = 0;
  bool inDisc = false;
  // Captures the stack by reference, so each call gives the path as it stands at that moment:
  // {"a", "nested"} gives "a/nested/".
  auto prefix = [&open] {
    std::string text;
    for (const std::string& name : open) text += name + "/";
    return text;
  };

  // End marks have to be asked for, because they are what closes folders and discs on the stack
  // below. A null search puts the store's last error into `result`, and the loop is skipped.
  TKvbSearch* search = KvbFindFirst(handle, SF_END_MARKS, 0, nullptr);
  std::uint8_t result = search != nullptr ? KVB_OK : KvbLastError();
  while (result == KVB_OK) {
    const TKvbItem* item = search->Item;
    // The kind decides which structure Data points to, so each case casts it for itself.
    switch (item->Kind) {
      case RT_DISC: {
        const auto* disc = static_cast<const TKvbDiscInfo*>(item->Data);
        // A new disc may begin only after the one before it has ended with all its folders closed.
        if (inDisc || !open.empty()) w.Balanced = false;
        inDisc = true;
        discOffset = item->Offset;
        discSpan = disc->DiscSpan;
        ++w.Discs;
        // Reads the disc's data as text up to the first zero byte.
        w.Lines.push_back("disc " + std::string(reinterpret_cast<const char*>(disc->DiscData)));
        break;
      }
      case RT_FOLDER: {
        const auto* folder = static_cast<const TKvbFolderInfo*>(item->Data);
        if (!inDisc) w.Balanced = false;
        // The line is made before the name goes on the stack; otherwise the folder would appear
        // twice in its own path.
        w.Lines.push_back("folder " + prefix() + folder->Name);
        open.emplace_back(folder->Name);
        w.MaxDepth = std::max(w.MaxDepth, open.size());
        ++w.Folders;
        break;
      }
      case RT_FILE: {
        const auto* file = static_cast<const TKvbFileInfo*>(item->Data);
        if (!inDisc) w.Balanced = false;
        const std::string name = file->Name;
        w.Lines.push_back("file " + prefix() + name + " " + std::to_string(file->Size));
        w.Stamps[prefix() + name] = file->Stamp;
        // The last dot counts: "a.tar.gz" gives "gz", and ".profile" gives "profile". A name that
        // ends in a dot gives "", the same as a name without one.
        const auto dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        w.RawExtensions.insert(ext);
        w.Extensions.insert(Upper(ext));
        w.Largest = std::max(w.Largest, file->Size);
        w.Smallest = std::min(w.Smallest, file->Size);
        ++w.Files;
        break;
      }
      case RT_END_FOLDER:
        // An end mark with nothing open is only noted, since taking from an empty vector is
        // undefined.
        if (open.empty()) {
          w.Balanced = false;
        } else {
          // Made before the pop, so that the folder's own name is still in the path; the substr
          // drops the trailing slash, turning "a/nested/" into "a/nested".
          w.Lines.push_back("end " + prefix().substr(0, prefix().size() - 1));
          open.pop_back();
        }
        break;
      case RT_END_DISC:
        if (!inDisc || !open.empty()) w.Balanced = false;
        // The end-of-disc item's offset is one past its tag.
        if (discOffset + discSpan != item->Offset - 1) w.SpansOk = false;
        inDisc = false;
        w.Lines.push_back("end disc");
        break;
    }
    result = KvbFindNext(search);
  }
  // A walk that stops early, as at a damaged record, leaves its disc open and so counts as
  // unbalanced as well.
  if (inDisc || !open.empty()) w.Balanced = false;
  w.EndResult = result;
  // The error details are copied before the search and the catalogue are closed, so nothing done
  // while closing can change them.
  if (result == KVB_BAD_RECORD) {
    w.BadOffset = KvbErrorInfo->TagOffset;
    w.BadValue = KvbErrorInfo->TagValue;
  }
  KvbFindClose(search);
  KvbClose(handle);
  return w;
}

struct RunResult {
  int Status;
  std::string Out;
  std::string Err;
};

// Runs the command in this process with string streams in place of the real ones, so the tests see
// exactly what would be printed.
RunResult Kvbgen(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunKvbgen(args, out, err);
  return RunResult{status, out.str(), err.str()};
}

// Creates missing parent folders, so one call can set up a nested path. The ASSERT ends only this
// function when it fails; the calling test goes on.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Sets a file's modification time to a local calendar time.
void SetLocalMtime(const fs::path& path, int year, int month, int day, int hour, int minute,
                   int second) {
  struct tm t {};
  // The C calendar counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime find out whether summer time applies on that date, so the local
  // hour is kept in any time zone.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  // Sets the access time and the modification time to the same moment.
  struct utimbuf times {
    when, when
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// The upper half is the date, (2004-1980)<<9 | 6<<5 | 15 = 0x30CF; the lower half is the time,
// 13<<11 | 45<<5 | 30/2 = 0x6DAF.
constexpr std::uint32_t kStamp20040615 = 0x30CF6DAF;  // 2004-06-15 13:45:30

// ---- catalogue ----------------------------------------------------------------

TEST(Catalogue, RecordsTreesAsFoundInNameOrder) {
  TempDir tmp;
  const fs::path one = tmp.Path() / "disc-one";
  WriteText(one / "readme.txt", "hello");
  WriteText(one / "Z.txt", "abc");  // upper case sorts before lower case
  WriteText(one / "a" / "nested" / "deep.bin", std::string(1000, 'x'));
  WriteText(one / "a" / "x.dat", "");
  fs::create_directories(one / "empty");
  fs::create_symlink("a", one / "link-to-a");
  fs::create_symlink("..", one / "a" / "loop");  // would loop
  fs::create_symlink("readme.txt", one / "link-to-readme");
  fs::create_symlink("nowhere", one / "broken");
  // An odd second: the stamp counts in steps of two, so 31 is expected back as 30.
  SetLocalMtime(one / "readme.txt", 2004, 6, 15, 13, 45, 31);
  const fs::path two = tmp.Path() / "two";
  WriteText(two / "only.txt", "1234567");

  // Files and folders share a single order by name, and a folder's contents follow it before its
  // next sibling. The entry for readme.txt is added separately below, because the followed links
  // sort between "empty" and it.
  const std::vector<std::string> tree = {
      "file Z.txt 3", "folder a",       "folder a/nested", "file a/nested/deep.bin 1000",
      "end a/nested", "file a/x.dat 0", "end a",           "folder empty",
      "end empty",
  };
  const std::vector<std::string> second = {"disc two", "file only.txt 7", "end disc"};
  struct Case {
    bool follow;
    std::vector<std::string> lines;  // of the first disc, after its disc line
    std::vector<std::string> told;   // in the messages
  };
  std::vector<std::string> followed = tree;
  // The linked folder is recorded in full under the link's name, except for the loop inside it.
  followed.insert(
      followed.end(),
      {"folder link-to-a", "folder link-to-a/nested", "file link-to-a/nested/deep.bin 1000",
       "end link-to-a/nested", "file link-to-a/x.dat 0", "end link-to-a", "file link-to-readme 5"});
  std::vector<std::string> plain = tree;
  plain.push_back("file readme.txt 5");
  followed.push_back("file readme.txt 5");
  // The four links of the plain run are link-to-a, a/loop, link-to-readme and broken. When links
  // are followed, the single loop is met twice, once by way of a and once by way of link-to-a,
  // hence the count of two.
  const Case cases[] = {
      // By default no link is followed or recorded, only counted.
      {false, plain, {"4 symbolic links not followed"}},
      // Followed: a link to a file is that file, to a folder that folder, but
      // never back into a folder above it.
      {true,
       followed,
       {"1 broken symbolic link; left out; " + (one / "broken").string(),
        "2 symbolic links lead back into a folder above them; not followed; " +
            (one / "a" / "loop").string() + ", " + (one / "link-to-a" / "loop").string()}},
  };
  for (const Case& c : cases) {
    const std::string out = tmp.File(c.follow ? "followed.kvb" : "plain.kvb");
    // Only the first folder gets a trailing slash; the second is passed without one.
    std::vector<std::string> args = {"catalogue", "-o", out, one.string() + "/", two.string()};
    // The option goes in after the command word, which has to stay first.
    if (c.follow) args.insert(args.begin() + 1, "--follow-links");
    const RunResult run = Kvbgen(args);
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    for (const std::string& told : c.told) {
      EXPECT_NE(run.Err.find(told), std::string::npos) << told << " in:\n" << run.Err;
    }
    // The opening bracket tells the two messages apart: the one about loops says "not followed;"
    // and so doesn't match.
    EXPECT_EQ(run.Err.find("not followed (") != std::string::npos, !c.follow) << run.Err;

    const Walked w = Walk(out);
    ASSERT_EQ(w.OpenResult, KVB_OK);
    EXPECT_EQ(w.EndResult, KVB_NO_MORE);
    EXPECT_TRUE(w.SpansOk);
    EXPECT_TRUE(w.Balanced);
    // A trailing slash does not change the disc's name.
    std::vector<std::string> expected = {"disc disc-one"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("end disc");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(w.Lines, expected) << c.follow;
    // The second disc has no readme.txt, so this stamp is certainly the first disc's.
    EXPECT_EQ(static_cast<std::uint32_t>(w.Stamps.at("readme.txt")), kStamp20040615);
    if (c.follow) {
      // A followed link carries the time of the file it points to, not the time the link was made.
      EXPECT_EQ(w.Stamps.at("link-to-readme"), w.Stamps.at("readme.txt"));
    }
  }
}

// Names from the system (UTF-8) are stored in code page 1252, and what it
// cannot hold is stored as '?' and named once at the end.
TEST(Catalogue, StoresNamesInCodePage1252) {
  TempDir tmp;
  const fs::path root = tmp.Path() / "D\xC3\xBCsseldorf";  // Düsseldorf
  WriteText(root / "Caf\xC3\xA9 cr\xC3\xA8me.txt", "x");   // Café crème
  // The literal is split before "d", which would otherwise be read as another digit of the hex
  // escape.
  WriteText(root /
                "\xC5\x81\xC3\xB3"
                "d\xC5\xBA" /
                "plan.txt",
            "yy");                               // Łódź
  WriteText(root / "\xE2\x82\xAC uro.txt", "");  // € uro
  const std::string out = tmp.File("names.kvb");
  const RunResult run = Kvbgen({"catalogue", "-o", out, root.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;

  const Walked w = Walk(out);
  // The order is that of the UTF-8 names: "C", then byte 0xC5, then 0xE2. Sorted by the stored
  // names, "?" (0x3F) would come before "C" (0x43), so this also pins down that sorting happens
  // before conversion.
  const std::vector<std::string> expected = {
      "disc D\xFCsseldorf",
      "file Caf\xE9 cr\xE8me.txt 1",
      "folder ?\xF3"
      "d?",
      "file ?\xF3"
      "d?/plan.txt 2",
      "end ?\xF3"
      "d?",
      "file \x80 uro.txt 0",
      "end disc",
  };
  EXPECT_EQ(w.Lines, expected);
  // Two letters of the folder name can't be stored, yet the warning counts names, not letters. The
  // file inside is not counted either, as its own name fits.
  EXPECT_NE(run.Err.find("kvbgen: warning: 1 name had characters outside code page 1252; "
                         "stored with ? in their place; " +
                         (root / "\xC5\x81\xC3\xB3"
                                 "d\xC5\xBA")
                             .string() +
                         "\n"),
            std::string::npos)
      << run.Err;
}

// A --name applies to the next folder only, and folders without one fall back to their base name.
TEST(Catalogue, NamesEachDiscAfterItsFolderOrByName) {
  TempDir tmp;
  const fs::path a = tmp.Path() / "cdrom";
  const fs::path b = tmp.Path() / "Sicherung M\xC3\xA4rz";  // März
  fs::create_directories(a);
  fs::create_directories(b);
  const std::string out = tmp.File("named.kvb");
  // The first folder has no name given, the second takes the separate form and the third the form
  // with "=". Naming the same folder twice is allowed and gives two discs.
  const RunResult run = Kvbgen({"catalogue", "-o", out, a.string(), "--name",
                                "Fotos \xC3\xA9t\xC3\xA9", b.string(), "--name=Z", a.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const Walked w = Walk(out);
  const std::vector<std::string> expected = {"disc cdrom", "end disc", "disc Fotos \xE9t\xE9",
                                             "end disc",   "disc Z",   "end disc"};
  EXPECT_EQ(w.Lines, expected);

  // In turn: a name with no folder after it, two names for one folder, an empty name, and the
  // option with a command that has no folders. The output path is a fresh one, so the refusal
  // can't come from the file written above.
  const std::vector<std::vector<std::string>> refused = {
      {"catalogue", "-o", out + "2", a.string(), "--name", "late"},
      {"catalogue", "-o", out + "2", "--name", "x", "--name", "y", a.string()},
      {"catalogue", "-o", out + "2", "--name", "", a.string()},
      {"synth", "-o", out + "2", "--files", "3", "--name", "x"},
  };
  for (const auto& args : refused) {
    const RunResult bad = Kvbgen(args);
    EXPECT_EQ(bad.Status, kExitUsage) << args[3];
    EXPECT_NE(bad.Err.find("--name"), std::string::npos) << bad.Err;
  }
}

// Each disc remembers where and when it was catalogued: the folder's absolute
// path (in code page 1252), the time and the file system's size.
TEST(Catalogue, RecordsTheDiscsFacts) {
  // Calls the cataloguer directly, because the time of cataloguing has to be fixed for the stamp
  // to be predictable.
  TempDir tmp;
  const fs::path folder = tmp.Path() / "M\xC3\xA4rz";
  fs::create_directories(folder);
  writer::DataSetBuilder out;
  CatalogueRun run;
  run.CataloguedAt = 1'100'000'000;  // 2004-11-09
  std::string error;
  ASSERT_TRUE(CatalogueDisc(out, folder.string() + "/", "Disc", run, &error)) << error;
  const std::vector<std::uint8_t> bytes = out.Take();
  // The first disc record follows the header directly; the extra one skips its tag byte to reach
  // the disc's data.
  const std::uint8_t* data = bytes.data() + kHeaderSize + 1;
  EXPECT_EQ(KvbDiscName(data), "Disc");
  TKvbDiscFacts facts;
  ASSERT_TRUE(KvbReadDiscFacts(data, facts));
  EXPECT_EQ(facts.Catalogued, LocalDosStamp(1'100'000'000));
  // The trailing slash given above must not show up in the stored path.
  EXPECT_EQ(facts.Folder, Utf8ToCp1252(fs::absolute(folder).lexically_normal().string()));
  EXPECT_GT(facts.Capacity, 0u);

  // Without facts the same folder still makes a disc, but reading facts from it must report that
  // there are none.
  run.RecordFacts = false;
  writer::DataSetBuilder plain;
  ASSERT_TRUE(CatalogueDisc(plain, folder.string(), "Disc", run, &error)) << error;
  EXPECT_FALSE(KvbReadDiscFacts(plain.Bytes().data() + kHeaderSize + 1, facts));
}

TEST(Catalogue, GroupsWarningsAndSumsUp) {
  TempDir tmp;
  const fs::path root = tmp.Path() / "special";
  WriteText(root / "a.txt", "12345");
  WriteText(root / "b.txt", std::string(2000, 'b'));
  // Paths are kept in creation order, which is also name order, to build the expected message
  // from.
  std::vector<std::string> pipes;
  for (const char* name : {"p1", "p2", "p3", "p4", "p5"}) {
    pipes.push_back((root / name).string());
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
  }
  const std::string out = tmp.File("special.kvb");
  const RunResult run = Kvbgen({"catalogue", "-o", out, root.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::size_t bytes = ReadAll(out).size();
  // The whole text is compared, so this also fixes the order (warning first, then the summary),
  // the limit of three named paths out of five, and that nothing else is printed. The total is 5 +
  // 2000 = 2005 bytes; the pipes add nothing.
  EXPECT_EQ(run.Err,
            "kvbgen: warning: 5 special files (devices, sockets or pipes); left out; first: " +
                pipes[0] + ", " + pipes[1] + ", " + pipes[2] + "\n" +
                "kvbgen: catalogued 2 files (" + SizeToText(2005) + ") in 1 disc into " + out +
                " (" + SizeToText(static_cast<std::int64_t>(bytes)) + ")\n");

  // -q keeps warnings and the summary back, never an error.
  const RunResult quiet = Kvbgen({"catalogue", "-q", "-o", tmp.File("q.kvb"), root.string()});
  EXPECT_EQ(quiet.Status, kExitOk);
  EXPECT_EQ(quiet.Err, "");
  // The same option with a folder that doesn't exist: the error still has to name it.
  const RunResult failed =
      Kvbgen({"catalogue", "-q", "-o", tmp.File("f.kvb"), tmp.File("missing")});
  EXPECT_EQ(failed.Status, kExitFailed);
  EXPECT_NE(failed.Err.find("missing"), std::string::npos);
}

TEST(Catalogue, RecordsFilesOfFourGiBAndMoreAtTheFieldsLimit) {
  TempDir tmp;
  const fs::path root = tmp.Path() / "big";
  WriteText(root / "small.bin", "s");
  const fs::path big = root / "huge.iso";
  WriteText(big, "");
  // 5 << 30 is 5368709120 bytes, more than the largest value of the 32-bit size field, 4294967295.
  // The true size survives only in the warning.
  fs::resize_file(big, 5ull << 30);  // sparse: takes no room
  const std::string out = tmp.File("big.kvb");
  const RunResult run = Kvbgen({"catalogue", "-o", out, root.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const Walked w = Walk(out);
  const std::vector<std::string> expected = {"disc big", "file huge.iso 4294967295",
                                             "file small.bin 1", "end disc"};
  EXPECT_EQ(w.Lines, expected);
  EXPECT_NE(run.Err.find("kvbgen: warning: 1 file of 4 GiB or more; recorded as 4294967295 "
                         "bytes; " +
                         big.string() + " (5368709120 bytes)\n"),
            std::string::npos)
      << run.Err;
}

TEST(Catalogue, ChecksTheOutputBeforeTheScan) {
  TempDir tmp;
  WriteText(tmp.Path() / "file.txt", "x");
  // The folder to scan is missing too: the output's problem is found first.
  for (const std::string& out :
       {tmp.File("no/such/folder/out.kvb"), tmp.File("file.txt/out.kvb")}) {
    const RunResult run = Kvbgen({"catalogue", "-o", out, tmp.File("not-scanned")});
    EXPECT_EQ(run.Status, kExitFailed) << out;
    EXPECT_NE(run.Err.find("cannot write"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("not-scanned"), std::string::npos) << run.Err;
  }

  // A name the window's listing would not show is written, with a warning.
  const fs::path root = tmp.Path() / "d";
  fs::create_directories(root);
  // UPPER.KVB must give no warning, so the ending is compared without regard to case.
  for (const std::string name : {"plain.dat", "UPPER.KVB"}) {
    const RunResult run = Kvbgen({"catalogue", "-o", tmp.File(name), root.string()});
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(run.Err.find("lists only *.kvb") != std::string::npos, name == "plain.dat") << name;
  }
}

TEST(Catalogue, FailsWithoutWritingForAFolderThatIsNotThere) {
  TempDir tmp;
  WriteText(tmp.Path() / "file.txt", "x");
  for (const std::string& bad : {tmp.File("missing"), tmp.File("file.txt")}) {
    const std::string out = tmp.File("out.kvb");
    // The folder that does exist comes first, so one bad argument has to stop the whole catalogue,
    // not just its own disc.
    const RunResult run = Kvbgen({"catalogue", "-o", out, tmp.Path().string(), bad});
    EXPECT_EQ(run.Status, kExitFailed) << bad;
    EXPECT_NE(run.Err.find(bad), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(out)) << bad;
  }
}

TEST(Catalogue, ClampsSizesOfFourGiBAndMore) {
  struct Case {
    std::uint64_t size;
    std::uint32_t recorded;
    bool clamped;
  };
  // The interesting edge is between 4294967295, which still fits and isn't marked as clamped, and
  // 4294967296, which records the same number but is.
  const Case cases[] = {
      {0, 0, false},
      {4294967294ull, 4294967294u, false},
      {4294967295ull, 4294967295u, false},
      {4294967296ull, 4294967295u, true},
      {5ull << 30, 4294967295u, true},
      {std::numeric_limits<std::uint64_t>::max(), 4294967295u, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if the function leaves the
    // flag untouched.
    bool clamped = !c.clamped;
    EXPECT_EQ(ClampFileSize(c.size, &clamped), c.recorded) << c.size;
    EXPECT_EQ(clamped, c.clamped) << c.size;
  }
}

TEST(Catalogue, StampsModificationTimesInLocalTime) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::uint32_t stamp;
  };
  // The earliest stamp has year 0, month 1 and day 1, giving 1<<5 | 1 = 0x21 in the upper half. In
  // the latest, second 59 is stored as 29, so the lower half is 23<<11 | 59<<5 | 29 = 0xBF7D.
  // Times outside these years become 0.
  const Case cases[] = {
      {2004, 6, 15, 13, 45, 30, kStamp20040615},
      {2004, 6, 15, 13, 45, 31, kStamp20040615},  // two-second steps
      {1980, 1, 1, 0, 0, 0, 0x00210000},
      {2107, 12, 31, 23, 59, 59, 0xFF9FBF7D},
      {1979, 12, 31, 23, 59, 58, 0},  // before the stamps begin
      {2108, 1, 1, 0, 0, 0, 0},       // after they end
  };
  for (const Case& c : cases) {
    struct tm t {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_isdst = -1;
    EXPECT_EQ(LocalDosStamp(std::mktime(&t)), c.stamp) << c.year << "-" << c.month;
  }
}

// Trailing slashes and "." parts are dropped first. The root has no base name and stays "/", while
// "." is resolved to the current folder's own name.
TEST(Catalogue, LabelIsTheFoldersBaseName) {
  EXPECT_EQ(DiscLabel("/media/cdrom"), "cdrom");
  EXPECT_EQ(DiscLabel("/media/cdrom/"), "cdrom");
  EXPECT_EQ(DiscLabel("/media/cdrom/./"), "cdrom");
  EXPECT_EQ(DiscLabel("/"), "/");
  EXPECT_EQ(DiscLabel("."), fs::current_path().filename().string());
  // Stored in code page 1252, cut to leave room for the terminating zero.
  EXPECT_EQ(DiscNameData(std::string(300, 'n')).size(), kDiscDataSize - 1);
  // The two UTF-8 bytes of the accented letter become the single byte 0xE4.
  EXPECT_EQ(DiscNameData("M\xC3\xA4rz"), (std::vector<std::uint8_t>{'M', 0xE4, 'r', 'z'}));
}

// ---- synth ----------------------------------------------------------------------

TEST(Synth, SameOptionsGiveTheSameBytes) {
  synth::SynthOptions options;
  options.Files = 5000;
  options.Discs = 3;
  options.Seed = 42;
  synth::SynthCounts counts;
  const std::vector<std::uint8_t> first = synth::SynthCatalogue(options, &counts);
  // The second call leaves the counts out, which must not change the bytes.
  EXPECT_EQ(synth::SynthCatalogue(options), first);
  EXPECT_EQ(counts.Files, 5000u);
  EXPECT_EQ(counts.Discs, 3u);
  // Header stamps are fixed, so the header is the writer's default one.
  EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.begin() + kHeaderSize),
            writer::HeaderBytes(writer::HeaderSpec{}));

  // A neighbouring seed is enough to give a different catalogue.
  options.Seed = 43;
  EXPECT_NE(synth::SynthCatalogue(options), first);
}

TEST(Synth, MakesAWellFormedRealisticCatalogue) {
  TempDir tmp;
  struct Case {
    std::uint64_t files;
    std::uint32_t discs;
  };
  // Besides a large catalogue, this tries fewer files than can fill the discs evenly (7 in 5) and
  // a disc with no files at all. The totals must come out exactly in each case.
  for (const Case c : {Case{20000, 3}, Case{7, 5}, Case{0, 1}}) {
    synth::SynthOptions options;
    options.Files = c.files;
    options.Discs = c.discs;
    synth::SynthCounts counts;
    const std::string path = tmp.File("synth-" + std::to_string(c.files) + ".kvb");
    // Saved to disk first, since Walk opens a catalogue by its path. The file name holds the file
    // count, which differs in every case.
    ASSERT_TRUE(writer::SaveNewFile(path, synth::SynthCatalogue(options, &counts)));

    const Walked w = Walk(path);
    ASSERT_EQ(w.OpenResult, KVB_OK);
    EXPECT_EQ(w.EndResult, KVB_NO_MORE) << "bad record at " << w.BadOffset;
    EXPECT_TRUE(w.SpansOk);
    EXPECT_TRUE(w.Balanced);
    EXPECT_EQ(w.Discs, c.discs);
    EXPECT_EQ(w.Files, c.files);
    EXPECT_EQ(w.Folders, counts.Folders);
  }

  // Only the large catalogue is checked for variety: the small ones have too few files to show
  // every kind of name and size.
  const Walked w = Walk(tmp.File("synth-20000.kvb"));
  EXPECT_GE(w.Extensions.size(), 30u);
  EXPECT_EQ(w.Extensions.count(""), 1u) << "some names have no extension";
  // Both spellings must occur, so that grouping extensions without regard to case has something to
  // do.
  EXPECT_EQ(w.RawExtensions.count("JPG"), 1u);
  EXPECT_EQ(w.RawExtensions.count("jpg"), 1u);
  EXPECT_GE(w.MaxDepth, 3u);
  EXPECT_EQ(w.Smallest, 0u);
  // 100 << 20 is 104857600 bytes.
  EXPECT_GT(w.Largest, 100u << 20);
}

// ---- command line ------------------------------------------------------------------

TEST(Kvbgen, BadArgumentsGiveUsageAndExitTwo) {
  TempDir tmp;
  const std::string out = tmp.File("out.kvb");
  const std::string dir = tmp.Path().string();
  // Numbers are taken as plain digits: a word, a sign, a value too large for 64 bits and one past
  // 50 million are all refused. Other rows lack a required option or an option's value, use
  // another command's option, or give a value to a switch that takes none.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"catalogue", dir},
      {"catalogue", "-o", out},
      {"catalogue", "-o"},
      {"catalogue", "-o", "", dir},
      {"catalogue", "-o", out, "--files", "3", dir},
      {"catalogue", "-o", out, "--colour", dir},
      {"synth", "-o", out},
      {"synth", "--files", "10"},
      {"synth", "-o", out, "--files", "ten"},
      {"synth", "-o", out, "--files", "-5"},
      {"synth", "-o", out, "--files", "+5"},
      {"synth", "-o", out, "--files", "99999999999999999999999"},
      {"synth", "-o", out, "--files", "50000001"},
      {"synth", "-o", out, "--files", "10", "--discs", "0"},
      {"synth", "-o", out, "--files", "10", "--seed"},
      {"synth", "-o", out, "--files", "10", "extra"},
      {"synth", "-o", out, "--files=10", "--quiet=yes"},
      {"example", "-o", out},
  };
  for (const auto& args : cases) {
    // Each argument is quoted so that an empty one can be seen in a failure message.
    std::string shown;
    for (const std::string& arg : args) shown += "'" + arg + "' ";
    const RunResult run = Kvbgen(args);
    EXPECT_EQ(run.Status, kExitUsage) << shown;
    EXPECT_NE(run.Err.find("Usage:"), std::string::npos) << shown;
    EXPECT_TRUE(run.Out.empty()) << shown;
    // Bad arguments have to be found before the output file is created.
    EXPECT_FALSE(fs::exists(out)) << shown;
  }
}

TEST(Kvbgen, HelpGoesToStandardOutput) {
  // The third case gives no output and no count, so help must win over the check for required
  // options.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"synth", "--help"}}) {
    const RunResult run = Kvbgen(args);
    EXPECT_EQ(run.Status, kExitOk);
    EXPECT_NE(run.Out.find("Usage:"), std::string::npos);
    EXPECT_NE(run.Out.find("never overwritten"), std::string::npos);
    EXPECT_TRUE(run.Err.empty());
    // Every command is named.
    for (const char* command : {"kvbgen catalogue", "kvbgen synth", "kvbgen example"}) {
      EXPECT_NE(run.Out.find(command), std::string::npos) << command;
    }
  }
}

// Runs each command that writes a file against one that already exists; the four bytes must still
// be there afterwards.
TEST(Kvbgen, NeverOverwritesAnExistingFile) {
  TempDir tmp;
  const std::string out = tmp.Write("taken.kvb", {'k', 'e', 'e', 'p'});
  const std::vector<std::vector<std::string>> cases = {
      {"catalogue", "-o", out, tmp.Path().string()},
      {"synth", "-o", out, "--files", "10"},
      {"example", "04-header-only", "-o", out},
  };
  for (const auto& args : cases) {
    const RunResult run = Kvbgen(args);
    EXPECT_EQ(run.Status, kExitFailed) << args[0];
    EXPECT_NE(run.Err.find("taken.kvb"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadAll(out), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'})) << args[0];
  }
}

// kvbgen run in a child process, so that the child may limit itself.
// `limitBytes` > 0 sets RLIMIT_FSIZE first. The child's messages come back
// through a pipe, which no file size limit touches.
RunResult KvbgenInChild(const std::vector<std::string>& args, rlim_t limitBytes) {
  // The pipe is made before the fork so that both processes hold its ends; the child writes its
  // messages and the parent reads them.
  int fds[2];
  if (::pipe(fds) != 0) return RunResult{-1, "", "no pipe"};
  // The child works on a copy of this process's memory, so its string streams are out of the
  // parent's reach.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (limitBytes > 0) {
      // The soft and the hard limit are set alike. Limits belong to a process, so this one ends
      // with the child.
      const struct rlimit limit { limitBytes, limitBytes };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::ostringstream out, err;
    const int status = RunKvbgen(args, out, err);
    const std::string text = err.str();
    // The child leaves by _exit, here and below, so that it doesn't run the parent's exit handlers
    // or flush copies of its buffered output. Status 99 marks a child that couldn't report, apart
    // from the three statuses of kvbgen.
    if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(99);
    ::_exit(status);
  }
  ::close(fds[1]);
  std::string err;
  char buffer[4096];
  // read returns 0 only when every write end is closed, which is why the parent closed its own
  // just above; otherwise this loop would wait for ever. Reading until then, before waiting for
  // the child, also keeps a long message from blocking it on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  ::close(fds[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  // A child killed by a signal is reported as 128 plus the signal's number, as shells do, so it
  // can't pass for an ordinary failure.
  return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", err};
}

// A file size limit or a full file system: a message with the reason, status
// 1, and no partial file. The full file system is a small tmpfs, where the
// tests may mount one (as root); otherwise only the size limit is tried.
TEST(Kvbgen, FullDiscOrSizeLimitLeavesNoPartialFile) {
  TempDir tmp;
  const std::string limited = tmp.File("limited.kvb");
  // 65536 bytes are too few for a catalogue of 20000 files. By default the system kills a process
  // that writes past its limit, so the expected status and message also show that the command
  // deals with that signal.
  const RunResult run =
      KvbgenInChild({"synth", "--files", "20000", "-q", "-o", limited}, 64 * 1024);
  EXPECT_EQ(run.Status, kExitFailed) << run.Err;
  EXPECT_EQ(run.Err, "kvbgen: cannot write " + limited + ": file size limit exceeded\n");
  EXPECT_FALSE(fs::exists(limited));

  const std::string small = tmp.File("small");
  fs::create_directory(small);
  const std::string mount = "mount -t tmpfs -o size=256k tmpfs '" + small + "' 2>/dev/null";
  // The user is checked first, so the mount isn't even tried without root. Skipping here doesn't
  // undo the checks above, which have already run.
  if (::geteuid() != 0 || std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "no small file system could be mounted";
  }
  const std::string full = small + "/full.kvb";
  // A limit of 0 means none is set, so only the 256 KiB of the small file system can stop this
  // run.
  const RunResult disc = KvbgenInChild({"synth", "--files", "20000", "-q", "-o", full}, 0);
  EXPECT_EQ(disc.Status, kExitFailed) << disc.Err;
  EXPECT_EQ(disc.Err, "kvbgen: cannot write " + full + ": no space left on device\n");
  EXPECT_FALSE(fs::exists(full));
  // A smaller catalogue must fit on the same file system straight after the failure.
  const std::string fits = small + "/fits.kvb";
  EXPECT_EQ(KvbgenInChild({"synth", "--files", "100", "-q", "-o", fits}, 0).Status, kExitOk);
  EXPECT_TRUE(fs::exists(fits));
  // The checks since the mount are EXPECTs and not ASSERTs, so this line is reached even when one
  // of them fails.
  std::system(("umount '" + small + "'").c_str());
}

TEST(Kvbgen, SynthWritesTheGeneratorsBytesAndSaysSo) {
  TempDir tmp;
  const std::string out = tmp.File("s.kvb");
  // Uses both ways of giving a value, with "=" and as a separate argument.
  const RunResult run = Kvbgen({"synth", "--files=25000", "--seed", "9", "-o", out});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("25000 files"), std::string::npos) << run.Err;
  synth::SynthOptions options;
  options.Files = 25000;
  options.Discs = 3;  // one disc per 10000 files, rounded up
  options.Seed = 9;
  // The file must equal the generator's output exactly. As 25000 files round up to three discs,
  // this pins down the default number of discs too.
  EXPECT_EQ(ReadAll(out), synth::SynthCatalogue(options));
}

// Times a stamp cannot hold: recorded without a time, and one warning counts them.
TEST(Catalogue, WarnsOfTimesTheStampCannotHold) {
  TempDir tmp;
  const fs::path root = tmp.Path() / "old";
  std::vector<std::string> paths;
  for (const char* name : {"a", "b", "c", "d"}) {
    WriteText(root / name, "x");
    paths.push_back((root / name).string());
  }
  WriteText(root / "e", "y");  // of today: no warning
  // Sixty years of 365 days before now, which falls before 1980 for any run until late 2039.
  const auto before1980 = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 60);
  for (const std::string& path : paths) fs::last_write_time(path, before1980);
  const RunResult run = Kvbgen({"catalogue", "-o", tmp.File("old.kvb"), root.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // rfind with position 0 matches only at the very start, so the result 0 means that the messages
  // begin with this warning. Three of the four paths are named.
  EXPECT_EQ(run.Err.rfind("kvbgen: warning: 4 files have times before 1980 or after 2107; stored "
                          "without a time; first: " +
                              paths[0] + ", " + paths[1] + ", " + paths[2] + "\n",
                          0),
            0u)
      << run.Err;
}

// Every command that writes a catalogue warns alike of a name without .kvb.
TEST(Kvbgen, EveryCommandWarnsOfANameWithoutKvb) {
  TempDir tmp;
  fs::create_directories(tmp.Path() / "dir");
  const struct {
    std::vector<std::string> Args;
  } cases[] = {
      {{"catalogue", "-o", tmp.File("c.dat"), (tmp.Path() / "dir").string()}},
      {{"synth", "--files", "3", "-o", tmp.File("s.dat")}},
      {{"example", "01-home-discs", "-o", tmp.File("e.dat")}},
  };
  for (const auto& c : cases) {
    // The output option stands at a different place in each row, so its value is looked up as the
    // argument after "-o".
    const std::string& out = *(std::find(c.Args.begin(), c.Args.end(), "-o") + 1);
    const RunResult run = Kvbgen(c.Args);
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    // Must be the first message, before the summary. The odd ending is only warned about: the
    // status above is still success.
    EXPECT_EQ(run.Err.rfind("kvbgen: warning: " + out +
                                " does not end in .kvb: kvbstats -kvbdir lists only *.kvb files\n",
                            0),
              0u)
        << run.Err;
  }
}

// ---- examples -------------------------------------------------------------------------

TEST(Examples, CommittedFilesAreWhatTheCodeMakes) {
  // A change to an example must come with `examples/make-examples.sh`.
  for (const std::string& name : ExampleNames()) {
    // Compares the makers' bytes with the files in the source tree, so a change in the writer's
    // format shows up here as well.
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ExampleBytes(name, bytes));
    EXPECT_EQ(ReadAll(std::string(KVB_SOURCE_DIR) + "/examples/" + name + ".kvb"), bytes) << name;
  }
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(ExampleBytes("no-such-example", bytes));
}

// Saves each example through the command line and walks it, then checks the one trait that each is
// there to show.
TEST(Examples, EachShowsWhatItsNameSays) {
  TempDir tmp;
  std::map<std::string, Walked> walked;
  for (const std::string& name : ExampleNames()) {
    const std::string path = tmp.File(name + ".kvb");
    const RunResult run = Kvbgen({"example", name, "-o", path});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    walked[name] = Walk(path);
  }

  const Walked& home = walked.at("01-home-discs");
  EXPECT_EQ(home.EndResult, KVB_NO_MORE);
  EXPECT_TRUE(home.SpansOk && home.Balanced);
  EXPECT_EQ(home.Discs, 3u);
  EXPECT_GE(home.Extensions.size(), 12u) << "the top-ten list is full";
  // count on a set gives 0 or 1, so a sum of 2 means that both spellings occur.
  EXPECT_EQ(home.RawExtensions.count("JPG") + home.RawExtensions.count("jpg"), 2u);

  const Walked& synthetic = walked.at("02-synthetic");
  EXPECT_EQ(synthetic.EndResult, KVB_NO_MORE);
  EXPECT_EQ(synthetic.Files, 2000u);

  const Walked& locked = walked.at("03-locked");
  // A held catalogue still opens and reads to its end; only the flag tells that it is locked.
  EXPECT_EQ(locked.OpenResult, KVB_OK);
  EXPECT_TRUE(locked.Locked);
  EXPECT_EQ(locked.EndResult, KVB_NO_MORE);
  EXPECT_FALSE(home.Locked);

  EXPECT_EQ(ReadAll(tmp.File("04-header-only.kvb")).size(), kHeaderSize);
  EXPECT_EQ(walked.at("04-header-only").OpenResult, KVB_OK);
  EXPECT_TRUE(walked.at("04-header-only").Lines.empty());

  const Walked& damaged = walked.at("05-damaged-record");
  // The walk ends at the zeroed tag: the value found there is 0, and the five files before it were
  // read.
  EXPECT_EQ(damaged.EndResult, KVB_BAD_RECORD);
  EXPECT_EQ(damaged.BadValue, 0);
  EXPECT_EQ(damaged.Files, 5u) << "the damage is in the middle";

  EXPECT_EQ(walked.at("06-not-a-data-set").OpenResult, KVB_NOT_DATASET);

  const Walked& codePage = walked.at("07-code-page");
  EXPECT_EQ(codePage.EndResult, KVB_NO_MORE);
  EXPECT_TRUE(codePage.SpansOk && codePage.Balanced);
  EXPECT_EQ(codePage.Lines.front(),
            "disc Urlaub D\xFC"
            "sseldorf 2004");
  // Looks for the second disc's line anywhere, since it comes after all the lines of the first
  // disc.
  EXPECT_EQ(
      std::count(codePage.Lines.begin(), codePage.Lines.end(), "disc Polen \x96 Reise im August"),
      1);
  // The extension must come back with its accented letter as the single byte 0xE4.
  EXPECT_EQ(codePage.RawExtensions.count("b\xE4r"), 1u);
}

TEST(Examples, ListNamesThemAll) {
  const RunResult run = Kvbgen({"example", "--list"});
  ASSERT_EQ(run.Status, kExitOk);
  std::string expected;
  for (const std::string& name : ExampleNames()) expected += name + "\n";
  // The list is the command's result and so goes to the output stream, one name per line in the
  // order of ExampleNames.
  EXPECT_EQ(run.Out, expected);
  // A name that isn't in the list gives the status of a failure, not the one for bad arguments.
  EXPECT_EQ(Kvbgen({"example", "nope", "-o", "/nonexistent/x.kvb"}).Status, kExitFailed);
}

}  // namespace
}  // namespace kvb::gen
