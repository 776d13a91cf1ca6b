// kvbdups and kvbdiff over the shared set: 10 catalogues of 1 million files
// (bench_data.h: SharedBytes), each run whole as the programs run it (reading,
// grouping and writing the listing to /dev/null). Counters from one extra
// untimed run with the counting malloc front: heap_peak (highest heap bytes
// above the start) and heap_per_file (that peak over the files read).
// BM_CopiesTab: the explorer's copies tab, from asking to the texts of the
// first screen of rows (explore/across.h), without the listing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/common/platform_programs.h"
#include "app/kvbdiff/kvbdiff.h"
#include "app/kvbdups/kvbdups.h"
#include "bench/bench_data.h"
#include "explore/across.h"
#include "store/platform_folders.h"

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

// What the copies tab shows first: the answer, then the texts of the first
// 40 rows with their locations (names and paths read back from the mapping).
std::size_t FirstScreen(const explore::CopiesAnswer& answer) {
  constexpr std::size_t kRows = 40;
  std::size_t bytes = 0;
  const auto file = [&](std::uint32_t catalogue, std::uint32_t index) {
    const across::Catalogue& c = *answer.Catalogues[catalogue];
    bytes += c.FilePath(c.Files[index]).size() + c.DiscName(c.DiscOf(c.Files[index].Place)).size();
  };
  for (std::size_t g = 0; g < kRows && g < answer.Copies.Groups.size(); ++g) {
    const across::CopyGroup& group = answer.Copies.Groups[g];
    for (std::uint32_t i = 0; i < group.Count; ++i) {
      const across::Ref ref = answer.Copies.Unpack(answer.Copies.Refs[group.First + i]);
      file(ref.Catalogue, ref.File);
    }
  }
  for (std::size_t d = 0; d < kRows && d < answer.AtRisk.size(); ++d) {
    for (std::size_t i = 0; i < kRows && i < answer.AtRiskFiles[d].size(); ++i) {
      file(answer.AtRisk[d].Catalogue, answer.AtRiskFiles[d][i]);
    }
  }
  for (std::size_t g = 0; g < kRows && g < answer.Folders.size(); ++g) {
    for (const across::FolderRef& copy : answer.Folders[g].Copies) {
      bytes += answer.Catalogues[copy.Catalogue]->FolderPath(copy.Place).size();
    }
  }
  return bytes;
}

void BM_CopiesTab(benchmark::State& state, explore::CopiesQuestion question) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  const std::vector<std::string> paths = Shared(count, state);
  Measure(state, count * kFilesEach, [&](std::FILE*) {
    return FirstScreen(*explore::AnswerCopies(paths, question, across::KeyRules{}));
  });
}
BENCHMARK_CAPTURE(BM_CopiesTab, copies, explore::CopiesQuestion::Copies)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CopiesTab, only_here, explore::CopiesQuestion::OnlyHere)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CopiesTab, folders, explore::CopiesQuestion::SameFolders)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kvb::bench

BENCHMARK_MAIN();
