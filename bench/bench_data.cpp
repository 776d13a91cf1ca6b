#include "bench/bench_data.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/kvbwriter.h"
#include "tools/synth.h"

#ifndef KVB_BENCH_DATA_DIR
#define KVB_BENCH_DATA_DIR "bench-data"
#endif

namespace kvb::bench {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFilesPerDisc = 10000;     // as kvbgen spreads them
constexpr std::uint64_t kHostilePerFolder = 1000;  // keeps folders of a plausible size
constexpr std::uint64_t kHostilePerDisc = 100000;

}  // namespace

std::string DataDir() {
  const char* dir = std::getenv("KVB_BENCH_DATA");
  return dir != nullptr && *dir != '\0' ? dir : KVB_BENCH_DATA_DIR;
}

std::vector<std::uint8_t> SynthBytes(std::uint64_t files) {
  synth::SynthOptions options;
  options.Files = files;
  options.Discs = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, (files + kFilesPerDisc - 1) / kFilesPerDisc));
  options.Seed = 1;
  return synth::SynthCatalogue(options);
}

std::string HostileKey(std::uint64_t index) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string key(4, '0');
  for (int i = 3; i >= 0; --i) {
    key[static_cast<std::size_t>(i)] = kDigits[index % 36];
    index /= 36;
  }
  return key;
}

std::vector<std::uint8_t> HostileBytes(std::uint64_t files) {
  writer::DataSetBuilder builder;
  std::uint64_t made = 0;
  while (made < files) {
    builder.Disc();
    for (std::uint64_t onDisc = 0; onDisc < kHostilePerDisc && made < files;) {
      builder.Folder("dir" + std::to_string(made / kHostilePerFolder));
      for (std::uint64_t inFolder = 0; inFolder < kHostilePerFolder && made < files;
           ++inFolder, ++onDisc, ++made) {
        // Sizes vary a little so that largest and smallest mean something.
        builder.File("f." + HostileKey(made), static_cast<std::uint32_t>(1000 + made % 977));
      }
      builder.EndFolder();
    }
    builder.EndDisc();
  }
  return builder.Take();
}

bool EnsureDataSet(const std::string& path, std::vector<std::uint8_t> (*make)(std::uint64_t),
                   std::uint64_t files, std::string* error) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  fs::remove(temporary, ec);
  if (!writer::SaveNewFile(temporary, make(files), error)) return false;
  // A hard link never replaces a file that a racing run put there first.
  fs::create_hard_link(temporary, target, ec);
  const bool linked = !ec || fs::exists(target);
  if (!linked && error != nullptr) *error = path + ": " + ec.message();
  fs::remove(temporary, ec);
  return linked;
}

std::string SynthDataSet(std::uint64_t files, std::string* error) {
  const std::string path = DataDir() + "/synth-" + std::to_string(files) + ".kvb";
  return EnsureDataSet(path, SynthBytes, files, error) ? path : std::string();
}

std::string DamagedDataSet(std::uint64_t mebibytes, std::string* error) {
  const std::string path = DataDir() + "/damaged-" + std::to_string(mebibytes) + ".kvb";
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  if (!writer::SaveNewFile(temporary, SynthBytes(8), error)) return std::string();
  // Zero bytes after the records: tag 0 is no record, so the walk ends there.
  fs::resize_file(temporary, mebibytes << 20, ec);
  if (!ec) fs::create_hard_link(temporary, path, ec);
  const bool made = !ec || fs::exists(path);
  if (!made && error != nullptr) *error = path + ": " + ec.message();
  fs::remove(temporary, ec);
  return made ? path : std::string();
}

std::string HostileDataSet(std::uint64_t files, std::string* error) {
  const std::string path = DataDir() + "/hostile-" + std::to_string(files) + ".kvb";
  return EnsureDataSet(path, HostileBytes, files, error) ? path : std::string();
}

}  // namespace kvb::bench
