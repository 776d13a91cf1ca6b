/*
 * Checks ListFiles against real files in a temporary folder that the fixture owns. Tests create
 * small files, list them with a mask and compare names, order and path form. Where the outcome
 * depends on the system's order, results are either sorted first or compared with a direct
 * platform listing.
 */
#include "app/DirTravel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/platform_folders.h"
#include "testing/testing.h"

namespace kvb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Linux lists sorted; Windows in the system's order, which the tests cannot
// know, so there the names are sorted before they are compared.
Names InListingOrder(Names names) {
  // Expected lists compared through this must read the same in byte order and in folded order, as
  // the mask cases do.
  if constexpr (!platform::kListingOrderIsArbitrary) std::sort(names.begin(), names.end());
  return names;
}

class ListFilesTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { tmp_.Write(name, {1, 2, 3}); }
  std::string Dir() const { return tmp_.Path().string(); }

  Names List(const std::string& folder, const std::string& mask, bool fullPaths) {
    Names list;
    ListFiles(folder, mask, list, fullPaths);
    return list;
  }

  testutil::TempDir tmp_;
};

TEST_F(ListFilesTest, FullPathsHaveOneSeparatorWithOrWithoutATrailingOne) {
  Touch("a.kvb");
  const Names expected{Dir() + platform::kPathSeparator + "a.kvb"};
  EXPECT_EQ(List(Dir(), "*.kvb", true), expected);
  EXPECT_EQ(List(Dir() + platform::kPathSeparator, "*.kvb", true), expected);
  EXPECT_EQ(List(Dir(), "*.kvb", false), Names{"a.kvb"});
}

#ifdef _WIN32
TEST_F(ListFilesTest, ListsMatchingFilesInTheSystemsOrderAndSkipsDirectories) {
  for (const char* name :
       {"b.kvb", "a.kvb", "_x.kvb", ".hidden.kvb", "c.txt", "kvb", "B.kvb.txt"}) {
    Touch(name);
  }
  // The name matches the mask, so only the directory check can keep it out.
  fs::create_directory(tmp_.Path() / "dir.kvb");

  // Whatever order the system yields them in, it is kept: nothing is sorted.
  Names listed = List(Dir(), "*.kvb", false);
  Names expected{".hidden.kvb", "_x.kvb", "a.kvb", "b.kvb"};
  // The four-iterator form also compares lengths, so a missing or extra name fails.
  EXPECT_TRUE(std::is_permutation(listed.begin(), listed.end(), expected.begin(), expected.end()))
      << ::testing::PrintToString(listed);
  Names system;
  for (const platform::DirEntry& entry : platform::ListDirectory(Dir(), "*.kvb")) {
    if (!entry.IsDirectory) system.push_back(entry.Name);
  }
  EXPECT_EQ(listed, system);
}
#else
TEST_F(ListFilesTest, ListsMatchingFilesSortedAndSkipsDirectories) {
  // a.kvb and A.KVB are two files here, which needs a file system that tells case apart.
  for (const char* name : {"b.kvb", "a.kvb", "A.KVB", "_x.kvb", ".hidden.kvb", "c.txt", "kvb"}) {
    Touch(name);
  }
  fs::create_directory(tmp_.Path() / "dir.kvb");
  // Both links match the mask; the one to a directory is dropped and the one to a file stays.
  fs::create_directory_symlink(tmp_.Path() / "dir.kvb", tmp_.Path() / "linkdir.kvb");
  fs::create_symlink(tmp_.Path() / "b.kvb", tmp_.Path() / "linkfile.kvb");

  // Letters folded first, then ties by bytes ("A" before "a"); "." and "_" sort below letters.
  EXPECT_EQ(List(Dir(), "*.kvb", false),
            (Names{".hidden.kvb", "_x.kvb", "A.KVB", "a.kvb", "b.kvb", "linkfile.kvb"}));
}
#endif

TEST_F(ListFilesTest, MaskWildcards) {
  for (const char* name : {"a.kvb", "ab.kvb", "abc.KVB", "x.kvb.bak"}) Touch(name);
  const struct {
    const char* mask;
    Names expected;
  } cases[] = {
      {"?.kvb", {"a.kvb"}},
      {"a?*.kvb", {"ab.kvb", "abc.KVB"}},
      {"*.KVB", {"a.kvb", "ab.kvb", "abc.KVB"}},
      {"*", {"a.kvb", "ab.kvb", "abc.KVB", "x.kvb.bak"}},
      {"*.none", {}},
  };
  // In a?*.kvb the question mark must consume a character, so a.kvb drops out while ab.kvb stays.
  for (const auto& c : cases) {
    EXPECT_EQ(InListingOrder(List(Dir(), c.mask, false)), c.expected) << c.mask;
  }
}

TEST_F(ListFilesTest, AppendsWithoutClearing) {
  Touch("a.kvb");
  Names list{"kept"};
  ListFiles(Dir(), "*.kvb", list, false);
  // A second identical call adds a.kvb again: duplicates are not filtered.
  ListFiles(Dir(), "*.kvb", list, false);
  EXPECT_EQ(list, (Names{"kept", "a.kvb", "a.kvb"}));
}

TEST_F(ListFilesTest, MissingFolderAddsNothing) {
  Names list{"kept"};
  ListFiles(Dir() + platform::kPathSeparator + "missing", "*", list, true);
  EXPECT_EQ(list, Names{"kept"});
}

TEST_F(ListFilesTest, EmptyFolderMeansTheCurrentDirectoryAndBareNames) {
  Touch("here.kvb");
  // The current directory belongs to the whole process, so it is put back before the check and
  // before the temporary folder goes away.
  const fs::path previous = fs::current_path();
  fs::current_path(tmp_.Path());
  const Names listed = List("", "*.kvb", true);
  fs::current_path(previous);
  EXPECT_EQ(listed, Names{"here.kvb"});
}

}  // namespace
}  // namespace kvb
