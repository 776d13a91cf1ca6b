/*
 * Checks the size-to-bucket mapping on hand-picked sizes, then on both bounds of each bucket.
 */
#include "stats/sizebuckets.h"

#include <gtest/gtest.h>

namespace kvb {
namespace {

TEST(SizeBucketsTest, SizeBucketsArePowersOfTwo) {
  const struct {
    std::uint32_t size;
    std::size_t bucket;
  } cases[] = {{0, 0},           {1, 1},     {2, 2},
               {3, 2},           {4, 3},     {1023, 10},
               {1024, 11},       {1025, 11}, {0x80000000u, 32},
               {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(SizeBucket(c.size), c.bucket) << c.size;
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    EXPECT_EQ(SizeBucket(SizeBucketFrom(k)), k);
    EXPECT_EQ(SizeBucket(SizeBucketTo(k)), k);
    if (k > 0) {
      // Neighbouring buckets leave no gap and no overlap: bucket 11 starts at 1024, one past the
      // 1023 that ends bucket 10.
      EXPECT_EQ(SizeBucketFrom(k), SizeBucketTo(k - 1) + 1);
    }
  }
}

}  // namespace
}  // namespace kvb
