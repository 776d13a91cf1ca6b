// kvbfind's search against the statistics walk, on the synthetic catalogue of
// 1 million files: records examined per second by the whole search of one data
// set with a selective name mask (the public record search with its match
// filter, each hit located and written to /dev/null: as text, and in each
// form for a mask with many hits; globs and words beside the masks), and by
// KvbGetStats. The aim: the search at no less than half the walk's speed; the
// counter find_vs_stats is the search's speed over the walk's, from the best
// of five runs of each in processor time, so that other load on the machine
// does not tilt it.
//
// The data set is made on first use and kept (see bench_data.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/kvbfind/kvbfind.h"
#include "bench/bench_data.h"
#include "stats/kvb_stats.h"
#include "store/kvb32.h"

namespace kvb::bench {
namespace {

constexpr std::int64_t kFiles = 1'000'000;

class OpenedSynth {
 public:
  explicit OpenedSynth(benchmark::State& state) {
    std::string error;
    const std::string path = SynthDataSet(kFiles, &error);
    if (path.empty()) {
      state.SkipWithError(("cannot make the data set: " + error).c_str());
    } else if (KvbOpen(handle_, path.c_str(), 0) != KVB_OK || mapping_.Open(path) != KVB_OK) {
      state.SkipWithError(("cannot open " + path).c_str());
      KvbClose(handle_);
    }
  }
  ~OpenedSynth() { KvbClose(handle_); }
  OpenedSynth(const OpenedSynth&) = delete;
  OpenedSynth& operator=(const OpenedSynth&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  TKvbHandle* handle() const { return handle_; }
  // The same data set as kvbfind opens it.
  const catalogue::Mapping& mapping() const { return mapping_; }

 private:
  TKvbHandle* handle_ = nullptr;
  catalogue::Mapping mapping_;
};

// One statistics walk; the discs, folders and files it counted.
std::int64_t StatsWalk(TKvbHandle* handle) {
  TKvbStats* stats = KvbGetStats(handle);
  if (stats == nullptr) return -1;
  const std::int64_t records = stats->Files + stats->Folders + stats->Discs;
  KvbFreeStats(stats);
  return records;
}

// The least processor time of `runs` runs, in seconds.
double BestCpuSeconds(int runs, const auto& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const std::clock_t start = std::clock();
    run();
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

void BM_StatsWalk(benchmark::State& state) {
  OpenedSynth data(state);
  if (!data) return;
  std::int64_t records = 0;
  for (auto _ : state) records = StatsWalk(data.handle());
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["records"] = static_cast<double>(records);
  state.SetLabel("KvbGetStats; items = discs+folders+files");
}

void BM_KvbFind(benchmark::State& state, const char* mask,
                find::Format format = find::Format::Text) {
  OpenedSynth data(state);
  if (!data) return;
  find::Options options;
  std::string error;
  if (!find::ParseOptions({"--name", mask, "x.kvb"}, options, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  find::HitWriter writer(sink, format, false);
  const std::string path = "synth.kvb";
  std::uint64_t hits = 0;
  const auto search = [&] {
    hits = find::SearchDataSet(data.mapping(), options.Find, [&](const find::Hit& hit) {
             writer.Write(path, hit);
           }).Hits;
  };

  const std::int64_t records = StatsWalk(data.handle());  // what the search examines
  for (auto _ : state) search();
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["records"] = static_cast<double>(records);
  state.counters["hits"] = static_cast<double>(hits);

  // Both sides measured the same way, one after the other, best of five.
  const double statsSeconds = BestCpuSeconds(5, [&] { StatsWalk(data.handle()); });
  const double findSeconds = BestCpuSeconds(5, search);
  state.counters["find_vs_stats"] = statsSeconds / findSeconds;
  state.SetLabel(std::string("--name ") + mask + "; items = discs+folders+files examined");
  std::fclose(sink);
}

BENCHMARK(BM_StatsWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, ends_with, "*.iso")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, contains, "holiday")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, contains_none, "no such file.txt")->Unit(benchmark::kMillisecond);
// Patterns the filter's mask cannot say, tested on each name it passes:
// against ends_with, the cost of the pattern's own test.
BENCHMARK_CAPTURE(BM_KvbFind, glob_ends, "*.is?")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, glob_inside, "IMG_*.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, two_words, "holiday iso")->Unit(benchmark::kMillisecond);
// Many hits, each written: the hit writer's own share, in each form.
BENCHMARK_CAPTURE(BM_KvbFind, many_hits_text, ".jpg", find::Format::Text)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, many_hits_json, ".jpg", find::Format::Json)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KvbFind, many_hits_csv, ".jpg", find::Format::Csv)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvb::bench

BENCHMARK_MAIN();
