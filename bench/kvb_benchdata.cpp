// Makes (or finds) a benchmark data set for the scripts and prints its path:
//
//   kvb_benchdata synth|hostile FILES [OUT.kvb]
//   kvb_benchdata damaged MIB
//   kvb_benchdata shared|changed NUMBER [OUT.kvb]    (NUMBER 1 to 10: one of the shared set)
//
// Without OUT the file goes to the cache folder the benchmarks use. An
// existing file is reused, never rewritten.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_data.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: kvb_benchdata synth|hostile|shared|changed N [OUT.kvb]\n"
                 "       kvb_benchdata damaged MIB\n");
    return 2;
  }
  const std::string kind = argv[1];
  char* end = nullptr;
  const unsigned long long files = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || files == 0) {
    std::fprintf(stderr, "kvb_benchdata: FILES must be a positive number\n");
    return 2;
  }
  if (kind == "damaged" && argc == 3) {
    std::string error;
    const std::string path = kvb::bench::DamagedDataSet(files, &error);
    if (path.empty()) {
      std::fprintf(stderr, "kvb_benchdata: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
  }
  auto make = kind == "synth"     ? kvb::bench::SynthBytes
              : kind == "hostile" ? kvb::bench::HostileBytes
              : kind == "shared"  ? kvb::bench::SharedBytes
              : kind == "changed" ? kvb::bench::ChangedBytes
                                  : nullptr;
  if (make == nullptr) {
    std::fprintf(stderr, "kvb_benchdata: unknown kind '%s'\n", kind.c_str());
    return 2;
  }
  if ((kind == "shared" || kind == "changed") && files > 10) {
    std::fprintf(stderr, "kvb_benchdata: the shared set has catalogues 1 to 10\n");
    return 2;
  }
  if (kind == "hostile" && files > kvb::bench::kMaxHostileFiles) {
    std::fprintf(stderr, "kvb_benchdata: hostile takes at most %llu files\n",
                 static_cast<unsigned long long>(kvb::bench::kMaxHostileFiles));
    return 2;
  }
  const std::string path =
      argc == 4 ? std::string(argv[3])
                : kvb::bench::DataDir() + "/" + kind + "-" + std::to_string(files) + ".kvb";
  std::string error;
  if (!kvb::bench::EnsureDataSet(path, make, files, &error)) {
    std::fprintf(stderr, "kvb_benchdata: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
