// Synthetic catalogues: the bytes of a data set that looks like a real one
// (discs of nested folders; files with a realistic spread of extensions, name
// styles and sizes), made from a seed alone. For benchmarks and large test data.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kvb::synth {

struct SynthOptions {
  std::uint64_t Files = 1000;  // file records, exactly; spread over the discs
  std::uint32_t Discs = 1;     // at least 1
  std::uint64_t Seed = 1;
  // Called now and then with the number of file records made so far; may be empty.
  std::function<void(std::uint64_t files)> Progress;
};

// Largest accepted Files: the image must stay well below 4 GiB.
inline constexpr std::uint64_t kMaxSynthFiles = 50'000'000;
inline constexpr std::uint32_t kMaxSynthDiscs = 1'000'000;

struct SynthCounts {
  std::uint64_t Discs = 0;
  std::uint64_t Folders = 0;
  std::uint64_t Files = 0;
};

// The whole data set image, header included. The same options give the same
// bytes on every run and every machine: only integer arithmetic decides them,
// and the header stamps are fixed. `counts` (optional) receives what was made.
// Precondition: Files <= kMaxSynthFiles, 1 <= Discs <= kMaxSynthDiscs.
std::vector<std::uint8_t> SynthCatalogue(const SynthOptions& options,
                                         SynthCounts* counts = nullptr);

}  // namespace kvb::synth
