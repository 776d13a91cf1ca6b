/*
 * Tests the parameter list and the option lookup built on it. A table of command lines drives
 * FindParam and GetParamValue together, and separate tests cover case folding and index limits.
 * The list is shared by the whole process, so each test that fills it empties it again at the end.
 */
#include "app/Paramutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvb {
namespace {

struct LookupCase {
  // Becomes part of the GoogleTest name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::vector<std::string> params;  // [0] is the program's path
  std::int32_t found;               // FindParam("-kvbdir")
  std::string value;                // GetParamValue("-kvbdir") over "preset"
};

class ParamLookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  void TearDown() override { SetParams({}); }
};

TEST_P(ParamLookup, FindsTheOptionAndTakesTheNextParameter) {
  const LookupCase& c = GetParam();
  SetParams(c.params);
  EXPECT_EQ(FindParam("-kvbdir"), c.found);
  // The preset shows whether the value was overwritten: it must survive when nothing is found.
  std::string value = "preset";
  GetParamValue("-kvbdir", value);
  EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamLookup,
    ::testing::Values(
        LookupCase{"Plain", {"p", "-kvbdir", "/data"}, 1, "/data"},
        LookupCase{"Capitals", {"p", "-KVBDIR", "/data"}, 1, "/data"},
        LookupCase{"MixedCaseValueKeptAsIs", {"p", "-KvbDir", "/Data/Sets"}, 1, "/Data/Sets"},
        LookupCase{"AfterOtherArguments", {"p", "x", "-kvbdir", "/d"}, 2, "/d"},
        LookupCase{"FirstOccurrenceWins", {"p", "-kvbdir", "/a", "-kvbdir", "/b"}, 1, "/a"},
        LookupCase{"ValueThatLooksLikeAnOption", {"p", "-kvbdir", "-x"}, 1, "-x"},
        LookupCase{"EmptyValue", {"p", "-kvbdir", ""}, 1, ""},
        LookupCase{"JoinedByEquals", {"p", "-kvbdir=/data"}, 0, "preset"},
        LookupCase{"AloneHasNoValue", {"p", "-kvbdir"}, 0, "preset"},
        LookupCase{"LastOfSeveral", {"p", "a", "b", "-kvbdir"}, 0, "preset"},
        LookupCase{"LongerParameter", {"p", "-kvbdirx", "/d"}, 0, "preset"},
        LookupCase{"Prefix", {"p", "-kvbdi", "/d"}, 0, "preset"},
        LookupCase{"ProgramPathIsNotAnArgument", {"-kvbdir", "/d"}, 0, "preset"},
        LookupCase{"NoArguments", {"p"}, 0, "preset"},
        LookupCase{"NoParametersAtAll", {}, 0, "preset"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(ParamLookupCase, OnlyAsciiLettersAreFolded) {
  // "\xC4" and "\xE4" are a capital and small letter in Latin-1: not folded.
  SetParams({"p", "-\xC4x", "v1", "-\xE4X", "v2"});
  // Folding the Latin-1 pair would make parameter 1 match first and give 1 instead of 3.
  EXPECT_EQ(FindParam("-\xE4x"), 3);
  EXPECT_EQ(FindParam("-\xC4X"), 1);
  SetParams({});
}

TEST(ParamLowerCaseTest, LowersOnlyAToZ) {
  // The at sign and the square bracket sit just before A and just after Z, so a range one too wide
  // would change them.
  EXPECT_EQ(ParamLowerCase("AZaz@[`{09\xC4\xE9-"), "azaz@[`{09\xC4\xE9-");
  // The explicit length keeps the bytes after the embedded zero.
  const std::string withZero("A\0B", 3);
  EXPECT_EQ(ParamLowerCase(withZero), std::string("a\0b", 3));
  EXPECT_EQ(ParamLowerCase(""), "");
}

TEST(ParamStrTest, CapturedFromArgvAndEmptyOutsideTheRange) {
  const char* argv[] = {"/bin/prog", "-kvbdir", "/d"};
  SetParams(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "/bin/prog");
  EXPECT_EQ(ParamStr(2), "/d");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  SetParams({});
  // Without parameter 0 the count stays at 0, not -1.
  EXPECT_EQ(ParamCount(), 0);
}

}  // namespace
}  // namespace kvb
