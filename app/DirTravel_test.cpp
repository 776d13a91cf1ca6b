#include "app/DirTravel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testing.h"

namespace kvb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class ListFilesTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { tmp_.Write(name, {1, 2, 3}); }
  std::string Dir() const { return tmp_.Path().string(); }

  Names List(const std::string& folder, const std::string& mask, bool fullPaths) {
    Names list;
    ListFiles(folder, mask, list, fullPaths);
    return list;
  }

  testing::TempDir tmp_;
};

TEST_F(ListFilesTest, FullPathsHaveOneSeparatorWithOrWithoutATrailingOne) {
  Touch("a.kvb");
  const Names expected{Dir() + "/a.kvb"};
  EXPECT_EQ(List(Dir(), "*.kvb", true), expected);
  EXPECT_EQ(List(Dir() + "/", "*.kvb", true), expected);
  EXPECT_EQ(List(Dir(), "*.kvb", false), Names{"a.kvb"});
}

TEST_F(ListFilesTest, ListsMatchingFilesSortedAndSkipsDirectories) {
  for (const char* name : {"b.kvb", "a.kvb", "A.KVB", "_x.kvb", ".hidden.kvb", "c.txt", "kvb"}) {
    Touch(name);
  }
  fs::create_directory(tmp_.Path() / "dir.kvb");
  fs::create_directory_symlink(tmp_.Path() / "dir.kvb", tmp_.Path() / "linkdir.kvb");
  fs::create_symlink(tmp_.Path() / "b.kvb", tmp_.Path() / "linkfile.kvb");

  // Letters folded first, then ties by bytes ("A" before "a"); "." and "_" sort below letters.
  EXPECT_EQ(List(Dir(), "*.kvb", false),
            (Names{".hidden.kvb", "_x.kvb", "A.KVB", "a.kvb", "b.kvb", "linkfile.kvb"}));
}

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
  for (const auto& c : cases) EXPECT_EQ(List(Dir(), c.mask, false), c.expected) << c.mask;
}

TEST_F(ListFilesTest, AppendsWithoutClearing) {
  Touch("a.kvb");
  Names list{"kept"};
  ListFiles(Dir(), "*.kvb", list, false);
  ListFiles(Dir(), "*.kvb", list, false);
  EXPECT_EQ(list, (Names{"kept", "a.kvb", "a.kvb"}));
}

TEST_F(ListFilesTest, MissingFolderAddsNothing) {
  Names list{"kept"};
  ListFiles(Dir() + "/missing", "*", list, true);
  EXPECT_EQ(list, Names{"kept"});
}

TEST_F(ListFilesTest, EmptyFolderMeansTheCurrentDirectoryAndBareNames) {
  Touch("here.kvb");
  const fs::path previous = fs::current_path();
  fs::current_path(tmp_.Path());
  const Names listed = List("", "*.kvb", true);
  fs::current_path(previous);
  EXPECT_EQ(listed, Names{"here.kvb"});
}

}  // namespace
}  // namespace kvb
