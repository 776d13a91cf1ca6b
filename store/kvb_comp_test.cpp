// The match filter: star masks, letter case, exact names, and the date and size bounds.
#include "store/kvb_comp.h"

#include <string>

#include <gtest/gtest.h>

namespace kvb {
namespace {

TEST(MaskMatchTest, StarMaskTable) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  // Two rows need tracing. "***" has three characters, so taking one star off each end leaves "*",
  // which is found at index 1 of "A*B". "A*C" has no star at its ends, so it is searched for as it
  // stands and found at index 1 of "XA*CX", but not in "ABC".
  const Case cases[] = {
      {"", "ANY NAME", true},
      {"", "", true},
      {"*", "ANY NAME", false},  // the core is empty
      {"**", "ANY NAME", false},
      {"*", "", false},
      {"*DOC*", "MYDOCS.TXT", true},
      {"*DOC*", "MYDOXS.TXT", false},
      {"*.TXT", "README.TXT", true},
      {"*.TXT", ".TXT", true},
      {"*.TXT", "TXT", false},  // shorter than the core
      {"*.TXT", "README.TXT.BAK", false},
      {"READ*", "README.TXT", true},
      {"READ*", "REA", false},
      {"READ*", "MY README", false},
      {"DOC", "MYDOCS.TXT", true},  // no star at the ends means contains
      {"A*C", "ABC", false},        // an inner star is an ordinary character
      {"A*C", "XA*CX", true},
      {"***", "A*B", true},  // core "*"
      {"*A", "a", false},    // case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KvbMaskMatch(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
  }
}

TEST(NameMatchTest, CaseAndExactRules) {
  struct Case {
    const char* mask;
    std::uint32_t flags;
    const char* name;
    bool match;
    // The filter's mask as the call must leave it: upper-cased without MF_CASE, even when the name
    // does not match, and unchanged with it.
    const char* maskAfter;
  };
  // In the last two rows the folding turns the mask's 't' into 'T' but leaves the byte E9 alone.
  // The name with C9 bytes therefore fails, although in code page 1252 the two are the small and
  // capital form of one letter.
  const Case cases[] = {
      {"*.txt", 0, "readme.Txt", true, "*.TXT"},
      {"*.txt", MF_CASE, "README.TXT", false, "*.txt"},
      {"*.txt", MF_CASE, "readme.txt", true, "*.txt"},
      {"README.TXT", MF_EXACT, "readme.txt", true, "README.TXT"},
      {"README.TXT", MF_EXACT, "readme.txt.bak", false, "README.TXT"},
      {"README.TXT", MF_EXACT | MF_CASE, "readme.txt", false, "README.TXT"},
      {"*.TXT", MF_EXACT, "A.TXT", false, "*.TXT"},
      {"*.TXT", MF_EXACT, "*.txt", true, "*.TXT"},
      {"", MF_EXACT, "anything", true, ""},
      // Only a to z are folded: other bytes must match in their own case.
      {"\xe9t\xe9", 0, "\xc9T\xc9", false, "\xe9T\xe9"},
      {"\xe9t\xe9", 0, "\xe9T\xe9", true, "\xe9T\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mask << " flags " << c.flags << " vs " << c.name);
    // Built anew for each case, because the call may rewrite the mask and would pass the change on
    // to the next case.
    TKvbFilter filter{c.mask, 0, 0, c.flags};
    EXPECT_EQ(KvbNameMatch(c.name, &filter), c.match);
    EXPECT_EQ(filter.Mask, c.maskAfter);
  }
}

TEST(FolderMatchTest, FoldersAreAlwaysTestedByNameOnly) {
  _int_Folder folder{"Photos"};
  EXPECT_TRUE(KvbFolderMatch(folder, nullptr));
  // MF_NAME clear, and size/date conditions that no folder could meet.
  TKvbFilter filter{"pho*", 5, 5, MF_SIZE_EQ | MF_DATE_EQ};
  EXPECT_TRUE(KvbFolderMatch(folder, &filter));
  EXPECT_EQ(filter.Mask, "PHO*") << "the folder test upper-cases the mask too";
  // Folding is done again on each call, so a mask replaced between calls needs no preparation by
  // the caller.
  filter.Mask = "*.txt";
  EXPECT_FALSE(KvbFolderMatch(folder, &filter));
  // A name with a zero byte inside is tested up to that byte.
  _int_Folder cut{std::string("Ab\0cd", 5)};
  // The full five bytes would end with the core "CD" once folded. Only "Ab" is tested, and that
  // differs from the core.
  filter.Mask = "*CD";
  EXPECT_FALSE(KvbFolderMatch(cut, &filter));
}

TEST(FileMatchTest, NameOnlyWithMfName) {
  // The second text ends in .txt and the name does not, so the mask "*.txt" tells which of the two
  // is tested.
  _int_File file{10, 0, "song.mp3", "ignored.txt"};
  EXPECT_TRUE(KvbFileMatch(file, nullptr));
  TKvbFilter filter{"*.txt", 0, 0, 0};
  EXPECT_TRUE(KvbFileMatch(file, &filter)) << "without MF_NAME files pass any mask";
  // Without MF_NAME the name test is not called at all, so the upper-casing that belongs to it
  // does not happen either.
  EXPECT_EQ(filter.Mask, "*.txt") << "and the mask is not touched";
  filter.Flags = MF_NAME;
  EXPECT_FALSE(KvbFileMatch(file, &filter)) << "the second text is never tested";
}

TEST(FileMatchTest, DateAndSizeBounds) {
  // The year bits of 0x80210000 hold 64, and 1980 + 64 = 2044. From that year on the top bit is
  // set, so as a signed number the stamp is below 0x00210000, the first day of 1980.
  const std::int32_t kLate = static_cast<std::int32_t>(0x80210000u);  // 2044: negative when signed
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::uint32_t sizeBound;
    std::int32_t dateBound;
    std::uint32_t size;
    std::int32_t stamp;
    bool match;
  };
  // The rows with two flags use values on which the flags disagree, so they show which one wins.
  // With bound 100 and stamp 500, "before" would fail, yet the row passes because only "after" is
  // tested. With bound 10 and size 10, "equal" would pass, yet the row fails because "below" is
  // taken first.
  const Case cases[] = {
      {"after", MF_DATE_AFTER, 0, 100, 0, 101, true},
      {"after is strict", MF_DATE_AFTER, 0, 100, 0, 100, false},
      {"before", MF_DATE_BEFORE, 0, 100, 0, 99, true},
      {"before is strict", MF_DATE_BEFORE, 0, 100, 0, 100, false},
      {"equal", MF_DATE_EQ, 0, 100, 0, 100, true},
      {"after beats before: no range", MF_DATE_AFTER | MF_DATE_BEFORE, 0, 100, 0, 500, true},
      {"after beats equal", MF_DATE_AFTER | MF_DATE_EQ, 0, 100, 0, 100, false},
      {"before beats equal", MF_DATE_BEFORE | MF_DATE_EQ, 0, 100, 0, 50, true},
      {"stamps compare signed", MF_DATE_AFTER, 0, 0x00210000, 0, kLate, false},
      {"stamps compare signed, before", MF_DATE_BEFORE, 0, 0x00210000, 0, kLate, true},
      {"above", MF_SIZE_ABOVE, 10, 0, 11, 0, true},
      {"above is strict", MF_SIZE_ABOVE, 10, 0, 10, 0, false},
      {"below", MF_SIZE_BELOW, 10, 0, 9, 0, true},
      {"equal size", MF_SIZE_EQ, 10, 0, 10, 0, true},
      {"above beats below: no range", MF_SIZE_ABOVE | MF_SIZE_BELOW, 10, 0, 1000, 0, true},
      {"below beats equal", MF_SIZE_BELOW | MF_SIZE_EQ, 10, 0, 10, 0, false},
      {"sizes compare unsigned", MF_SIZE_ABOVE, 10, 0, 0x80000000u, 0, true},
      {"largest size", MF_SIZE_BELOW, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, false},
      {"date fails first", MF_DATE_EQ | MF_SIZE_EQ, 10, 100, 10, 99, false},
      {"both hold", MF_DATE_EQ | MF_SIZE_EQ, 10, 100, 10, 100, true},
      {"no condition", 0, 10, 100, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _int_File file{c.size, c.stamp, "a", ""};
    // The empty mask and the absence of MF_NAME keep the name out of the result, so only the
    // bounds decide.
    TKvbFilter filter{"", c.sizeBound, c.dateBound, c.flags};
    EXPECT_EQ(KvbFileMatch(file, &filter), c.match);
  }
}

}  // namespace
}  // namespace kvb
