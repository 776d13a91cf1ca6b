#include "store/kvb_discfacts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "store/kvb_io.h"
#include "store/kvbdef.h"

namespace kvb {
namespace {

using Data = std::array<std::uint8_t, kDiscDataSize>;

TKvbDiscFacts SomeFacts() {
  TKvbDiscFacts facts;
  facts.Catalogued = 0x30CF6DAF;
  facts.Capacity = 4'700'000'000ull;
  facts.Free = 12'345;
  facts.Label = "PHOTOS_2004";
  facts.Folder = "/media/user/PHOTOS_2004";
  return facts;
}

// Written and read back: the name where readers have always found it, the
// facts after it; what does not fit is cut (the label at its end, the folder
// at its start), the name never.
TEST(DiscFactsTest, WrittenFactsReadBack) {
  const struct {
    std::string name;
    std::string folder;
    bool fits;  // the facts go in at all
    std::size_t folderKept;
  } cases[] = {
      {"Photos", "/media/user/PHOTOS_2004", true, 23},
      {"Photos", std::string(200, 'f') + "/end", true, 160 - 7 - kDiscFactsFixedSize - 11},
      {std::string(kDiscDataSize - kDiscFactsFixedSize, 'n'), "/x", false, 0},
      {std::string(kDiscDataSize - kDiscFactsFixedSize - 1, 'n'), "/x", true, 0},
  };
  for (const auto& c : cases) {
    TKvbDiscFacts facts = SomeFacts();
    facts.Folder = c.folder;
    Data data{};
    EXPECT_EQ(KvbPutDiscData(data.data(), c.name, &facts), c.fits) << c.name.size();
    EXPECT_EQ(KvbDiscName(data.data()), c.name);
    TKvbDiscFacts read;
    ASSERT_EQ(KvbReadDiscFacts(data.data(), read), c.fits) << c.name.size();
    if (!c.fits) continue;
    EXPECT_EQ(read.Catalogued, facts.Catalogued);
    EXPECT_EQ(read.Capacity, facts.Capacity);
    EXPECT_EQ(read.Free, facts.Free);
    EXPECT_EQ(read.Label, c.folderKept == 0 ? std::string() : facts.Label);
    EXPECT_EQ(read.Folder, c.folder.substr(c.folder.size() - c.folderKept));
    EXPECT_EQ(read.FolderCut, c.folderKept < c.folder.size());
  }
}

// Discs written before facts existed, discs of zeros and other writers' bytes
// have none, and reading them never goes past the field.
TEST(DiscFactsTest, OldZeroAndForeignDataHaveNoFacts) {
  TKvbDiscFacts read;
  Data zeros{};
  EXPECT_FALSE(KvbReadDiscFacts(zeros.data(), read));
  Data old{};
  std::memcpy(old.data(), "Old disc", 8);
  EXPECT_FALSE(KvbReadDiscFacts(old.data(), read));

  Data good{};
  const TKvbDiscFacts facts = SomeFacts();
  ASSERT_TRUE(KvbPutDiscData(good.data(), "Disc", &facts));
  for (std::size_t at = 5; at < 5 + kDiscFactsFixedSize + 34; ++at) {
    Data bad = good;
    bad[at] ^= 0x01;
    EXPECT_FALSE(KvbReadDiscFacts(bad.data(), read)) << "byte " << at << " changed";
  }
  Data longLabel = good;
  longLabel[5 + 24] = 0xFF;  // a label longer than the field
  EXPECT_FALSE(KvbReadDiscFacts(longLabel.data(), read));

  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Data noise;
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    // Half of them with the mark right after a name, so the lengths are read.
    const std::size_t nameEnd = 1 + random() % 100;
    for (std::size_t i = 0; i < nameEnd; ++i) noise[i] |= 1;
    noise[nameEnd] = 0;
    if (round % 2 == 0) std::memcpy(&noise[nameEnd + 1], kDiscFactsMark, sizeof kDiscFactsMark);
    (void)KvbReadDiscFacts(noise.data(), read);  // must stay inside the field (ASan)
  }
}

}  // namespace
}  // namespace kvb
