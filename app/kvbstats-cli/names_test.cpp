// Names from writing to reading: a real tree with German, French and Polish
// names and a symbolic link, catalogued by kvbgen and read back by kvbfind and
// the export. The data set holds code page 1252; every reader shows UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvbgen/kvbgen_cli.h"
#include "app/kvbstats-cli/export.h"
#include "testing/program_testing.h"
#include "testing/testing.h"

namespace kvb {
namespace {

namespace fs = std::filesystem;
using clitest::Lines;
using clitest::Outcome;

bool Holds(const std::vector<std::uint8_t>& bytes, const std::string& part) {
  const std::string all(bytes.begin(), bytes.end());
  return all.find(part) != std::string::npos;
}

class NamesTest : public ::testing::Test {
 protected:
  NamesTest() {
    const fs::path root = tree_.Path() / "Reise";
    const auto touch = [](const fs::path& path, const std::string& text) {
      fs::create_directories(path.parent_path());
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    };
    touch(root / "D\xC3\xBCsseldorf fotos" / "Rhein.jpg", "jpeg");  // Düsseldorf
    touch(root /
              "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
              "e.txt",
          "recette");  // Crème brûlée
    touch(root /
              "\xC5\x81\xC3\xB3"
              "d\xC5\xBA.txt",
          "miasto");  // Łódź
    fs::create_symlink(
        "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e.txt",
        root / "link.txt");
    root_ = root.string();
  }

  // kvbgen catalogue, in this process; returns what it said.
  std::string Catalogue(const std::string& out, const Lines& options = {}) {
    Lines args = {"catalogue", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--name", "Sommer \xE2\x80\x93 Rhein", root_});  // an en dash
    std::ostringstream said, err;
    EXPECT_EQ(gen::RunKvbgen(args, said, err), gen::kExitOk) << err.str();
    return err.str();
  }

  Outcome Find(const Lines& args, const std::string& tag) {
    return clitest::RunProgram(KVBFIND_PATH, args, io_, tag);
  }

  testutil::TempDir tree_, io_;
  std::string root_;
};

TEST_F(NamesTest, CataloguedInCodePage1252AndReadBackAsUtf8) {
  const std::string set = io_.File("reise.kvb");
  const std::string said = Catalogue(set);
  // The Polish name is the one code page 1252 cannot hold.
  EXPECT_NE(said.find("1 name had characters outside code page 1252; stored with ? in their "
                      "place; " +
                      root_ +
                      "/\xC5\x81\xC3\xB3"
                      "d\xC5\xBA.txt\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("1 symbolic link not followed"), std::string::npos) << said;

  const std::vector<std::uint8_t> bytes = testutil::ReadAll(set);
  EXPECT_TRUE(Holds(bytes, "D\xFCsseldorf fotos"));
  EXPECT_TRUE(Holds(bytes,
                    "Cr\xE8me br\xFBl\xE9"
                    "e.txt"));  // é is 0xE9
  EXPECT_TRUE(Holds(bytes,
                    "?\xF3"
                    "d?.txt"));
  EXPECT_TRUE(Holds(bytes, std::string("Sommer \x96 Rhein") + '\0'));  // the disc's name
  EXPECT_FALSE(Holds(bytes, "link.txt"));

  const Outcome text = Find({"--name", "sseldorf", set}, "text");
  EXPECT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(
      text.Out,
      set + "\t1\tSommer \xE2\x80\x93 Rhein\t256\t450\tfolder\tD\xC3\xBCsseldorf fotos\t\t\t\n");

  const Outcome json = Find({"--json", "--name", "sseldorf", set}, "json");
  EXPECT_NE(json.Out.find("\"disc_name\":\"Sommer \xE2\x80\x93 Rhein\""), std::string::npos)
      << json.Out;
  EXPECT_NE(json.Out.find("\"name\":\"D\xC3\xBCsseldorf fotos\""), std::string::npos) << json.Out;

  const Outcome csv = Find({"--csv", "--files", "--name", "rhein", set}, "csv");
  EXPECT_NE(csv.Out.find(",D\xC3\xBCsseldorf fotos,Rhein.jpg,4,"), std::string::npos) << csv.Out;

  // The question marks are the name's own: a backslash keeps them from being globs.
  const Outcome polish = Find({"--files", "--name", "d\\?.txt", set}, "polish");
  EXPECT_EQ(polish.OutLines().size(), 1u) << polish.Out;
  EXPECT_NE(polish.Out.find("\t?\xC3\xB3"
                            "d?.txt\t"),
            std::string::npos)
      << polish.Out;

  const Outcome discs = Find({"--discs", set}, "discs");
  // Then what the disc remembers of its cataloguing.
  EXPECT_EQ(discs.Out.rfind(set + "\t1\tSommer \xE2\x80\x93 Rhein\t256\t256\tdisc\t\t\t\t\t", 0),
            0u)
      << discs.Out;

  EXPECT_EQ(Find({"--name", "link", set}, "link").Status, 1) << "links are not followed";

  const cli::DataSetExport exported = cli::ExportDataSet(set);
  ASSERT_EQ(exported.Extra.Discs.size(), 1u);
  EXPECT_EQ(exported.Extra.Discs[0].Name, "Sommer \x96 Rhein");
}

TEST_F(NamesTest, LinksAreRecordedOnlyWhenAsked) {
  const std::string set = io_.File("followed.kvb");
  const std::string said = Catalogue(set, {"--follow-links"});
  EXPECT_EQ(said.find("not followed"), std::string::npos) << said;
  const Outcome link = Find({"--name", "link", set}, "link");
  EXPECT_EQ(link.Status, 0);
  EXPECT_NE(link.Out.find("\tfile\tlink.txt\t7\t"), std::string::npos) << link.Out;
}

}  // namespace
}  // namespace kvb
