#include "explore/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvb::explore {
namespace {

TEST(ExploreOptions, ReadsEveryOption) {
  const ExploreOptions o =
      ReadExploreOptions({"a.kvb", "--tab", "treemap", "--size", "800x600", "--screenshot", "s.png",
                          "--find", "*.jpg", "-platform", "offscreen", "b.kvb", "--", "--c"},
                         {"-platform"});
  EXPECT_EQ(o.Error, "");
  EXPECT_EQ(o.Tab, "treemap");
  EXPECT_EQ(o.Width, 800);
  EXPECT_EQ(o.Height, 600);
  EXPECT_EQ(o.Screenshot, "s.png");
  EXPECT_TRUE(o.HasFind);
  EXPECT_EQ(o.Find, "*.jpg");
  EXPECT_EQ(o.Paths, std::vector<std::string>({"a.kvb", "b.kvb", "--c"}));
}

TEST(ExploreOptions, UsageErrorsNameTheOption) {
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {{"--tab", "charts"}, "option --tab takes tree, overview, treemap or find, not 'charts'"},
      {{"--size", "800"}, "option --size takes WIDTHxHEIGHT, not '800'"},
      {{"--size", "0x600"}, "option --size takes WIDTHxHEIGHT, not '0x600'"},
      {{"--size", "80x60x"}, "option --size takes WIDTHxHEIGHT, not '80x60x'"},
      {{"--screenshot"}, "option --screenshot needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadExploreOptions(c.Args).Error, c.Error) << c.Args[0];
  }
  EXPECT_EQ(ReadExploreOptions({"--tab", "tree"}, {}, {"overview", "copies"}).Error,
            "option --tab takes overview or copies, not 'tree'");
  EXPECT_EQ(ReadExploreOptions({"--recatalogue", "#1"}).Error,
            "option --recatalogue needs a value");
  const ExploreOptions changes =
      ReadExploreOptions({"--compare", "old.kvb", "--recatalogue", "#2", "photos", "new.kvb"});
  EXPECT_EQ(changes.Compare, "old.kvb");
  EXPECT_TRUE(changes.HasRecatalogue);
  EXPECT_EQ(changes.RecatalogueDisc, "#2");
  EXPECT_EQ(changes.RecatalogueFolder, "photos");
  EXPECT_EQ(changes.Paths, std::vector<std::string>{"new.kvb"});
  const ExploreOptions defaults = ReadExploreOptions({});
  EXPECT_EQ(defaults.Tab, "overview");
  EXPECT_EQ(defaults.Width, 1200);
  EXPECT_EQ(defaults.Height, 760);
  EXPECT_FALSE(defaults.HasFind);
}

}  // namespace
}  // namespace kvb::explore
