// Throughput of the statistics walk and of the record search on synthetic
// catalogues of 10 thousand, 100 thousand and 1 million files, against one
// plain pass over the same mapped bytes; and the ordering of the extension
// table, also for a table in which every file has an extension of its own.
//
// The data sets are made on first use and kept (see bench_data.h). Sizes whose
// time, extrapolated from the smaller sizes, would exceed KVB_BENCH_BUDGET
// seconds per iteration (default 60; 0 = no limit) are skipped with a message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/common/platform_programs.h"
#include "bench/bench_data.h"
#include "stats/kvb_stats.h"
#include "stats/ptrArray.h"
#include "store/kvb32.h"
#include "store/platform_folders.h"

namespace kvb::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- Open data set ------------------------------------------------------------------

// One data set opened (flags 0) for one run of a benchmark and closed after it.
// Opening is outside the timed loop.
class OpenedDataSet {
 public:
  OpenedDataSet(benchmark::State& state, const std::string& path, const std::string& error) {
    if (path.empty()) {
      state.SkipWithError(("cannot make the data set: " + error).c_str());
      return;
    }
    const std::uint8_t rc = KvbOpen(handle_, path.c_str(), 0);
    if (rc != KVB_OK) {
      state.SkipWithError(("KvbOpen failed on " + path + " with " + std::to_string(rc)).c_str());
      handle_ = nullptr;
    }
  }
  ~OpenedDataSet() { KvbClose(handle_); }
  OpenedDataSet(const OpenedDataSet&) = delete;
  OpenedDataSet& operator=(const OpenedDataSet&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  TKvbHandle* handle() const { return handle_; }
  std::int64_t bytes() const { return handle_->ViewSize; }

 private:
  TKvbHandle* handle_ = nullptr;
};

std::string Synth(std::int64_t files, std::string& error) {
  return SynthDataSet(static_cast<std::uint64_t>(files), &error);
}

// Discs, folders and files that a search with no flags delivers.
std::int64_t WalkAll(TKvbHandle* handle, TKvbFilter* filter = nullptr) {
  TKvbSearch* search = KvbFindFirst(handle, 0, 0, filter);
  if (search == nullptr) return 0;
  std::int64_t items = 0;
  do {
    ++items;
  } while (KvbFindNext(search) == KVB_OK);
  KvbFindClose(search);
  return items;
}

// ---- Skipping sizes that would not finish ---------------------------------------------

// Seconds per iteration measured so far, by benchmark family and size.
std::map<std::pair<std::string, std::int64_t>, double>& Measured() {
  static std::map<std::pair<std::string, std::int64_t>, double> measured;
  return measured;
}

double Budget() {
  const char* text = std::getenv("KVB_BENCH_BUDGET");
  return text != nullptr && *text != '\0' ? std::atof(text) : 60.0;
}

// False (and the run skipped) when `n` is predicted to take longer than the
// budget per iteration. The prediction fits n^k through the two largest sizes
// measured below n, or through one-off runs of `probe` at n/100 and n/10 when
// those were not measured (a filtered run) and n is above 100 thousand.
bool WithinBudget(benchmark::State& state, const std::string& family, std::int64_t n,
                  const std::function<double(std::int64_t)>& probe) {
  const double budget = Budget();
  if (budget <= 0) return true;
  std::vector<std::pair<std::int64_t, double>> below;
  for (const auto& [key, seconds] : Measured()) {
    if (key.first == family && key.second < n) below.emplace_back(key.second, seconds);
  }
  if (below.size() < 2) {
    if (n <= 100'000) return true;  // small enough to simply run
    below = {{n / 100, probe(n / 100)}, {n / 10, probe(n / 10)}};
  }
  const auto [a, ta] = below[below.size() - 2];
  const auto [b, tb] = below[below.size() - 1];
  const double k = std::log(std::max(tb, 1e-9) / std::max(ta, 1e-9)) /
                   std::log(static_cast<double>(b) / static_cast<double>(a));
  const double predicted = tb * std::pow(static_cast<double>(n) / static_cast<double>(b), k);
  state.counters["growth_k"] = k;
  if (predicted <= budget) return true;
  char message[200];
  std::snprintf(message, sizeof message,
                "skipped: predicted %.0f s per iteration (time grows as n^%.2f from n=%lld to "
                "n=%lld); set KVB_BENCH_BUDGET=0 to run it",
                predicted, k, static_cast<long long>(a), static_cast<long long>(b));
  state.SkipWithError(message);
  return false;
}

// Times the loop body of a run and keeps the per-iteration time for WithinBudget.
class LoopTimer {
 public:
  LoopTimer(std::string family, std::int64_t n) : family_(std::move(family)), n_(n) {}
  void Start() { start_ = Clock::now(); }
  void Stop(const benchmark::State& state) {
    if (state.iterations() > 0) {
      Measured()[{family_, n_}] =
          Seconds(Clock::now() - start_) / static_cast<double>(state.iterations());
    }
  }

 private:
  std::string family_;
  std::int64_t n_;
  Clock::time_point start_;
};

// ---- The statistics walk --------------------------------------------------------------

// Discs, folders and files delivered to KvbGetStats (-1 for a null result);
// `extensions` receives the size of the extension table.
std::int64_t StatsRecords(TKvbHandle* handle, std::int64_t* extensions = nullptr) {
  TKvbStats* stats = KvbGetStats(handle);
  if (stats == nullptr) return -1;
  const std::int64_t records = stats->Discs + stats->Folders + stats->Files;
  if (extensions != nullptr) *extensions = stats->ExtTable->Count;
  KvbFreeStats(stats);
  return records;
}

// One more walk outside the timed loop, as the statistics window makes it
// (KvbGetStats, SortExtCounts, KvbFreeStats): allocation calls and the peak
// of heap bytes above what was in use before it.
void CountHeapOfOneRun(benchmark::State& state, TKvbHandle* handle) {
  if (!platform::HeapCountIsExact()) return;
  platform::ResetHeapPeak();
  const platform::HeapCounts before = platform::HeapCountsNow();
  TKvbStats* stats = KvbGetStats(handle);
  if (stats != nullptr) SortExtCounts(stats->ExtTable);
  KvbFreeStats(stats);
  const platform::HeapCounts after = platform::HeapCountsNow();
  state.counters["heap_allocs"] = static_cast<double>(after.Calls - before.Calls);
  state.counters["heap_peak"] =
      benchmark::Counter(static_cast<double>(after.PeakInUse - before.InUse),
                         benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

void BM_GetStats(benchmark::State& state) {
  std::string error;
  OpenedDataSet data(state, Synth(state.range(0), error), error);
  if (!data) return;
  std::int64_t records = 0;
  std::int64_t extensions = 0;
  for (auto _ : state) {
    records = StatsRecords(data.handle(), &extensions);
    if (records < 0) {
      state.SkipWithError("KvbGetStats returned null");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * data.bytes());
  state.counters["records"] = static_cast<double>(records);
  state.counters["extensions"] = static_cast<double>(extensions);
  state.SetLabel("items = discs+folders+files delivered; bytes = data set file");
  CountHeapOfOneRun(state, data.handle());
}

// A 3 GiB data set whose records end after about 450 bytes: the walk's cost
// follows the bytes it reads, not the file's size.
void BM_GetStatsDamagedLarge(benchmark::State& state) {
  std::string error;
  OpenedDataSet data(state, DamagedDataSet(3072, &error), error);
  if (!data) return;
  std::int64_t records = 0;
  for (auto _ : state) {
    records = StatsRecords(data.handle(), nullptr);
    if (records < 0) {
      state.SkipWithError("KvbGetStats returned null");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["records"] = static_cast<double>(records);
  state.SetLabel("items = records delivered before the damage");
}

// ---- The public search path -----------------------------------------------------------

void BM_FindAll(benchmark::State& state) {
  std::string error;
  OpenedDataSet data(state, Synth(state.range(0), error), error);
  if (!data) return;
  std::int64_t items = 0;
  for (auto _ : state) items = WalkAll(data.handle());
  state.SetItemsProcessed(state.iterations() * items);
  state.SetBytesProcessed(state.iterations() * data.bytes());
  state.counters["records"] = static_cast<double>(items);
  state.SetLabel("KvbFindFirst/KvbFindNext, no flags; items = records delivered");
}

void BM_FindFiltered(benchmark::State& state) {
  std::string error;
  OpenedDataSet data(state, Synth(state.range(0), error), error);
  if (!data) return;
  // What the walk reads, taken once outside the timed loop.
  const std::int64_t examined = WalkAll(data.handle());
  TKvbFilter filter{"*.jpg", 1u << 20, 0, MF_NAME | MF_SIZE_ABOVE};
  std::int64_t delivered = 0;
  for (auto _ : state) delivered = WalkAll(data.handle(), &filter);
  state.SetItemsProcessed(state.iterations() * examined);
  state.SetBytesProcessed(state.iterations() * data.bytes());
  state.counters["records"] = static_cast<double>(examined);
  state.counters["delivered"] = static_cast<double>(delivered);
  state.SetLabel("*.jpg above 1 MiB; items = discs+folders+files examined");
}

// ---- The floor: touching every mapped byte once ---------------------------------------

void BM_MappedSum(benchmark::State& state) {
  std::string error;
  OpenedDataSet data(state, Synth(state.range(0), error), error);
  if (!data) return;
  const std::uint8_t* bytes = data.handle()->View;
  const std::size_t size = data.handle()->ViewSize;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      sum += word;
    }
    for (; i < size; ++i) sum += bytes[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * data.bytes());
  state.SetLabel("sum of 64-bit words over View/ViewSize");
}

// ---- Ordering the extension table -----------------------------------------------------

// n distinct keys; half the entries count 1 (the long tail of rare
// extensions), the rest counts from 1 to n, so there are many ties.
class ExtTable {
 public:
  explicit ExtTable(std::int64_t n) {
    std::mt19937_64 rng(42);
    entries_.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      auto entry = std::make_unique<TExtCount>();
      const std::string key = HostileKey(static_cast<std::uint64_t>(i));
      std::memcpy(entry->Ext, key.data(), key.size());
      entry->Count = rng() % 2 == 0 ? 1 : static_cast<std::int64_t>(1 + rng() % n);
      entries_.push_back(std::move(entry));
    }
    order_.reserve(entries_.size());
    for (const auto& entry : entries_) order_.push_back(entry.get());
    // Filled directly: PtrArrayAdd grows the storage one slot at a time.
    table_.Count = static_cast<std::int32_t>(n);
    table_.Items = new void*[order_.size()];
  }
  ~ExtTable() { delete[] table_.Items; }
  ExtTable(const ExtTable&) = delete;
  ExtTable& operator=(const ExtTable&) = delete;

  // Back to first-met order.
  TPtrArray* Reset() {
    std::memcpy(table_.Items, order_.data(), order_.size() * sizeof(void*));
    return &table_;
  }
  bool Ordered() const {
    for (std::int32_t i = 1; i < table_.Count; ++i) {
      if (CompareExtCount(table_.Items[i], table_.Items[i - 1]) > 0) return false;
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<TExtCount>> entries_;
  std::vector<void*> order_;
  TPtrArray table_{0, nullptr};
};

double SortOnce(std::int64_t n) {
  ExtTable table(n);
  TPtrArray* items = table.Reset();
  const auto start = Clock::now();
  SortExtCounts(items);
  return Seconds(Clock::now() - start);
}

void BM_SortExtCounts(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  if (!WithinBudget(state, "sort", n, SortOnce)) return;
  ExtTable table(n);
  LoopTimer timer("sort", n);
  timer.Start();
  for (auto _ : state) SortExtCounts(table.Reset());
  timer.Stop(state);
  if (!table.Ordered()) state.SkipWithError("the table is not ordered by count");
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = entries; includes copying the table back (n pointers)");
}

// ---- The statistics walk on a hostile table: every extension distinct -----------------

double HostileOnce(std::int64_t files) {
  std::string error;
  const std::string path = HostileDataSet(static_cast<std::uint64_t>(files), &error);
  TKvbHandle* handle = nullptr;
  if (path.empty() || KvbOpen(handle, path.c_str(), 0) != KVB_OK) return 0;
  const auto start = Clock::now();
  StatsRecords(handle);
  const double seconds = Seconds(Clock::now() - start);
  KvbClose(handle);
  return seconds;
}

void BM_GetStatsDistinctExts(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  if (!WithinBudget(state, "hostile", n, HostileOnce)) return;
  std::string error;
  OpenedDataSet data(state, HostileDataSet(static_cast<std::uint64_t>(n), &error), error);
  if (!data) return;
  std::int64_t records = 0;
  std::int64_t extensions = 0;
  LoopTimer timer("hostile", n);
  timer.Start();
  for (auto _ : state) {
    records = StatsRecords(data.handle(), &extensions);
    if (records < 0) {
      state.SkipWithError("KvbGetStats returned null");
      break;
    }
  }
  timer.Stop(state);
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * data.bytes());
  state.counters["records"] = static_cast<double>(records);
  state.counters["extensions"] = static_cast<double>(extensions);
  state.SetLabel("n files, n distinct extensions; items = discs+folders+files delivered");
  CountHeapOfOneRun(state, data.handle());
}

void DataSetSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

void TableSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MappedSum)->Apply(DataSetSizes);
BENCHMARK(BM_GetStats)->Apply(DataSetSizes);
BENCHMARK(BM_GetStatsDamagedLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAll)->Apply(DataSetSizes);
BENCHMARK(BM_FindFiltered)->Apply(DataSetSizes);
BENCHMARK(BM_SortExtCounts)->Apply(TableSizes);
BENCHMARK(BM_GetStatsDistinctExts)->Apply(TableSizes);

}  // namespace
}  // namespace kvb::bench

BENCHMARK_MAIN();
