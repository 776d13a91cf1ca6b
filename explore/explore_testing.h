// Catalogues for the explorer's tests, written by our own writer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "explore/catalogue.h"
#include "testing/synth.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::explore::testing {

inline std::vector<std::uint8_t> NameData(const std::string& name) {
  return std::vector<std::uint8_t>(name.begin(), name.end());
}

// DOS stamp of a date at noon.
constexpr std::int32_t Day(int year, int month, int day) {
  return static_cast<std::int32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                   (12 << 11));
}

// Two named discs and one without a name:
//   Photos: DCIM/{a.jpg 100, b.JPG 300, 2004/{c.jpg 50}}, notes.txt 7, Empty/
//   Music: x.mp3 1000 (2001), y.mp3 3000 (2003), README 0 (undated)
//   (no name): Setup/{disk1.iso 5000}
struct Sample {
  std::vector<std::uint8_t> Bytes;
  std::uint32_t Dcim = 0, Y2004 = 0, Notes = 0, Empty = 0, Music = 0, Setup = 0, Iso = 0;
};

inline Sample MakeSample() {
  Sample s;
  writer::DataSetBuilder b;
  b.Disc(true, 0, NameData("Photos"));
  s.Dcim = b.Folder("DCIM");
  b.File("a.jpg", 100, Day(2004, 6, 15));
  b.File("b.JPG", 300, Day(2004, 6, 16));
  s.Y2004 = b.Folder("2004");
  b.File("c.jpg", 50, Day(2005, 1, 2));
  b.EndFolder();
  b.EndFolder();
  s.Notes = b.File("notes.txt", 7, Day(2003, 3, 3));
  s.Empty = b.Folder("Empty");
  b.EndFolder();
  b.EndDisc();
  s.Music = b.Disc(true, 0, NameData("Music"));
  b.File("x.mp3", 1000, Day(2001, 1, 1));
  b.File("y.mp3", 3000, Day(2003, 1, 1));
  b.File("README", 0, 0);
  b.EndDisc();
  b.Disc();
  s.Setup = b.Folder("Setup");
  s.Iso = b.File("disk1.iso", 5000, Day(2004, 12, 24));
  b.EndFolder();
  b.EndDisc();
  s.Bytes = b.Take();
  return s;
}

// Saves `bytes` in a fresh temporary folder and opens it with its index built.
class CatalogueFixture {
 public:
  std::unique_ptr<Catalogue> Load(const std::vector<std::uint8_t>& bytes,
                                  const std::string& name = "c.kvb") {
    const std::string path = dir_.File(name);
    std::string error;
    EXPECT_TRUE(writer::SaveNewFile(path, bytes, &error)) << error;
    Status opened;
    auto catalogue = Catalogue::Open(path, &opened);
    EXPECT_NE(catalogue, nullptr) << opened.Text();
    if (catalogue != nullptr) catalogue->BuildIndex();
    return catalogue;
  }
  std::unique_ptr<Catalogue> Synth(std::uint64_t files, std::uint32_t discs,
                                   const std::string& name = "synth.kvb") {
    synth::SynthOptions options;
    options.Files = files;
    options.Discs = discs;
    options.Seed = 7;
    return Load(synth::SynthCatalogue(options), name);
  }
  const kvb::testutil::TempDir& Dir() const { return dir_; }

 private:
  kvb::testutil::TempDir dir_;
};

}  // namespace kvb::explore::testing
