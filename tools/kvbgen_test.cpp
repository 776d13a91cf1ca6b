/*
 * Tests the catalogue, synth and example commands, mostly by making a data set in a temporary
 * folder and reading it back through the store's own search. Kvbgen runs the command line inside
 * the test process and captures both streams, and Walk flattens a data set into text lines, stamps
 * and totals that can be compared. Helpers such as ClampFileSize and LocalDosStamp are also called
 * directly, for values that are awkward to produce with real files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "store/kvb32.h"
#include "tools/kvbgen_catalogue.h"
#include "tools/kvbgen_cli.h"
#include "tools/kvbgen_examples.h"
#include "tools/kvbwriter.h"
#include "tools/synth.h"
#include "tools/testing.h"

namespace kvb::gen {
namespace {

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;

// What a whole walk of a data set through the store's search saw.
struct Walked {
  // When opening fails only this field is set and the rest keep their defaults, so SpansOk and
  // Balanced read true although nothing was walked. Check this one first.
  std::uint8_t OpenResult = KVB_OK;
  bool Locked = false;
  std::uint8_t EndResult = KVB_OK;  // what ended the walk: KVB_NO_MORE when all was read
  std::uint32_t BadOffset = 0;
  std::uint8_t BadValue = 0;
  std::vector<std::string>
      Lines;  // "disc LABEL", "folder a/b", "file a/b/c 12", "end a/b", "end disc"
  // The path does not include the disc, so if two discs hold the same path the later stamp
  // replaces the earlier.
  std::map<std::string, std::int32_t> Stamps;  // by file path
  std::uint64_t Discs = 0, Folders = 0, Files = 0;
  std::set<std::string> Extensions;  // upper-cased, "" for none
  std::set<std::string> RawExtensions;
  // Smallest starts at the largest value so that the first file lowers it; without files it stays
  // there.
  std::uint32_t Largest = 0, Smallest = std::numeric_limits<std::uint32_t>::max();
  std::size_t MaxDepth = 0;
  bool SpansOk = true;   // every disc's offset + DiscSpan lands on its end mark
  bool Balanced = true;  // every end mark closes what is open
};

std::string Upper(std::string text) {
  // Changes ASCII letters only, whatever the locale: 'j' is 106, and 106 - 32 is 74, 'J'.
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

Walked Walk(const std::string& path) {
  Walked w;
  TKvbHandle* handle = nullptr;
  w.OpenResult = KvbOpen(handle, path.c_str(), 0);
  if (w.OpenResult != KVB_OK) return w;
  w.Locked = handle->Locked;

  std::vector<std::string> open;  // folder names inside the current disc
  std::uint32_t discOffset = 0, discSpan = 0;
  bool inDisc = false;
  // With "a" and "nested" open this gives "a/nested/"; at the top of a disc it gives an empty
  // string.
  auto prefix = [&open] {
    std::string text;
    for (const std::string& name : open) text += name + "/";
    return text;
  };

  // The end marks are asked for as well, because the span and nesting checks below are made when
  // they arrive.
  TKvbSearch* search = KvbFindFirst(handle, SF_END_MARKS, 0, nullptr);
  // Without a search the loop is skipped, and the store's last error becomes EndResult.
  std::uint8_t result = search != nullptr ? KVB_OK : KvbLastError();
  while (result == KVB_OK) {
    const TKvbItem* item = search->Item;
    switch (item->Kind) {
      case RT_DISC: {
        const auto* disc = static_cast<const TKvbDiscInfo*>(item->Data);
        // A disc may start only after the previous one has ended and all of its folders are
        // closed.
        if (inDisc || !open.empty()) w.Balanced = false;
        inDisc = true;
        discOffset = item->Offset;
        discSpan = disc->DiscSpan;
        ++w.Discs;
        w.Lines.push_back("disc " + std::string(reinterpret_cast<const char*>(disc->DiscData)));
        break;
      }
      case RT_FOLDER: {
        const auto* folder = static_cast<const TKvbFolderInfo*>(item->Data);
        if (!inDisc) w.Balanced = false;
        // The line is written before the folder is pushed, so the prefix holds only its parents
        // and the name appears once.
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
        const auto dot = name.rfind('.');
        // The text after the last dot: "a.tar.gz" gives "gz". A name without a dot and one ending
        // in a dot both give "".
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        w.RawExtensions.insert(ext);
        w.Extensions.insert(Upper(ext));
        w.Largest = std::max(w.Largest, file->Size);
        w.Smallest = std::min(w.Smallest, file->Size);
        ++w.Files;
        break;
      }
      case RT_END_FOLDER:
        if (open.empty()) {
          w.Balanced = false;
        } else {
          // Cuts the trailing slash, so "a/nested/" becomes "a/nested". It must run before
          // pop_back, while the folder being closed is still part of the prefix; the branch above
          // keeps the prefix from being empty here.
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
  // A walk that stops early, at a damaged record for example, leaves its disc or folders open and
  // so counts as unbalanced.
  if (inDisc || !open.empty()) w.Balanced = false;
  w.EndResult = result;
  // The error details are copied out before the search and the handle are closed. For any other
  // ending both fields stay 0.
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

// The arguments start with the command, as there is no program name to skip.
RunResult Kvbgen(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunKvbgen(args, out, err);
  return RunResult{status, out.str(), err.str()};
}

// Creates missing parent folders, so a test can name a deep path at once. It returns void because
// a failing ASSERT leaves the function without a value; it leaves only this helper, and the
// calling test goes on.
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
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime find out whether summer time applies. With 0, a June time in a zone that has
  // summer time would come out an hour off.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  struct utimbuf times {
    when, when
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// The upper half is the date: 24 years after 1980, month 6, day 15. The lower half is the time:
// hour 13, minute 45 and 15 steps of two seconds.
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
  fs::create_symlink("a", one / "link-to-a");                // a folder: not followed
  fs::create_symlink("..", one / "a" / "loop");              // would loop
  fs::create_symlink("readme.txt", one / "link-to-readme");  // a file: recorded as that file
  fs::create_symlink("nowhere", one / "broken");
  // The odd second checks the rounding: 31 is stored as 30, which is what kStamp20040615 holds.
  SetLocalMtime(one / "readme.txt", 2004, 6, 15, 13, 45, 31);
  const fs::path two = tmp.Path() / "two";
  WriteText(two / "only.txt", "1234567");

  const std::string out = tmp.File("cat.kvb");
  // A trailing slash must not change the disc's label.
  const RunResult run = Kvbgen({"catalogue", "-q", "-o", out, one.string() + "/", two.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // The run used -q, so this also shows that warnings are not silenced by it.
  for (const char* left : {"link-to-a", "loop", "broken"}) {
    EXPECT_NE(run.Err.find(left), std::string::npos) << "no warning about " << left;
  }
  EXPECT_EQ(run.Err.find("wrote"), std::string::npos) << "-q keeps the summary back";

  const Walked w = Walk(out);
  ASSERT_EQ(w.OpenResult, KVB_OK);
  EXPECT_EQ(w.EndResult, KVB_NO_MORE);
  EXPECT_TRUE(w.SpansOk);
  EXPECT_TRUE(w.Balanced);
  // Files and folders are sorted together by name, not grouped by kind: "Z.txt" comes before
  // folder "a", and "nested" before "x.dat". An empty folder still gets its start and end. The
  // three links that were warned about are absent, while link-to-readme has the 5 bytes of
  // "hello".
  const std::vector<std::string> expected = {
      "disc disc-one",
      "file Z.txt 3",
      "folder a",
      "folder a/nested",
      "file a/nested/deep.bin 1000",
      "end a/nested",
      "file a/x.dat 0",
      "end a",
      "folder empty",
      "end empty",
      "file link-to-readme 5",
      "file readme.txt 5",
      "end disc",
      "disc two",
      "file only.txt 7",
      "end disc",
  };
  EXPECT_EQ(w.Lines, expected);
  // The store hands the stamp out as a signed number, so it is cast back to compare the bits.
  EXPECT_EQ(static_cast<std::uint32_t>(w.Stamps.at("readme.txt")), kStamp20040615);
  // Link and target agree because the time is read through the link.
  EXPECT_EQ(w.Stamps.at("link-to-readme"), w.Stamps.at("readme.txt"));
}

TEST(Catalogue, FailsWithoutWritingForAFolderThatIsNotThere) {
  TempDir tmp;
  WriteText(tmp.Path() / "file.txt", "x");
  // One path does not exist and the other is a regular file, which covers both refusals made
  // before a listing is tried.
  for (const std::string& bad : {tmp.File("missing"), tmp.File("file.txt")}) {
    const std::string out = tmp.File("out.kvb");
    // The good folder comes first, so its disc is already in the builder when the bad one fails;
    // the missing output file shows that a partial result is not saved.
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
  // The cases sit on both sides of the 32-bit limit: 4294967295 is recorded exactly, and one byte
  // more gives the same number with the flag set.
  const Case cases[] = {
      {0, 0, false},
      {4294967294ull, 4294967294u, false},
      {4294967295ull, 4294967295u, false},
      {4294967296ull, 4294967295u, true},
      {5ull << 30, 4294967295u, true},
      {std::numeric_limits<std::uint64_t>::max(), 4294967295u, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the check fails if the function leaves the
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
  // The first and last moments a stamp can hold are here with their neighbours outside. 0x00210000
  // is year 0, month 1, day 1 at midnight; 0xFF9FBF7D is year 127, month 12, day 31 at 23:59:58,
  // the odd second being dropped.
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

TEST(Catalogue, LabelIsTheFoldersBaseName) {
  // The folders need not exist, as the label is worked out from the path's text alone.
  EXPECT_EQ(DiscLabel("/media/cdrom"), "cdrom");
  EXPECT_EQ(DiscLabel("/media/cdrom/"), "cdrom");
  EXPECT_EQ(DiscLabel("/media/cdrom/./"), "cdrom");
  EXPECT_EQ(DiscLabel("/"), "/");
  // A relative path is made absolute first, so "." gets the name of the current folder and not a
  // dot.
  EXPECT_EQ(DiscLabel("."), fs::current_path().filename().string());
  EXPECT_EQ(DiscLabel("/x/" + std::string(300, 'n')).size(), kDiscDataSize - 1);
}

// ---- synth ----------------------------------------------------------------------

TEST(Synth, SameOptionsGiveTheSameBytes) {
  synth::SynthOptions options;
  options.Files = 5000;
  options.Discs = 3;
  options.Seed = 42;
  synth::SynthCounts counts;
  const std::vector<std::uint8_t> first = synth::SynthCatalogue(options, &counts);
  // The counts are optional, and leaving them out must not change the bytes.
  EXPECT_EQ(synth::SynthCatalogue(options), first);
  EXPECT_EQ(counts.Files, 5000u);
  EXPECT_EQ(counts.Discs, 3u);
  // Header stamps are fixed, so the header is the writer's default one.
  EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.begin() + kHeaderSize),
            writer::HeaderBytes(writer::HeaderSpec{}));

  // Only the seed changes, so a difference in the bytes has to come from it.
  options.Seed = 43;
  EXPECT_NE(synth::SynthCatalogue(options), first);
}

TEST(Synth, MakesAWellFormedRealisticCatalogue) {
  TempDir tmp;
  struct Case {
    std::uint64_t files;
    std::uint32_t discs;
  };
  // Besides a large catalogue this covers few files over several discs, and no files at all, where
  // the one disc asked for must still be there.
  for (const Case c : {Case{20000, 3}, Case{7, 5}, Case{0, 1}}) {
    synth::SynthOptions options;
    options.Files = c.files;
    options.Discs = c.discs;
    synth::SynthCounts counts;
    // Named after the number of files, so the largest case can be opened again after the loop.
    const std::string path = tmp.File("synth-" + std::to_string(c.files) + ".kvb");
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

  const Walked w = Walk(tmp.File("synth-20000.kvb"));
  EXPECT_GE(w.Extensions.size(), 30u);
  EXPECT_EQ(w.Extensions.count(""), 1u) << "some names have no extension";
  // Looks at the extensions as written, since the upper-cased set would merge "JPG" and "jpg" into
  // one.
  EXPECT_EQ(w.RawExtensions.count("JPG"), 1u);
  EXPECT_EQ(w.RawExtensions.count("jpg"), 1u);
  EXPECT_GE(w.MaxDepth, 3u);
  EXPECT_EQ(w.Smallest, 0u);
  // 100 << 20 is 104857600 bytes, or 100 MiB.
  EXPECT_GT(w.Largest, 100u << 20);
}

// ---- command line ------------------------------------------------------------------

TEST(Kvbgen, BadArgumentsGiveUsageAndExitTwo) {
  TempDir tmp;
  const std::string out = tmp.File("out.kvb");
  const std::string dir = tmp.Path().string();
  // The faults are caught at different stages. "bogus" fails on the command, "--colour" and "ten"
  // fail in ParseOptions, and --files given to catalogue parses well but is refused by Check.
  // "50000001" is one above the limit, and the row of nines does not fit in 64 bits.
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
    std::string shown;
    for (const std::string& arg : args) shown += "'" + arg + "' ";
    const RunResult run = Kvbgen(args);
    EXPECT_EQ(run.Status, kExitUsage) << shown;
    EXPECT_NE(run.Err.find("usage:"), std::string::npos) << shown;
    EXPECT_TRUE(run.Out.empty()) << shown;
    EXPECT_FALSE(fs::exists(out)) << shown;
  }
}

TEST(Kvbgen, HelpGoesToStandardOutput) {
  // Help is asked for in place of a command, in both spellings, and after a command whose required
  // options are missing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"synth", "--help"}}) {
    const RunResult run = Kvbgen(args);
    EXPECT_EQ(run.Status, kExitOk);
    EXPECT_NE(run.Out.find("usage:"), std::string::npos);
    EXPECT_NE(run.Out.find("never overwritten"), std::string::npos);
    EXPECT_TRUE(run.Err.empty());
    // Every command is named.
    for (const char* command : {"kvbgen catalogue", "kvbgen synth", "kvbgen example"}) {
      EXPECT_NE(run.Out.find(command), std::string::npos) << command;
    }
  }
}

TEST(Kvbgen, NeverOverwritesAnExistingFile) {
  TempDir tmp;
  const std::string out = tmp.Write("taken.kvb", {'k', 'e', 'e', 'p'});
  // catalogue and synth look for the file before they start, but example does not, so its case
  // depends on the save itself refusing.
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

TEST(Kvbgen, SynthWritesTheGeneratorsBytesAndSaysSo) {
  TempDir tmp;
  const std::string out = tmp.File("s.kvb");
  // Mixes "--files=25000" with "--seed 9" to cover both ways of giving a value. Without -q the
  // summary appears on the error stream, where the file count is looked for.
  const RunResult run = Kvbgen({"synth", "--files=25000", "--seed", "9", "-o", out});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("25000 files"), std::string::npos) << run.Err;
  synth::SynthOptions options;
  options.Files = 25000;
  options.Discs = 3;  // one disc per 10000 files, rounded up
  options.Seed = 9;
  EXPECT_EQ(ReadAll(out), synth::SynthCatalogue(options));
}

// ---- examples -------------------------------------------------------------------------

TEST(Examples, CommittedFilesAreWhatTheCodeMakes) {
  // A change to an example must come with `examples/make-examples.sh`.
  for (const std::string& name : ExampleNames()) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ExampleBytes(name, bytes));
    // Compares every byte with the copy in the source tree, so a change to the generating code
    // shows up here even if the data set stays valid.
    EXPECT_EQ(ReadAll(std::string(KVB_SOURCE_DIR) + "/examples/" + name + ".kvb"), bytes) << name;
  }
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(ExampleBytes("no-such-example", bytes));
}

TEST(Examples, EachShowsWhatItsNameSays) {
  TempDir tmp;
  std::map<std::string, Walked> walked;
  for (const std::string& name : ExampleNames()) {
    const std::string path = tmp.File(name + ".kvb");
    const RunResult run = Kvbgen({"example", name, "-o", path});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    // The damaged and unreadable examples are walked like the others; what each walk should have
    // found is checked below, one example at a time.
    walked[name] = Walk(path);
  }

  const Walked& home = walked.at("01-home-discs");
  EXPECT_EQ(home.EndResult, KVB_NO_MORE);
  EXPECT_TRUE(home.SpansOk && home.Balanced);
  EXPECT_EQ(home.Discs, 3u);
  EXPECT_GE(home.Extensions.size(), 12u) << "the top-ten list is full";
  // A set counts each spelling as 0 or 1, so a sum of 2 means both are present.
  EXPECT_EQ(home.RawExtensions.count("JPG") + home.RawExtensions.count("jpg"), 2u);

  const Walked& synthetic = walked.at("02-synthetic");
  EXPECT_EQ(synthetic.EndResult, KVB_NO_MORE);
  EXPECT_EQ(synthetic.Files, 2000u);

  const Walked& locked = walked.at("03-locked");
  EXPECT_EQ(locked.OpenResult, KVB_OK);
  // A locked data set still opens and can be read to its end; the lock shows only in this flag.
  EXPECT_TRUE(locked.Locked);
  EXPECT_EQ(locked.EndResult, KVB_NO_MORE);
  EXPECT_FALSE(home.Locked);

  // Nothing follows the header, yet the file opens as a data set and its walk yields no lines.
  EXPECT_EQ(ReadAll(tmp.File("04-header-only.kvb")).size(), kHeaderSize);
  EXPECT_EQ(walked.at("04-header-only").OpenResult, KVB_OK);
  EXPECT_TRUE(walked.at("04-header-only").Lines.empty());

  const Walked& damaged = walked.at("05-damaged-record");
  // The walk must stop at the damage, so only the files before it are counted.
  EXPECT_EQ(damaged.EndResult, KVB_BAD_RECORD);
  EXPECT_EQ(damaged.BadValue, 0);
  EXPECT_EQ(damaged.Files, 5u) << "the damage is in the middle";

  EXPECT_EQ(walked.at("06-not-a-data-set").OpenResult, KVB_NOT_DATASET);
}

TEST(Examples, ListNamesThemAll) {
  const RunResult run = Kvbgen({"example", "--list"});
  ASSERT_EQ(run.Status, kExitOk);
  std::string expected;
  for (const std::string& name : ExampleNames()) expected += name + "\n";
  EXPECT_EQ(run.Out, expected);
  // Check does not know the example names, so an unknown one exits with 1 and not with 2. The name
  // is looked up before anything is saved, so the output path is not touched.
  EXPECT_EQ(Kvbgen({"example", "nope", "-o", "/nonexistent/x.kvb"}).Status, kExitFailed);
}

}  // namespace
}  // namespace kvb::gen
