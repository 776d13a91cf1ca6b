// The heap's allocated-bytes count that a run's DeltaMem is taken from: the
// platform layer's count of the general heap (see app/common/platform_programs.h).
#pragma once

#include <cstdint>

#include "app/common/platform_programs.h"

namespace kvb {

// Bytes in the blocks of the general heap (malloc, new, std::string, ...)
// handed out and not yet given back.
inline std::int64_t HeapInUse() { return platform::HeapAllocatedBytes(); }

// Whether HeapInUse counts every block exactly in this build.
inline bool HeapCountIsExact() { return platform::HeapCountIsExact(); }

}  // namespace kvb
