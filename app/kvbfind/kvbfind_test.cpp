/*
 * Exercises the search at three depths. Command lines are first parsed and compared with the
 * filter, mask and flags they should give. FindSearchTest then builds small catalogues with the
 * writer, saves and maps them, and passes parsed options to SearchDataSet, so expected offsets
 * come from the builder itself. HitWriterTest compares single output lines, and FindProgramTest
 * runs the built program and compares its output, its error text and its exit status. Several
 * expected offsets and stamps are written out as numbers, so a change in record layout or disc
 * data size shows up here as well.
 */
#include "app/kvbfind/kvbfind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stats/sizetext.h"
#include "store/kvb_comp.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "testing/program_testing.h"
#include "testing/testing.h"
#include "text/Cp1252.h"
#include "writer/kvbwriter.h"

namespace kvb::find {
namespace {

using clitest::Catalogue;
using clitest::Lines;
using clitest::Outcome;

// The date half of a DOS stamp: year since 1980 in the top 7 bits, then 4 bits of month and 5 of
// day. For 2004-06-15 that is 24 << 9 | 6 << 5 | 15 = 0x30CF. With the time half for 13:45:30,
// 0x6DAF, it makes the 0x30CF6DAF used throughout, whose seconds are held in steps of two.
const std::uint32_t kJune15 = writer::DosStamp(2004, 6, 15) >> 16;

// A name as a user types it: in the user's encoding (UTF-8; on Windows the
// ANSI code page, the catalogues' own).
std::string Typed(const std::string& cp1252) { return Cp1252ToUserText(cp1252, false); }

// ---- Options to filter and flags -------------------------------------------------

TEST(FindOptionsTest, MapToFilterAndSearchFlags) {
  // Each row is one command line and the whole query it must give. Both date comparisons are
  // strict, so bounds are shifted by one where needed. "--on" a day asks for later than
  // 0x30CEFFFF, which begins at midnight, while "--after" the same day asks for later than
  // 0x30CFFFFF, which leaves the day out. An odd second falls between two stamps: 13:45:31 gives
  // 0x30CF6DAF for "--after" but 0x30CF6DB0 for "--before", so a file of 13:45:30 counts as before
  // it and not as after it.
  const struct {
    Lines args;
    // The exact set of match conditions. A size or date option adds one here and also turns
    // folders off in the search flags, since folders carry neither value.
    std::uint32_t filterFlags;
    std::string mask;
    // Suffixes are powers of 1024 in either case: 64K is 65536 and 3m is 3 << 20. The bound has 32
    // bits, so 4G cannot be held as it is. "--size 4294967296" therefore becomes "larger than
    // 4294967295", which no recorded size satisfies.
    std::uint32_t size;
    std::uint32_t date;
    // Zero also when both "--files" and "--folders" are given, as the two together exclude
    // nothing. Both exclusion flags at once mean that discs are listed.
    std::uint32_t searchFlags;
    // True only for "--on" with a day and no time. The filter has room for one date bound, which
    // here is the day's start, so the day's end has to be checked apart from it. "--on" with a
    // time needs just one equality and leaves this false.
    bool onDay;
    Format output;
  } cases[] = {
      {{"a.kvb"}, 0, "", 0, 0, 0, false, Format::Text},
      {{"--name", "*.jpg", "a.kvb"}, MF_NAME, "*.jpg", 0, 0, 0, false, Format::Text},
      {{"--name=IMG", "--exact", "--case", "a"},
       MF_NAME | MF_EXACT | MF_CASE,
       "IMG",
       0,
       0,
       0,
       false,
       Format::Text},
      {{"--name", "*", "--exact", "a"}, MF_NAME | MF_EXACT, "*", 0, 0, 0, false, Format::Text},
      {{"--larger", "64K", "a"}, MF_SIZE_ABOVE, "", 65536, 0, SF_NO_FOLDERS, false, Format::Text},
      {{"--smaller=2G", "a"},
       MF_SIZE_BELOW,
       "",
       2147483648u,
       0,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--size", "4294967295", "--files", "a"},
       MF_SIZE_EQ,
       "",
       4294967295u,
       0,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--size", "3m", "a"}, MF_SIZE_EQ, "", 3u << 20, 0, SF_NO_FOLDERS, false, Format::Text},
      // 4G: no record is that large, so "larger" and "exactly" match nothing and
      // "smaller" matches every file.
      {{"--larger", "4G", "a"},
       MF_SIZE_ABOVE,
       "",
       4294967295u,
       0,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--size", "4294967296", "a"},
       MF_SIZE_ABOVE,
       "",
       4294967295u,
       0,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--smaller", "4g", "a"}, 0, "", 0, 0, SF_NO_FOLDERS, false, Format::Text},
      // A day: from its first instant in the filter, the rest by the date half.
      {{"--on", "2004-06-15", "a"},
       MF_DATE_AFTER,
       "",
       0,
       (kJune15 << 16) - 1,
       SF_NO_FOLDERS,
       true,
       Format::Text},
      {{"--on", "2004-06-15T13:45:30", "a"},
       MF_DATE_EQ,
       "",
       0,
       0x30CF6DAF,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--after", "2004-06-15", "a"},
       MF_DATE_AFTER,
       "",
       0,
       (kJune15 << 16) | 0xFFFF,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--after", "2004-06-15T13:45:31", "a"},
       MF_DATE_AFTER,
       "",
       0,
       0x30CF6DAF,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--before", "2004-06-15", "a"},
       MF_DATE_BEFORE,
       "",
       0,
       kJune15 << 16,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--before", "2004-06-15T13:45:31", "a"},
       MF_DATE_BEFORE,
       "",
       0,
       0x30CF6DAF + 1,
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--before", "2004-06-15 13:45", "a"},
       MF_DATE_BEFORE,
       "",
       0,
       writer::DosStamp(2004, 6, 15, 13, 45),
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--on", "2050-01-01", "a"},
       MF_DATE_AFTER,
       "",
       0,
       (writer::DosStamp(2050, 1, 1) >> 16 << 16) - 1,
       SF_NO_FOLDERS,
       true,
       Format::Text},
      {{"--name", "x", "--larger", "1", "--before", "2000-01-01", "a"},
       MF_NAME | MF_SIZE_ABOVE | MF_DATE_BEFORE,
       "x",
       1,
       writer::DosStamp(2000, 1, 1),
       SF_NO_FOLDERS,
       false,
       Format::Text},
      {{"--files", "a"}, 0, "", 0, 0, SF_NO_FOLDERS, false, Format::Text},
      {{"--folders", "--name", "DCIM", "a"},
       MF_NAME,
       "DCIM",
       0,
       0,
       SF_NO_FILES,
       false,
       Format::Text},
      {{"--files", "--folders", "a"}, 0, "", 0, 0, 0, false, Format::Text},
      {{"--discs", "a"}, 0, "", 0, 0, SF_NO_FOLDERS | SF_NO_FILES, false, Format::Text},
      {{"--json", "a"}, 0, "", 0, 0, 0, false, Format::Json},
      {{"--csv", "--csv", "a"}, 0, "", 0, 0, 0, false, Format::Csv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(c.args, options, error)) << error;
    const Query& q = options.Find;
    EXPECT_EQ(q.Filter.Flags, c.filterFlags);
    EXPECT_EQ(q.Filter.Mask, c.mask);
    EXPECT_EQ(q.Filter.Size, c.size);
    // Compared as unsigned bits, because stamps from 2044 on have the top bit set. The row for
    // 2050-01-01 expects 0x8C210000 - 1 = 0x8C20FFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(q.Filter.Date), c.date);
    EXPECT_EQ(q.SearchFlags, c.searchFlags);
    // Disc listing is derived from the expected flags instead of having a column of its own: it
    // must be on exactly when folders and files are both excluded.
    EXPECT_EQ(q.ListDiscs, c.searchFlags == (SF_NO_FOLDERS | SF_NO_FILES));
    EXPECT_EQ(q.OnDay, c.onDay);
    if (c.onDay) {
      // Adding one undoes the shift of the strict bound: 0x30CEFFFF + 1 is 0x30CF0000, whose upper
      // half 0x30CF is the day itself.
      EXPECT_EQ(q.Day, (c.date + 1) >> 16);
    }
    EXPECT_EQ(options.Output, c.output);
    EXPECT_FALSE(options.DataSets.empty());
  }
}

// The refusals fall into groups: a second size, date, name or path condition; conditions on items
// that lack the value, such as a size for folders or any filter for discs; modifiers with no
// pattern to act on; patterns that do not compile; and numbers or dates out of range or badly
// written. 4194305K is 4294968320, above the 4G limit that is still accepted. "--after 2044-01-01"
// is refused although "--on 2050-01-01" is taken, as only a whole day has the separate day check.
TEST(FindOptionsTest, RefusesWhatTheFilterCannotExpress) {
  // Nearly every row ends with the operand "a", so that a missing data set is not what makes it
  // fail. The last two rows leave it out on purpose, and the lone "--name" lacks its value.
  const Lines refused[] = {
      {"--larger", "1K", "--smaller", "1M", "a"},
      {"--size", "1", "--larger", "2", "a"},
      {"--larger", "1", "--larger", "2", "a"},
      {"--after", "2004-01-01", "--before", "2005-01-01", "a"},
      {"--on", "2004-01-01", "--on", "2004-01-02", "a"},
      {"--discs", "--name", "x", "a"},
      {"--discs", "--files", "a"},
      {"--discs", "--larger", "1", "a"},
      {"--folders", "--larger", "1", "a"},
      {"--folders", "--before", "2004-01-01", "a"},
      {"--exact", "a"},
      {"--case", "a"},
      {"--name", "", "a"},
      {"--name", "a", "--name", "b", "a"},
      {"--path", "", "a"},
      {"--path", "a", "--path", "b", "a"},
      {"--discs", "--path", "x", "a"},
      {"--regex", "a"},
      {"--name", "x", "--exact", "--regex", "a"},
      {"--name", "[z-a]", "a"},
      {"--path", "[9-0]", "a"},
      {"--name", "(", "--regex", "a"},
#ifndef _WIN32
      {"--name", "\xE6\x97\xA5", "a"},  // a character code page 1252 lacks
#endif
      {"--name"},
      {"--size", "4294967297", "a"},
      {"--larger", "4194305K", "a"},
      {"--size", "1.5M", "a"},
      {"--size", "-1", "a"},
      {"--size", "12X", "a"},
      {"--size", "K", "a"},
      {"--after", "2044-01-01", "a"},
      {"--before", "2107-12-31T10:00", "a"},
      {"--on", "2004-02-30", "a"},
      {"--on", "2004-6-15", "a"},
      {"--on", "1979-12-31", "a"},
      {"--on", "2004-06-15T24:00", "a"},
      {"--on", "2004-06-15X13:45", "a"},
      {"--files=yes", "a"},
      {"--json", "--csv", "a"},
      {"--bogus", "a"},
      {"--name", "x"},
      {},
  };
  for (const Lines& args : refused) {
    Options options;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, options, error)) << ::testing::PrintToString(args);
    // The message is what the user gets to see, so a refusal without one counts as a failure too.
    // Its wording is left open here.
    EXPECT_FALSE(error.empty());
  }
}

TEST(FindOptionsTest, HelpAndOperands) {
  Options options;
  std::string error;
  // Help needs no data set, although any other command line without one is refused.
  ASSERT_TRUE(ParseOptions({"--help"}, options, error));
  EXPECT_TRUE(options.Help);
  // A lone "-" is an operand, not an option. After "--" even "--name" is one, and the filter flags
  // staying 0 shows that it was not also read as a condition.
  ASSERT_TRUE(ParseOptions({"-", "--", "--name", "-x"}, options, error)) << error;
  EXPECT_EQ(options.DataSets, (Lines{"-", "--name", "-x"}));
  EXPECT_EQ(options.Find.Filter.Flags, 0u);
}

// Plain words with stars at their ends go the filter's fast way; globs,
// several words, --regex and --path are the search's own patterns.
TEST(FindOptionsTest, PatternsTheFilterCannotSayStayWithTheSearch) {
  // Shows which side takes each pattern. A mask can say "contains", "begins with", "ends with" or
  // "is exactly"; "IMG_*.jpg" has a star in the middle, so it stays with the search. With
  // "--exact" the characters of "[ab]*" stand for themselves, so the mask can hold them unchanged.
  const struct {
    Lines args;
    std::string mask;  // in the filter; empty: none
    bool namePattern, pathPattern;
  } cases[] = {
      {{"--name", "*.jpg"}, "*.jpg", false, false},
      {{"--name", "holiday"}, "holiday", false, false},
      {{"--name", "IMG_*.jpg"}, "", true, false},
      {{"--name", "holiday jpg"}, "", true, false},
      {{"--name", "\\.jpg$", "--regex"}, "", true, false},
      {{"--name", "[ab]*", "--exact"}, "[ab]*", false, false},
      {{"--name", "*"}, "", false, false},  // every name: no condition at all
      {{"--name=**", "--files"}, "", false, false},
      {{"--path", "*/DCIM/*"}, "", false, true},
      {{"--path", "DCIM", "--name", "*.jpg", "--case"}, "*.jpg", false, true},
      {{"--name", Typed("caf\xE9"), "--case"}, "caf\xE9", false, false},  // held in code page 1252
      // The store's mask folds ASCII letters only: é = É is the search's.
      {{"--name", Typed("caf\xE9")}, "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options options;
    std::string error;
    Lines args = c.args;
    // The rows list only the options under test. Without an operand the parser would refuse all of
    // them.
    args.push_back("a.kvb");
    ASSERT_TRUE(ParseOptions(args, options, error)) << error;
    const Query& q = options.Find;
    EXPECT_EQ(q.Filter.Mask, c.mask);
    // The name condition and the mask must come and go together. For "--name *" both are absent,
    // so every item passes without its name being compared.
    EXPECT_EQ((q.Filter.Flags & MF_NAME) != 0, !c.mask.empty());
    EXPECT_EQ(!q.Name.Any(), c.namePattern);
    EXPECT_EQ(!q.Path.Any(), c.pathPattern);
  }
}

// The filter's mask takes the patterns it says alike: over names that probe
// ends, case and code page 1252 letters, both give the same answers. A
// pattern whose letters beyond ASCII have two cases is not given to it
// unless case matters.
TEST(FindOptionsTest, TheFilterAndThePatternAgreeOnWhatTheFilterTakes) {
  // The name holding \xE9 followed by b is written as two literals because a hex escape takes
  // every hex digit after it, and b is one. "a*b" and "*" are in the list because a star in a name
  // is an ordinary character and must not act as a pattern.
  const std::string names[] = {"",
                               "x",
                               "X",
                               "ax",
                               "xa",
                               "axa",
                               "AXA",
                               "xx",
                               "a.jpg",
                               "A.JPG",
                               "jpg.a",
                               "\xE9",
                               "\xC9",
                               "a\xE9"
                               "b",
                               "a*b",
                               "*"};
  // Only shapes that a mask can express: a plain word with a star at its start, its end or both.
  // The words with accented letters are there to reach the case where the mask may not be used.
  const std::string patterns[] = {"x",  "*x",   "x*",    "*x*",   "*.jpg", "jpg*",
                                  "a*", "\xE9", "*\xC9", "\xE9*", "b",     "A.J*"};
  for (const std::string& typed : patterns) {
    for (const bool caseSensitive : {false, true}) {
      NamePattern pattern;
      std::string error;
      ASSERT_TRUE(
          NamePattern::Compile(typed, NamePattern::Syntax::Words, caseSensitive, pattern, error));
      // No mask means the pattern has declined the filter. That is accepted only when case is
      // ignored and the pattern holds É or é, since the mask would fold just the ASCII letters.
      // Any other refusal fails here, so the fast way cannot be lost unnoticed.
      if (!pattern.FilterMask().has_value()) {
        EXPECT_FALSE(caseSensitive) << typed;
        EXPECT_NE(typed.find_first_of("\xC9\xE9"), std::string::npos) << typed;
        continue;
      }
      // The mask must be the typed text unchanged, stars included, because the comparison below
      // hands the typed text to the filter.
      ASSERT_EQ(pattern.FilterMask(), typed);
      for (const std::string& name : names) {
        TKvbFilter filter{};
        filter.Mask = typed;
        filter.Flags = MF_NAME | (caseSensitive ? MF_CASE : 0);
        // Both matchers judge the same name, and only their agreement is checked, not which answer
        // is right. The answers themselves are pinned by the search tests below, which list the
        // names each pattern must find.
        EXPECT_EQ(KvbNameMatch(name.c_str(), &filter), pattern.Matches(name))
            << "'" << typed << "' on '" << name << "'" << (caseSensitive ? " with case" : "");
      }
    }
  }
}

// ---- Searches through the library filter ----------------------------------------

class FindSearchTest : public ::testing::Test {
 protected:
  // Saves the built catalogue and maps it for Search. The counter gives each call a new file name,
  // as one test may open several catalogues in turn. A failed ASSERT leaves only this function, so
  // the calling test goes on with whatever is mapped, but is still marked as failed.
  void Open(const writer::DataSetBuilder& builder) {
    const std::string path = dir_.File("set" + std::to_string(count_++) + ".kvb");
    ASSERT_TRUE(writer::SaveNewFile(path, builder.Bytes()));
    ASSERT_EQ(mapping_.Open(path), KVB_OK);
  }

  // A copy of a hit that owns its texts. The Hit passed to the callback holds views and a pointer
  // that are valid only during the call, so keeping the Hit itself would leave them dangling.
  struct Found {
    std::uint8_t Kind;
    std::uint32_t Disc, DiscOffset, Offset;
    Lines Folders;
    std::string Name;
    bool operator==(const Found&) const = default;
  };
  // Found by the test library through its argument's type when a comparison fails. The kind is
  // widened to int because a uint8_t would be printed as a character.
  friend void PrintTo(const Found& f, std::ostream* os) {
    *os << int{f.Kind} << " disc " << f.Disc << "@" << f.DiscOffset << " at " << f.Offset << " "
        << ::testing::PrintToString(f.Folders) << " " << f.Name;
  }

  // Runs the options over the catalogue that Open mapped last and returns its hits in the order
  // reported. The appended "x.kvb" only satisfies the parser; no file of that name is opened. The
  // checks are EXPECT because an ASSERT cannot be used in a function that returns a value.
  std::vector<Found> Search(const Lines& args, SearchEnd* end = nullptr) {
    Options options;
    std::string error;
    Lines withSet = args;
    withSet.push_back("x.kvb");
    EXPECT_TRUE(ParseOptions(withSet, options, error)) << error;
    std::vector<Found> found;
    const SearchEnd ended = SearchDataSet(mapping_, options.Find, [&](const Hit& hit) {
      // A hit with no enclosing folders may carry a null pointer, which is stored as an empty list
      // so that both forms compare equal.
      found.push_back(Found{hit.Kind, hit.Disc, hit.DiscOffset, hit.Offset,
                            hit.Folders != nullptr ? *hit.Folders : Lines{},
                            std::string(hit.Name)});
    });
    // The count reported at the end must equal the number of callbacks. This holds for searches
    // that stop at damage too, as they come through here as well.
    EXPECT_EQ(ended.Hits, found.size());
    if (end != nullptr) *end = ended;
    return found;
  }

  Lines Names(const Lines& args) {
    Lines names;
    for (const Found& f : Search(args)) names.push_back(f.Name);
    return names;
  }

  // Members are destroyed in reverse order, so the mapping goes before the folder that holds its
  // file.
  testutil::TempDir dir_;
  catalogue::Mapping mapping_;
  int count_ = 0;
};

TEST_F(FindSearchTest, DatesSizesAndNamesSelectTheRightFiles) {
  // The values sit on both sides of every bound used below. 23:59:58 is the last stamp a day can
  // have and 00:00:00 the first. 1023, 1024 and 1025 surround 1K, and 4294967295 is the largest
  // size a record holds.
  writer::DataSetBuilder b;
  b.Disc();
  b.File("d14_2359.jpg", 1023,
         static_cast<std::int32_t>(writer::DosStamp(2004, 6, 14, 23, 59, 58)));
  b.File("d15_0000.JPG", 1024, static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15)));
  b.Folder("jpg folder");
  b.File("d15_1345_30.jpeg", 1025,
         static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15, 13, 45, 30)));
  b.File("d15_1345_32.txt", 0,
         static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15, 13, 45, 32)));
  b.EndFolder();
  b.File("d15_2359.Jpg", 5000,
         static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15, 23, 59, 58)));
  b.File("d16_0000.txt", 4294967295u, static_cast<std::int32_t>(writer::DosStamp(2004, 6, 16)));
  b.EndDisc();
  Open(b);

  // Each row gives the names in file order, not sorted. "--before 13:45:31" includes the file of
  // 13:45:30, as its bound is one stamp step higher, while "--before 13:45:30" leaves it out.
  // "--larger 1023" with "*.jpg" drops the file of exactly 1023 bytes and keeps those of 1024 and
  // 5000.
  const struct {
    Lines args;
    Lines names;
  } cases[] = {
      {{"--on", "2004-06-15"},
       {"d15_0000.JPG", "d15_1345_30.jpeg", "d15_1345_32.txt", "d15_2359.Jpg"}},
      {{"--after", "2004-06-15"}, {"d16_0000.txt"}},
      {{"--before", "2004-06-15"}, {"d14_2359.jpg"}},
      {{"--after", "2004-06-15T13:45:31"}, {"d15_1345_32.txt", "d15_2359.Jpg", "d16_0000.txt"}},
      {{"--after", "2004-06-15T13:45:30"}, {"d15_1345_32.txt", "d15_2359.Jpg", "d16_0000.txt"}},
      {{"--before", "2004-06-15T13:45:31"}, {"d14_2359.jpg", "d15_0000.JPG", "d15_1345_30.jpeg"}},
      {{"--before", "2004-06-15T13:45:30"}, {"d14_2359.jpg", "d15_0000.JPG"}},
      {{"--on", "2004-06-15T13:45:30"}, {"d15_1345_30.jpeg"}},
      {{"--on", "2004-06-15T13:45:31"}, {"d15_1345_30.jpeg"}},  // its 2-second step
      {{"--on", "2004-06-17"}, {}},
      {{"--larger", "1K"}, {"d15_1345_30.jpeg", "d15_2359.Jpg", "d16_0000.txt"}},
      {{"--smaller", "1K"}, {"d14_2359.jpg", "d15_1345_32.txt"}},
      {{"--size", "1K"}, {"d15_0000.JPG"}},
      {{"--size", "0"}, {"d15_1345_32.txt"}},
      // Files of 4 GiB or more are recorded as 4294967295, so nothing is larger.
      {{"--larger", "4294967294"}, {"d16_0000.txt"}},
      {{"--larger", "4G"}, {}},
      {{"--size", "4G"}, {}},
      {{"--smaller", "4G"},
       {"d14_2359.jpg", "d15_0000.JPG", "d15_1345_30.jpeg", "d15_1345_32.txt", "d15_2359.Jpg",
        "d16_0000.txt"}},
      // Folders are matched by name as well, files only by name.
      {{"--name", "*.jpg"}, {"d14_2359.jpg", "d15_0000.JPG", "d15_2359.Jpg"}},
      {{"--name", "jpg*"}, {"jpg folder"}},
      {{"--name", "JPG"}, {"d14_2359.jpg", "d15_0000.JPG", "jpg folder", "d15_2359.Jpg"}},
      {{"--name", "*.jpg", "--case"}, {"d14_2359.jpg"}},
      {{"--name", "D15_0000.jpg", "--exact"}, {"d15_0000.JPG"}},
      {{"--name", "d15_0000", "--exact"}, {}},
      {{"--name", "*.jpg", "--files", "--larger", "1023"}, {"d15_0000.JPG", "d15_2359.Jpg"}},
      {{"--name", "*.jpg", "--folders"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(c.args), c.names) << ::testing::PrintToString(c.args);
  }
}

TEST_F(FindSearchTest, LocationsOfHitsInDiscsAndNestedFolders) {
  writer::DataSetBuilder b;
  // The builder returns the offset of each record it adds, so the expected locations follow the
  // layout without fixed numbers.
  const std::uint32_t disc1 = b.Disc();
  const std::uint32_t top = b.File("top.txt", 1);
  const std::uint32_t folderA = b.Folder("A");
  const std::uint32_t folderB = b.Folder("B");
  const std::uint32_t deep1 = b.File("deep.txt", 2);
  b.EndFolder();
  const std::uint32_t inA = b.File("in-a.txt", 3);
  b.EndFolder();
  const std::uint32_t after = b.File("after.txt", 4);
  b.EndDisc();
  const std::uint32_t disc2 = b.Disc(false);  // no span: the disc skip walks it
  // The second disc checks that the disc number advances and that the folder chain starts afresh.
  // The name's byte 0xE9 must come back unconverted, as hits carry the catalogue's own code page.
  const std::uint32_t folderC = b.Folder("C\xE9");
  const std::uint32_t deep2 = b.File("Deep.TXT", 5);
  b.EndFolder();
  b.EndDisc();
  Open(b);

  using F = Found;
  // A folder is not part of its own chain: B lies in {"A"}, and only what is inside B gets {"A",
  // "B"}. in-a.txt comes after B has closed, so its chain must have shrunk back to {"A"}.
  EXPECT_EQ(Search({}), (std::vector<Found>{
                            F{RT_FILE, 1, disc1, top, {}, "top.txt"},
                            F{RT_FOLDER, 1, disc1, folderA, {}, "A"},
                            F{RT_FOLDER, 1, disc1, folderB, {"A"}, "B"},
                            F{RT_FILE, 1, disc1, deep1, {"A", "B"}, "deep.txt"},
                            F{RT_FILE, 1, disc1, inA, {"A"}, "in-a.txt"},
                            F{RT_FILE, 1, disc1, after, {}, "after.txt"},
                            F{RT_FOLDER, 2, disc2, folderC, {}, "C\xE9"},
                            F{RT_FILE, 2, disc2, deep2, {"C\xE9"}, "Deep.TXT"},
                        }));
  // Hits whose enclosing folders the filter rejects keep their whole chain.
  EXPECT_EQ(Search({"--name", "deep"}), (std::vector<Found>{
                                            F{RT_FILE, 1, disc1, deep1, {"A", "B"}, "deep.txt"},
                                            F{RT_FILE, 2, disc2, deep2, {"C\xE9"}, "Deep.TXT"},
                                        }));
  // B is found inside A although A does not match the name, so the chain has to be kept for
  // folders that are not reported themselves.
  EXPECT_EQ(Search({"--folders", "--name", "B"}),
            (std::vector<Found>{F{RT_FOLDER, 1, disc1, folderB, {"A"}, "B"}}));
  // For a disc the hit's offset and the disc's offset are the same record, and both the chain and
  // the name stay empty.
  EXPECT_EQ(Search({"--discs"}), (std::vector<Found>{F{RT_DISC, 1, disc1, disc1, {}, ""},
                                                     F{RT_DISC, 2, disc2, disc2, {}, ""}}));
}

TEST_F(FindSearchTest, GlobsWordsPathsAndRegularExpressions) {
  // The names are chosen so that each pattern has a near miss: IMG_12.jpg has too few digits, the
  // notes file holds "IMG_" and ".jpg" in its middle, and one name has brackets that a glob would
  // read as a character set.
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("DCIM");
  b.Folder("100CANON");
  b.File("IMG_0001.JPG", 1);
  b.File("IMG_0002.jpg", 2);
  b.EndFolder();
  b.File("IMG_12.jpg", 3);
  b.EndFolder();
  b.Folder("Holiday 2004");
  b.File("beach holiday 2004.jpg", 4);
  b.File("holiday.jpeg", 5);
  b.File("\xC9t\xE9 [1].png", 6);
  b.EndFolder();
  b.File("notes IMG_0003.jpg.txt", 7);
  b.EndDisc();
  Open(b);

  // A path pattern sees the enclosing folders with a slash at both ends and without the item
  // itself. Items directly on the disc have the path "/", and IMG_0001.JPG has "/DCIM/100CANON/".
  // That is why "/dcim/" finds 100CANON but not DCIM, and why the regular expression "^/$" finds
  // the three items at the top. "*.jp?g" finds only holiday.jpeg, as the question mark stands for
  // exactly one character.
  const struct {
    Lines args;
    Lines names;
  } cases[] = {
      // The filter's own mask, as before.
      {{"--files", "--name", "*.jpg"},
       {"IMG_0001.JPG", "IMG_0002.jpg", "IMG_12.jpg", "beach holiday 2004.jpg"}},
      {{"--name", "IMG_0"}, {"IMG_0001.JPG", "IMG_0002.jpg", "notes IMG_0003.jpg.txt"}},
      // Globs over the whole name; folders are names too.
      {{"--name", "IMG_*.jpg"}, {"IMG_0001.JPG", "IMG_0002.jpg", "IMG_12.jpg"}},
      {{"--name", "IMG_????.jpg", "--case"}, {"IMG_0002.jpg"}},
      {{"--name", "[0-9]*"}, {"100CANON"}},
      {{"--name", "*.jp?g"}, {"holiday.jpeg"}},
      // Words, in any order, with globs among them.
      {{"--name", "2004 holiday"}, {"Holiday 2004", "beach holiday 2004.jpg"}},
      {{"--files", "--name", "holiday *.jp*"}, {"beach holiday 2004.jpg", "holiday.jpeg"}},
      {{"--name", "\"holiday 2004\""}, {"Holiday 2004", "beach holiday 2004.jpg"}},
      {{"--name", "\\[1\\]"}, {"\xC9t\xE9 [1].png"}},
      // Paths: the folders a hit lies in.
      {{"--path", "*/DCIM/*", "--files"}, {"IMG_0001.JPG", "IMG_0002.jpg", "IMG_12.jpg"}},
      {{"--path", "/dcim/"}, {"100CANON", "IMG_0001.JPG", "IMG_0002.jpg", "IMG_12.jpg"}},
      {{"--path", "/dcim/", "--case"}, {}},
      {{"--path", "/", "--regex", "--files"},
       {"IMG_0001.JPG", "IMG_0002.jpg", "IMG_12.jpg", "beach holiday 2004.jpg", "holiday.jpeg",
        "\xC9t\xE9 [1].png", "notes IMG_0003.jpg.txt"}},
      {{"--path", "^/$"}, {}},  // no glob: those characters, which no path holds
      {{"--path", "^/$", "--regex"}, {"DCIM", "Holiday 2004", "notes IMG_0003.jpg.txt"}},
      {{"--path", "100", "--name", "*2.jpg"}, {"IMG_0002.jpg"}},
      // Regular expressions are found anywhere.
      {{"--name", "^img_[0-9]{4}\\.", "--regex"}, {"IMG_0001.JPG", "IMG_0002.jpg"}},
      {{"--name", "[0-9]{4}\\.jpg$", "--regex", "--case"},
       {"IMG_0002.jpg", "beach holiday 2004.jpg"}},
      // Code page 1252 names, typed in UTF-8; every letter's case is ignored.
      {{"--name", Typed("\xC9t\xE9*")}, {"\xC9t\xE9 [1].png"}},
      {{"--name", Typed("\xE9T\xE9*")}, {"\xC9t\xE9 [1].png"}},
      {{"--name", Typed("\xE9T\xE9*"), "--case"}, {}},
      {{"--name", Typed("?T\xE9*")}, {"\xC9t\xE9 [1].png"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(c.args), c.names) << ::testing::PrintToString(c.args);
  }
}

TEST_F(FindSearchTest, ReportsWhereADamagedStreamStops) {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("one.txt", 1);
  // A zero byte stands where a record should begin. Byte returns its offset, which is where the
  // search must say it stopped.
  const std::uint32_t bad = b.Byte(0);
  b.File("two.txt", 2);
  b.EndDisc();
  Open(b);

  SearchEnd end;
  const std::vector<Found> found = Search({"--files"}, &end);
  // two.txt is intact but lies behind the damage. Without a valid record there is no known length
  // to skip, so nothing after it is reported.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "one.txt");
  EXPECT_EQ(end.Result, KVB_BAD_RECORD);
  EXPECT_EQ(end.BadOffset, bad);
  EXPECT_EQ(end.BadByte, 0);
}

// A data set cut short inside a record (every part of a file record): the
// search ends before it, so the part never reads as a file with an empty name.
TEST_F(FindSearchTest, ACutStreamEndsBeforeThePartialRecord) {
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("F");
  b.File("one.txt", 1);
  const std::uint32_t last = b.File("two.txt", 2);
  b.EndFolder();
  // Numbers of bytes kept of the last record. A file record takes 13 bytes plus its name, so
  // two.txt needs 20, and the values run from its first byte to one byte short of the whole.
  for (const std::uint32_t keep : {1u, 2u, 5u, 10u, 17u, 19u}) {
    SCOPED_TRACE(keep);
    writer::DataSetBuilder cut(
        std::vector<std::uint8_t>(b.Bytes().begin(), b.Bytes().begin() + last + keep));
    Open(cut);
    SearchEnd end;
    const std::vector<Found> found = Search({}, &end);
    // The two hits are the folder F and one.txt. The cut drops the end marks as well, so the
    // search is still inside the folder when the data runs out.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].Name, "one.txt");
    EXPECT_EQ(end.Result, KVB_BAD_RECORD);
    EXPECT_TRUE(end.Cut);
    // The offset names the start of the partial record, not the place where the bytes end, so it
    // is the same for every length kept.
    EXPECT_EQ(end.BadOffset, last);
  }
}

// ---- Output forms -------------------------------------------------------------------

// Scripts read JSON and CSV the same whatever the user's locale, and a name
// that looks like a formula stays a text in a spreadsheet.
TEST(HitWriterTest, MachineFormsAreLocaleFreeAndCsvCellsCannotBeFormulas) {
  // The separator is shared by the whole process. It is saved here and put back at the end so that
  // later tests still get their own; only EXPECT checks lie between, so a failed one does not skip
  // the restoring.
  const char separator = DecimalSeparator();
  SetDecimalSeparator(',');
  // The hit only points at this list, so the list must outlive every call of the lambda below.
  const std::vector<std::string> folders{"@folder", "sub"};
  Hit hit;
  hit.Kind = RT_FILE;
  hit.Disc = 1;
  hit.DiscOffset = 256;
  hit.Offset = 300;
  hit.Folders = &folders;
  hit.Name = "=HYPERLINK(\"http://x\",\"y\")";
  hit.Size = 1536;
  hit.Stamp = 0x30CF6DAF;
  const auto line = [&](Format format) {
    // Line only returns the text, so nothing is written to stdout even though the writer is given
    // it.
    return HitWriter(stdout, format, false).Line("-x.kvb", hit);
  };

  // The text form is for people: its size uses the comma just set, giving "1,50 Kb", and the name
  // is left as it is. With no disc name the field is empty, but its tab stays, so the columns do
  // not move.
  EXPECT_EQ(line(Format::Text),
            "-x.kvb\t1\t\t256\t300\tfile\t@folder/sub/=HYPERLINK(\"http://x\",\"y\")\t1536\t"
            "1,50 Kb\t2004-06-15T13:45:30");
  // JSON keeps the point whatever the separator is, and a missing disc name is null, not an empty
  // text. The stamp is the plain number: 0x30CF6DAF is 818900399.
  EXPECT_EQ(
      line(Format::Json),
      R"x({"dataset":"-x.kvb","disc":1,"disc_name":null,"disc_offset":256,"offset":300,"kind":"file",)x"
      R"x("folders":["@folder","sub"],"name":"=HYPERLINK(\"http://x\",\"y\")",)x"
      R"x("path":"@folder/sub/=HYPERLINK(\"http://x\",\"y\")","size":1536,)x"
      R"x("size_text":"1.50 Kb","stamp":818900399,"time":"2004-06-15T13:45:30"})x");
  // A text cell that begins with "-", "@" or "=" gets an apostrophe in front, which keeps a
  // spreadsheet from reading it as a formula. The apostrophe goes inside the quotes that the
  // commas and quote marks of the name call for.
  EXPECT_EQ(line(Format::Csv),
            R"x('-x.kvb,1,,256,300,file,'@folder/sub,"'=HYPERLINK(""http://x"",""y"")",1536,)x"
            R"x(1.50 Kb,818900399,2004-06-15T13:45:30)x");
  SetDecimalSeparator(separator);
}

// ---- The built program --------------------------------------------------------------

class FindProgramTest : public ::testing::Test {
 protected:
  // Runs the built program as a user would, so these tests also cover the exit status and which
  // text goes to output and which to the error stream.
  Outcome Run(const Lines& args, const std::string& tag = "run") {
    return clitest::RunProgram(KVBFIND_PATH, args, io_, tag);
  }
  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) {
    return data_.Save(name, builder);
  }

  // A catalogue whose names need care: code page 1252 letters, a quote, a
  // comma, a line break and an escape byte; its disc is named as our writer names discs.
  static writer::DataSetBuilder OddNames() {
    writer::DataSetBuilder b;
    // The disc data is just the name's bytes, with 0xE4 for ä in code page 1252. The records that
    // follow have fixed places on which the tests below rely: the folder at 421, the files at 430
    // and 458.
    b.Disc(true, 0, {'M', 0xE4, 'r', 'z', ',', '0', '4'});
    b.Folder("Caf\xE9 \x80");
    b.File("say \"hi\", 1.txt", 1536, 0x30CF6DAF);
    // A stamp of 0 stands for no time, so this file must show an empty time field, null in JSON.
    // Its size of 0 must still be printed as a number.
    b.File("two\nlines\x1b[2J.txt", 0, 0);
    b.EndFolder();
    b.EndDisc();
    return b;
  }

  testutil::DataSetFolder data_;
  testutil::TempDir io_;
};

// Several data sets are searched on several threads: the output is what each
// gives alone, in the order given, failures included; a file named twice
// (which two threads could not both open) likewise.
TEST_F(FindProgramTest, SeveralDataSetsGiveEachAloneInOrder) {
  Lines paths;
  // The sizes given fall from 3000 to 500. If results were written as each search finished, the
  // later data sets would come first and the comparison would fail.
  for (int i = 0; i < 6; ++i) {
    // The first ones are the largest, so later ones finish first.
    paths.push_back(Save("set" + std::to_string(i) + ".kvb", Catalogue(3000 / (i + 1), i == 2)));
  }
  // A path with no file sits in the middle, so a failure must neither stop the data sets after it
  // nor move its message out of order.
  paths.insert(paths.begin() + 3, data_.File("missing.kvb"));
  const Lines twice = {paths[0], paths[1], paths[0]};
  // Counts on over both lists, so that every run has a tag of its own.
  int run = 0;
  for (const Lines& list : {paths, twice}) {
    Outcome alone;
    bool found = false, failed = false;
    for (const std::string& path : list) {
      const Outcome one = Run({"--name", "*.txt", path}, "alone" + std::to_string(run++));
      alone.Out += one.Out;
      alone.Err += one.Err;
      found = found || one.Status == 0;
      failed = failed || one.Status == 2;
    }
    // The rule for the joint status: anything found gives 0 even beside a failure, a failure
    // without hits gives 2, and a plain lack of hits gives 1.
    alone.Status = found ? 0 : (failed ? 2 : 1);
    Lines args = {"--name", "*.txt"};
    args.insert(args.end(), list.begin(), list.end());
    const Outcome together = Run(args, "together" + std::to_string(run++));
    EXPECT_EQ(together.Out, alone.Out);
    EXPECT_EQ(together.Err, alone.Err);
    EXPECT_EQ(together.Status, alone.Status);
  }
}

TEST_F(FindProgramTest, TextLinesAndExitStatus) {
  const std::string set = Save("a.kvb", OddNames());
  // 300 bytes that are no catalogue. The file is named first below, so the hits of the second one
  // show that the search went on.
  const std::string bad = data_.Write("bad.kvb", std::vector<std::uint8_t>(300, 'x'));

  const Outcome run = Run({"--name", "*.txt", bad, set});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "kvbfind: " + bad + ": not a data set (KVB_NOT_DATASET)\n");
  const std::string sep = "/";  // inside a catalogue, on every system
  // Names decoded from code page 1252 into the user's encoding (not a
  // terminal: no escapes): UTF-8, or the ANSI code page on Windows.
#ifdef _WIN32
  const std::string disc = "M\xE4rz,04", cafe = "Caf\xE9 \x80";
#else
  const std::string disc = "M\xC3\xA4rz,04", cafe = "Caf\xC3\xA9 \xE2\x82\xAC";
#endif
  // The text form joins folders and name into one path column. The offsets follow from the
  // records: the folder at 421 takes 3 bytes plus its 6-letter name, which gives 430, and the
  // first file takes 13 plus 15, which gives 458. Output that does not go to a terminal is not
  // escaped, so the line break and the escape byte appear as they are.
  EXPECT_EQ(run.Out, set + "\t1\t" + disc + "\t256\t430\tfile\t" + cafe + sep +
                         "say \"hi\", 1.txt\t1536\t1.50 Kb\t" + "2004-06-15T13:45:30\n" + set +
                         "\t1\t" + disc + "\t256\t458\tfile\t" + cafe + sep +
                         "two\nlines\x1b[2J.txt\t0\t0 b\t\n");
  // The nine tabs after "disc" are nine empty fields: path, size, size text and time, then the
  // five for what a disc remembers of its cataloguing.
  EXPECT_EQ(Run({"--discs", set}).Out,
            set + "\t1\t" + disc + "\t256\t256\tdisc\t\t\t\t\t\t\t\t\t\n");

  EXPECT_EQ(Run({"--name", "nothing", set}).Status, 1);
  // The same failed file as above gives 2 here, because no hit outweighs it. A usage error gives 2
  // as well.
  EXPECT_EQ(Run({"--name", "nothing", set, bad}).Status, 2);
  EXPECT_EQ(Run({"--larger", "1", "--smaller", "9", set}).Status, 2);
  const Outcome usage = Run({});
  EXPECT_EQ(usage.Status, 2);
  EXPECT_EQ(usage.Out, "");
  EXPECT_NE(usage.Err.find("see --help"), std::string::npos);
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: kvbfind [options] DATASET...\n", 0), 0u);

  // A damaged record is named; what was found before it still counts.
  writer::DataSetBuilder damaged;
  damaged.Disc();
  damaged.File("ok.txt", 1);
  // The disc starts at 256 and takes 165 bytes, and ok.txt takes 13 plus 6, so this stray byte
  // lands at 256 + 165 + 19 = 440, the offset in the message.
  damaged.Byte(9);
  const std::string cut = Save("damaged.kvb", damaged);
  const Outcome partial = Run({"--files", cut});
  EXPECT_EQ(partial.Status, 0);
  EXPECT_EQ(partial.OutLines().size(), 1u);
  EXPECT_EQ(partial.Err, "kvbfind: " + cut +
                             ": damaged record at offset 440 (byte 0x09): the search stopped there "
                             "(KVB_BAD_RECORD)\n");
  // Damage counts as a failed data set: without a hit before it the status is 2, not the 1 of a
  // clean search that found nothing.
  EXPECT_EQ(Run({"--name", "nothing", cut}).Status, 2);

  // Cut short inside its last record: named as damage is, with the same exit status.
  std::vector<std::uint8_t> bytes = testutil::ReadAll(set);
  // The three bytes removed are the end marks of the disc and the folder, one byte each, and the
  // last byte of the final file record. The search therefore stops at 458, where that record
  // begins.
  bytes.resize(bytes.size() - 3);
  const std::string shortSet = data_.Write("cut.kvb", bytes);
  const Outcome shortened = Run({"--name", "*.txt", shortSet});
  EXPECT_EQ(shortened.Status, 0);
  EXPECT_EQ(shortened.Err, "kvbfind: " + shortSet +
                               ": ends inside a record at offset 458 (cut short): the search "
                               "stopped there (KVB_BAD_RECORD)\n");
  // The only file this pattern fits is the one cut short. It is not reported from its remaining
  // bytes, so nothing is found and the failure decides the status.
  EXPECT_EQ(Run({"--name", "two*", shortSet}).Status, 2);
}

// A disc that remembers its cataloguing says so in JSON; one that does not
// has no such members, and the text and CSV forms keep their columns.
TEST_F(FindProgramTest, PatternsFromTheCommandLine) {
  const std::string set = Save("a.kvb", OddNames());
  // The hits' names, each the end of a line that starts with the data set.
  const auto names = [&](const Lines& args) {
    Lines withSet = args;
    withSet.push_back(set);
    const Outcome run = Run(withSet);
    // Status 1 must go with empty output and 0 with at least one hit.
    EXPECT_EQ(run.Status, run.Out.empty() ? 1 : 0) << run.Err;
    Lines found;
    // One of the names contains a line break, so the output cannot be split into lines. Each hit
    // is found by the data set's path and the tab after it, and stepping on by one keeps the same
    // place from being found again.
    for (std::size_t at = 0; (at = run.Out.find(set + "\t", at)) != std::string::npos; ++at) {
      // 6 is the length of the marker "\tfile\t". Only files can be read this way, so the patterns
      // used here must not bring up a folder or a disc.
      const std::size_t path = run.Out.find("\tfile\t", at) + 6;
      found.push_back(run.Out.substr(path, run.Out.find('\t', path) - path));
    }
    return found;
  };
  const std::string cafe = Typed("Caf\xE9 \x80/");
  const std::string say = cafe + "say \"hi\", 1.txt", two = cafe + "two\nlines\x1b[2J.txt";
  EXPECT_EQ(names({"--name", "say*.txt"}), Lines{say});
  // As the program sees it, this is a quoted word holding two escaped quote marks, and then a
  // second word. Both must occur in the name, and TXT finds ".txt" because case is ignored.
  EXPECT_EQ(names({"--name", "\"\\\"hi\\\"\" TXT"}), Lines{say});
  EXPECT_EQ(names({"--files", "--path", Typed("/caf\xE9 \x80/")}), (Lines{say, two}));
  EXPECT_EQ(names({"--regex", "--name", "^two\nlines"}), Lines{two});
  // The question mark takes exactly one character, and the name has more than one between "say"
  // and ".txt".
  EXPECT_EQ(names({"--name", "say?.txt"}), Lines{});

  const Outcome bad = Run({"--name", "[z-a]", set});
  EXPECT_EQ(bad.Status, 2);
  // The message must name the option, repeat the pattern and say which part is wrong, so that the
  // user can correct it.
  EXPECT_NE(bad.Err.find("--name '[z-a]': the range [z-a... runs backwards"), std::string::npos)
      << bad.Err;
  const Outcome help = Run({"--help"});
  for (const char* option : {"--name PATTERN", "--path PATTERN", "--regex"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
}

// Listed alone, discs say what they remember of their cataloguing in every
// form; a disc that remembers nothing has empty fields (no JSON members).
TEST_F(FindProgramTest, DiscsShowWhatTheyRemember) {
  // Capacity and free space are left unset, so their fields must stay empty in text and CSV and be
  // absent from JSON.
  TKvbDiscFacts facts;
  facts.Catalogued = 0x30CF6DAF;
  facts.Folder = "/media/cd";
  facts.Label = "CD";
  // The data area of a disc has a fixed size, and the name and the facts are written into it
  // together. The buffer must have that full size before it is filled.
  std::vector<std::uint8_t> data(kDiscDataSize);
  KvbPutDiscData(data.data(), "Fotos", &facts);
  writer::DataSetBuilder b;
  b.Disc(true, 0, data);
  b.EndDisc();
  // Data that holds only a name, with no facts after it, as a disc that remembers nothing has.
  b.Disc(true, 0, {'O', 'l', 'd'});
  b.EndDisc();
  const std::string set = Save("facts.kvb", b);
  const std::vector<std::string> lines = Run({"--discs", "--json", set}).OutLines();
  ASSERT_EQ(lines.size(), 2u);
  // The pattern includes the closing brace, which proves that no capacity or free member follows
  // the label.
  EXPECT_NE(
      lines[0].find(
          R"("time":null,"catalogued":"2004-06-15T13:45:30","from":"/media/cd","label":"CD"})"),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"("time":null})"), std::string::npos) << lines[1];
  // The second disc lies at 422: the first starts at 256, takes 165 bytes and is followed by a
  // one-byte end mark.
  EXPECT_EQ(Run({"--discs", set}, "text").OutLines(),
            (std::vector<std::string>{
                set + "\t1\tFotos\t256\t256\tdisc\t\t\t\t\t2004-06-15T13:45:30\t/media/cd\tCD\t\t",
                set + "\t2\tOld\t422\t422\tdisc\t\t\t\t\t\t\t\t\t"}));
  const std::vector<std::string> csv = Run({"--discs", "--csv", set}, "csv").OutLines();
  ASSERT_EQ(csv.size(), 3u);
  // Listing discs adds five columns behind the usual header. A plain file listing keeps the
  // shorter one.
  EXPECT_EQ(csv[0], std::string(kHitCsvHeader) + ",catalogued,from,label,capacity,free");
  // Compared from the kind on, which leaves out the changing path of the temporary folder. The six
  // empty fields are folder, name, size, size text, stamp and time.
  EXPECT_EQ(csv[1].substr(csv[1].find(",disc,")), ",disc,,,,,,,2004-06-15T13:45:30,/media/cd,CD,,");
}

TEST_F(FindProgramTest, JsonAndCsvReadBackAsUtf8) {
  // Python's own JSON and CSV readers serve as an independent judge of the output; without them
  // the test is skipped and does not fail.
  if (!clitest::HavePython()) GTEST_SKIP() << "python3 is not installed";
  const std::string set = Save("caf\xE9.kvb", OddNames());  // a path that is not UTF-8

  const Outcome json = Run({"--json", set}, "json");
  ASSERT_EQ(json.Status, 0) << json.Err;
  // The whole output is decoded strictly as UTF-8, so a single byte left in code page 1252, in the
  // path or in a name, makes the script fail. repr shows control characters as escapes in the text
  // compared below.
  const std::string readJson = clitest::RunPython(R"(
import json, sys
with open(sys.argv[1], 'rb') as f:
    for line in f.read().decode('utf-8').splitlines():
        o = json.loads(line)
        print(o['dataset'].endswith('caf\u00e9.kvb'), o['disc'], o['disc_name'], o['disc_offset'],
              o['offset'],
              o['kind'], o['folders'], repr(o['name']), repr(o['path']), o['size'],
              o['size_text'], o['stamp'], o['time'])
)",
                                                  json.OutPath, io_);
  const std::string sep = "/";  // inside a catalogue, on every system
  // The folder comes first, with None for size, size text, stamp and time. The file with stamp 0
  // keeps the number 0 but has no time.
  EXPECT_EQ(readJson,
            "True 1 M\xC3\xA4rz,04 256 421 folder [] 'Caf\xC3\xA9 \xE2\x82\xAC' 'Caf\xC3\xA9 "
            "\xE2\x82\xAC' None "
            "None None None\n"
            "True 1 M\xC3\xA4rz,04 256 430 file ['Caf\xC3\xA9 \xE2\x82\xAC'] 'say \"hi\", 1.txt' "
            "'Caf\xC3\xA9 "
            "\xE2\x82\xAC" +
                sep +
                "say \"hi\", 1.txt' 1536 1.50 Kb 818900399 2004-06-15T13:45:30\n"
                "True 1 M\xC3\xA4rz,04 256 458 file ['Caf\xC3\xA9 \xE2\x82\xAC'] "
                "'two\\nlines\\x1b[2J.txt' "
                "'Caf\xC3\xA9 \xE2\x82\xAC" +
                sep + "two\\nlines\\x1b[2J.txt' 0 0 b 0 None\n");
  // No line carries a raw control character.
  for (const std::string& line : json.OutLines()) {
    // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there
    // and would count as below 0x20.
    EXPECT_EQ(std::count_if(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0)
        << line;
  }

  const Outcome csv = Run({"--csv", "--files", set}, "csv");
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  // Opened with newline='' so that the reader itself sees the line break inside the quoted name
  // and keeps it in the cell instead of starting a new row.
  const std::string readCsv = clitest::RunPython(R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
print(rows[0])
for row in rows[1:]:
    print(len(row), row[1:])
)",
                                                 csv.OutPath, io_);
  // Both rows must have 12 fields, as many as the header. The first is left out of the printout
  // because it is the data set's temporary path.
  EXPECT_EQ(readCsv,
            "['dataset', 'disc', 'disc_name', 'disc_offset', 'offset', 'kind', 'folder', 'name', "
            "'size', 'size_text', 'stamp', 'time']\n"
            "12 ['1', 'M\xC3\xA4rz,04', '256', '430', 'file', 'Caf\xC3\xA9 \xE2\x82\xAC', "
            "'say \"hi\", 1.txt', '1536', '1.50 Kb', '818900399', '2004-06-15T13:45:30']\n"
            "12 ['1', 'M\xC3\xA4rz,04', '256', '458', 'file', 'Caf\xC3\xA9 \xE2\x82\xAC', "
            "'two\\nlines\\x1b[2J.txt', '0', '0 b', '0', '']\n");
}

}  // namespace
}  // namespace kvb::find
