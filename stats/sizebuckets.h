// File sizes by powers of two, as the export and the explorer's chart count
// them: bucket 0 holds empty files, bucket k (1..32) the sizes from 2^(k-1)
// to 2^k - 1.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kvb {

inline constexpr std::size_t kSizeBuckets = 33;

inline std::size_t SizeBucket(std::uint32_t size) {
  return static_cast<std::size_t>(std::bit_width(size));
}

inline std::uint32_t SizeBucketFrom(std::size_t bucket) {
  return bucket == 0 ? 0 : std::uint32_t{1} << (bucket - 1);
}

inline std::uint32_t SizeBucketTo(std::size_t bucket) {
  if (bucket == 0) return 0;
  return bucket >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bucket) - 1;
}

}  // namespace kvb
