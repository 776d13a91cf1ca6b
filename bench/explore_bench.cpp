// The explorer's model on synthetic catalogues: building the index, the
// overview figures, the treemap layout, and the time to the first batch of
// find results.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_data.h"
#include "explore/catalogue.h"
#include "explore/figures.h"
#include "explore/find.h"
#include "explore/treemap.h"

namespace kvb::explore {
namespace {

// Makes or reuses the data set of range(0) files and opens it. On null the run is already marked
// as skipped with the reason, so callers just return.
std::unique_ptr<Catalogue> OpenSynth(benchmark::State& state, bool index) {
  std::string error;
  const std::string path = bench::SynthDataSet(static_cast<std::uint64_t>(state.range(0)), &error);
  Status opened;
  std::unique_ptr<Catalogue> catalogue = path.empty() ? nullptr : Catalogue::Open(path, &opened);
  // An empty path means that SynthDataSet has set error itself; only a failed open takes its text
  // from the status.
  if (!path.empty() && catalogue == nullptr) error = opened.Text();
  if (catalogue == nullptr) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  // Done here, before the timed loop, so that the other benchmarks do not measure indexing.
  if (index) catalogue->BuildIndex();
  return catalogue;
}

void BM_BuildIndex(benchmark::State& state) {
  auto catalogue = OpenSynth(state, false);
  if (catalogue == nullptr) return;
  for (auto _ : state) {
    // Works on the one catalogue opened above, so opening is not part of the time.
    catalogue->BuildIndex();
    benchmark::DoNotOptimize(catalogue->Nodes().data());
  }
  state.counters["files"] = static_cast<double>(catalogue->Total().Files);
  state.counters["nodes"] = static_cast<double>(catalogue->Nodes().size());
  // Counts the node array alone, by its size and not its capacity.
  state.counters["index_bytes"] =
      static_cast<double>(catalogue->Nodes().size() * sizeof(IndexNode));
}

void BM_GatherFigures(benchmark::State& state) {
  auto catalogue = OpenSynth(state, true);
  if (catalogue == nullptr) return;
  for (auto _ : state) benchmark::DoNotOptimize(GatherFigures(*catalogue, kNoNode).Files);
}

void BM_TreemapLayout(benchmark::State& state) {
  auto catalogue = OpenSynth(state, true);
  if (catalogue == nullptr) return;
  // Lives outside the loop so that the cell count of the last layout can be reported after it.
  std::size_t cells = 0;
  for (auto _ : state) {
    const Treemap map = LayoutTreemap(*catalogue, kNoNode, Rect{0, 0, 1920, 1080});
    cells = map.Cells.size();
  }
  state.counters["cells"] = static_cast<double>(cells);
}

// From the start of a find over every file to its first batch of hits.
void BM_FindFirstResults(benchmark::State& state) {
  auto catalogue = OpenSynth(state, true);
  if (catalogue == nullptr) return;
  FindQuery query;
  // The second benchmark argument picks the mask; 1 limits the find to *.jpg.
  query.Mask = state.range(1) == 0 ? "" : "*.jpg";
  CompiledQuery compiled;
  // Compiled once before the loop, so the measured time covers the find alone.
  if (const Status asked = CompileQuery(query, compiled); !asked.Ok()) {
    state.SkipWithError(asked.Text().c_str());
    return;
  }
  for (auto _ : state) {
    // Fresh for each iteration; a flag left true by the last one would cancel the next find at its
    // start.
    std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    RunFind(
        {catalogue.get()}, compiled,
        [&](std::vector<FindHit>&&) {
          // Zero doubles as the mark for no batch yet. Batches that still arrive after the cancel
          // do not overwrite the first time.
          if (seconds == 0) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The rest of the find is of no interest here, so it is asked to stop early.
            cancel = true;
          }
        },
        &cancel);
    // Reports the time to the first batch, not the time RunFind takes to wind down. It belongs
    // with UseManualTime in the registration below.
    state.SetIterationTime(seconds);
  }
}

// The whole find, every hit kept.
void BM_FindAll(benchmark::State& state) {
  auto catalogue = OpenSynth(state, true);
  if (catalogue == nullptr) return;
  FindQuery query;
  query.Mask = "*.jpg";
  CompiledQuery compiled;
  CompileQuery(query, compiled);
  std::uint64_t hits = 0;
  for (auto _ : state) {
    // Batches are dropped as they arrive and no cancel flag is passed, so the find runs to its
    // end; the number of hits comes from the returned result.
    hits = RunFind({catalogue.get()}, compiled, [](std::vector<FindHit>&&) {}).Hits;
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// The argument is the number of files, which OpenSynth reads as range(0).
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildIndex)->Apply(Sizes);
BENCHMARK(BM_GatherFigures)->Apply(Sizes);
BENCHMARK(BM_TreemapLayout)->Apply(Sizes);
// Each pair is the number of files and the mask choice that the benchmark reads as range(1).
BENCHMARK(BM_FindFirstResults)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAll)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvb::explore

BENCHMARK_MAIN();
