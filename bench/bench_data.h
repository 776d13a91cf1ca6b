// Data sets for the benchmarks and the comparison scripts: made once from a
// seed and kept in a cache folder, so that every run measures the same bytes.
// A file that exists already is reused as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvb::bench {

// The cache folder: $KVB_BENCH_DATA when set, else the build tree's bench-data.
std::string DataDir();

// The synthetic catalogue of `files` file records, seed 1, with one disc per
// 10000 files: the same bytes as `kvbgen synth --files N --seed 1`.
std::vector<std::uint8_t> SynthBytes(std::uint64_t files);

// A catalogue in which every file has an extension of its own: `files` files
// named f.XXXX, 1000 to a folder. A key holds 5 characters with the dot, so the
// four base-36 digits after it give at most kMaxHostileFiles distinct keys.
std::vector<std::uint8_t> HostileBytes(std::uint64_t files);

inline constexpr std::uint64_t kMaxHostileFiles = 36 * 36 * 36 * 36;

// The extension of file `index` in HostileBytes, without its dot: four base-36
// digits, lower case.
std::string HostileKey(std::uint64_t index);

// Catalogue `number` (1 to 10) of a set of backups that share content: 100
// discs of 10000 synthetic files each; 60 of them drawn from a pool of 150
// discs that every catalogue of the set draws from (so most files have copies
// in other catalogues, some within the same one), 40 of its own. Disc names
// are "P" or "U" with the disc's seed.
inline constexpr std::uint64_t kSharedDiscs = 100;
std::vector<std::uint8_t> SharedBytes(std::uint64_t number);
// The same catalogue a while later: two discs gone, two new ones, one disc
// rewritten under its old name, and every hundredth file of the rest a byte larger.
std::vector<std::uint8_t> ChangedBytes(std::uint64_t number);

// `path`, made from `make` when it does not exist yet. The bytes go to a
// temporary file first and are renamed into place, so a run that is stopped
// half-way (or a second run racing this one) never leaves a short data set
// behind. False with `error` set when it cannot be made.
bool EnsureDataSet(const std::string& path, std::vector<std::uint8_t> (*make)(std::uint64_t),
                   std::uint64_t files, std::string* error);

// DataDir()/synth-N.kvb and DataDir()/hostile-N.kvb, made when missing; empty
// (with `error` set) when that fails.
std::string SynthDataSet(std::uint64_t files, std::string* error);
std::string HostileDataSet(std::uint64_t files, std::string* error);
// DataDir()/shared-N.kvb and DataDir()/changed-N.kvb.
std::string SharedDataSet(std::uint64_t number, std::string* error);
std::string ChangedDataSet(std::uint64_t number, std::string* error);

// DataDir()/damaged-MiB.kvb: a small catalogue whose records end after about
// 450 bytes, the rest of its `mebibytes` zero bytes (a sparse file), where the
// walk meets a damaged record. Made when missing; empty with `error` on failure.
std::string DamagedDataSet(std::uint64_t mebibytes, std::string* error);

}  // namespace kvb::bench
