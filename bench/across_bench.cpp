// kvbdups and kvbdiff over the shared set: 10 catalogues of 1 million files
// (bench_data.h: SharedBytes), each run whole as the programs run it (reading,
// grouping and writing the listing to /dev/null). Counters from one extra
// untimed run with the counting malloc front: heap_peak (highest heap bytes
// above the start) and heap_per_file (that peak over the files read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/kvbdiff/kvbdiff.h"
#include "app/kvbdups/kvbdups.h"
#include "bench/bench_data.h"
#include "store/platform_programs.h"

namespace kvb::bench {
namespace {

constexpr std::uint64_t kFilesEach = kSharedDiscs * 10000;

// The first `count` catalogues of the shared set, made when missing.
std::vector<std::string> Shared(std::uint64_t count, benchmark::State& state) {
  std::vector<std::string> paths;
  for (std::uint64_t n = 1; n <= count; ++n) {
    std::string error;
    paths.push_back(SharedDataSet(n, &error));
    if (paths.back().empty()) state.SkipWithError(error.c_str());
  }
  return paths;
}

template <typename Work>
void Measure(benchmark::State& state, std::uint64_t files, Work&& work) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    benchmark::DoNotOptimize(work(sink));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  if (platform::HeapCountIsExact()) {
    platform::ResetHeapPeak();
    const std::int64_t before = platform::HeapCountsNow().InUse;
    work(sink);
    const std::int64_t peak = platform::HeapCountsNow().PeakInUse - before;
    state.counters["heap_peak"] = benchmark::Counter(
        static_cast<double>(peak), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["heap_per_file"] = static_cast<double>(peak) / static_cast<double>(files);
  }
  std::fclose(sink);
}

void BM_Dups(benchmark::State& state, std::vector<std::string> extra) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  std::vector<std::string> args = std::move(extra);
  for (const std::string& path : Shared(count, state)) args.push_back(path);
  dups::Options options;
  std::string error;
  if (!dups::ParseOptions(args, options, error)) state.SkipWithError(error.c_str());
  Measure(state, count * kFilesEach,
          [&](std::FILE* sink) { return dups::Run(options, sink, sink); });
}
BENCHMARK_CAPTURE(BM_Dups, copies, std::vector<std::string>{})
    ->Arg(2)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Dups, single, std::vector<std::string>{"--single"})
    ->Arg(2)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Dups, folders, std::vector<std::string>{"--folders"})
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Diff(benchmark::State& state) {
  std::string error;
  const std::string before = SharedDataSet(1, &error);
  const std::string after = ChangedDataSet(1, &error);
  if (before.empty() || after.empty()) state.SkipWithError(error.c_str());
  diff::Options options;
  if (!diff::ParseOptions({before, after}, options, error)) state.SkipWithError(error.c_str());
  Measure(state, 2 * kFilesEach, [&](std::FILE* sink) { return diff::Run(options, sink, sink); });
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvb::bench

BENCHMARK_MAIN();
