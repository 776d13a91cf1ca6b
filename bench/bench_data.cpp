/*
 * Builds catalogue images in memory and stores each as a file in a cache folder, under a name made
 * from its kind and its number. The generators are deterministic, so a number gives the same bytes
 * for as long as the code that makes them stays the same. EnsureDataSet takes a generator as a
 * function pointer, writes its bytes to a temporary file and hard-links that to the final name. A
 * file already there is returned unread, so a changed generator takes effect only after the cached
 * file is deleted.
 */
#include "bench/bench_data.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "store/kvbdef.h"
#include "testing/synth.h"
#include "writer/kvbwriter.h"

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

// A variable that is set but empty counts as unset, so the paths built from the result do not
// start at the root.
std::string DataDir() {
  const char* dir = std::getenv("KVB_BENCH_DATA");
  return dir != nullptr && *dir != '\0' ? dir : KVB_BENCH_DATA_DIR;
}

std::vector<std::uint8_t> SynthBytes(std::uint64_t files) {
  synth::SynthOptions options;
  options.Files = files;
  // Rounds up: 10000 files give 1 disc, 10001 give 2. The max keeps one disc when files is 0.
  options.Discs = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, (files + kFilesPerDisc - 1) / kFilesPerDisc));
  options.Seed = 1;
  return synth::SynthCatalogue(options);
}

std::string HostileKey(std::uint64_t index) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string key(4, '0');
  // Fills from the right, lowest digit first: 37 gives "0011" and 35 gives "000z". From 36^4 on,
  // the higher digits are dropped and keys repeat.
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
    // onDisc is tested only between folders. Discs still end at exactly 100000 files because that
    // is a multiple of kHostilePerFolder; keep it so when changing either constant.
    for (std::uint64_t onDisc = 0; onDisc < kHostilePerDisc && made < files;) {
      // Numbered from the running total, so folder names go on across discs: file 100000 opens the
      // second disc in dir100.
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

namespace {

constexpr std::uint64_t kSharedPool = 150;
constexpr std::uint64_t kSharedPerCatalogue = 60;

// The seed of disc `disc` of shared catalogue `number`.
std::uint64_t SharedSeed(std::uint64_t number, std::uint64_t disc) {
  // 13 shares no factor with 150, so the 60 pool discs of one catalogue get different seeds.
  // Catalogue 1 has seed 1037 for disc 0 and 1017 for disc 10.
  if (disc < kSharedPerCatalogue) return 1000 + (number * 37 + disc * 13) % kSharedPool;
  // Far above the pool's 1000 to 1149: disc 60 of catalogue 1 gets 1001060. With fewer than 1000
  // discs, no two catalogues share such a seed.
  return 1'000'000 + number * 1000 + disc;
}

// Appends one synthetic disc of kFilesPerDisc files made from `seed`, named
// after `nameSeed`, to `image` (a whole data set image).
void AppendDisc(std::vector<std::uint8_t>& image, std::uint64_t seed, char kind,
                std::uint64_t nameSeed) {
  synth::SynthOptions options;
  options.Files = kFilesPerDisc;
  options.Seed = seed;
  std::vector<std::uint8_t> disc = synth::SynthCatalogue(options);
  // DiscData starts right after the disc's tag; the synthetic label is 8 characters.
  std::string label(1, kind);
  // The remainder has at most 7 digits, so the padding length below cannot go negative. Kind P
  // with seed 1037 becomes "P0001037", exactly the 8 characters overwritten.
  const std::string digits = std::to_string(nameSeed % 10'000'000);
  label += std::string(7 - digits.size(), '0') + digits;
  std::copy(label.begin(), label.end(), disc.begin() + kHeaderSize + 1);
  if (image.empty()) {
    image = std::move(disc);
  } else {
    // The first disc brought the header of the image; later ones leave theirs out, so that their
    // records follow on directly.
    image.insert(image.end(), disc.begin() + kHeaderSize, disc.end());
  }
}

// Little-endian, low byte first; the caller makes sure that at + 1 is within the image.
std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}

}  // namespace

std::vector<std::uint8_t> SharedBytes(std::uint64_t number) {
  std::vector<std::uint8_t> image;
  for (std::uint64_t disc = 0; disc < kSharedDiscs; ++disc) {
    const std::uint64_t seed = SharedSeed(number, disc);
    AppendDisc(image, seed, disc < kSharedPerCatalogue ? 'P' : 'U', seed);
  }
  return image;
}

std::vector<std::uint8_t> ChangedBytes(std::uint64_t number) {
  std::vector<std::uint8_t> image;
  for (std::uint64_t disc = 0; disc < kSharedDiscs; ++disc) {
    // Only the disc is left out. The others keep their numbers, and so their seeds and names.
    if (disc == 10 || disc == 11) continue;  // gone
    const char kind = disc < kSharedPerCatalogue ? 'P' : 'U';
    const std::uint64_t seed = SharedSeed(number, disc);
    // Disc 20 is rewritten: other contents under the old name.
    AppendDisc(image, disc == 20 ? 3'000'000 + disc : seed, kind, seed);
  }
  for (std::uint64_t seed = 2'000'000; seed < 2'000'002; ++seed) AppendDisc(image, seed, 'U', seed);
  // Every hundredth file one byte larger: walk the records.
  std::uint64_t files = 0;
  // Each case must advance by the exact length of its record, or the next byte read as a tag would
  // be the middle of a name.
  for (std::size_t at = kHeaderSize; at < image.size();) {
    switch (image[at]) {
      case RT_DISC:
        at += 1 + kDiscBodySize;
        break;
      case RT_FOLDER:
        at += 3 + U16(image, at + 1);
        break;
      case RT_FILE: {
        // Offset just past the tag, the 2-byte length and the name, where the size field starts.
        // Eight bytes on from there comes a second text with its own 2-byte length.
        const std::size_t size = at + 3 + U16(image, at + 1);
        // The count runs on across folders and discs.
        if (++files % 100 == 0) ++image[size];  // the low byte: any change will do
        at = size + 8;
        at += 2 + U16(image, at);
        break;
      }
      default:
        at += 1;
        break;
    }
  }
  return image;
}

// The files argument is handed to make untouched; for the shared and changed sets it is the
// catalogue number, not a count of files.
bool EnsureDataSet(const std::string& path, std::vector<std::uint8_t> (*make)(std::uint64_t),
                   std::uint64_t files, std::string* error) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  // The process id keeps two runs that make the same data set from writing to one temporary file.
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  fs::remove(temporary, ec);
  if (!writer::SaveNewFile(temporary, make(files), error)) return false;
  // A hard link never replaces a file that a racing run put there first.
  fs::create_hard_link(temporary, target, ec);
  // A failed link still counts as success when the target exists, since another run has then
  // finished the same data set. This exists call leaves ec alone, so the message below still tells
  // why the link failed.
  const bool linked = !ec || fs::exists(target);
  if (!linked && error != nullptr) *error = path + ": " + ec.message();
  // Drops only the temporary name; the data stays reachable through the link.
  fs::remove(temporary, ec);
  return linked;
}

std::string SynthDataSet(std::uint64_t files, std::string* error) {
  const std::string path = DataDir() + "/synth-" + std::to_string(files) + ".kvb";
  return EnsureDataSet(path, SynthBytes, files, error) ? path : std::string();
}

// Does not go through EnsureDataSet, because the file has to be stretched between saving and
// linking. The shift turns MiB into bytes: 3072 gives 3 GiB.
std::string DamagedDataSet(std::uint64_t mebibytes, std::string* error) {
  const std::string path = DataDir() + "/damaged-" + std::to_string(mebibytes) + ".kvb";
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  if (!writer::SaveNewFile(temporary, SynthBytes(8), error)) return std::string();
  // Zero bytes after the records: tag 0 is no record, so the walk ends there.
  fs::resize_file(temporary, mebibytes << 20, ec);
  // Linked only after the resize worked, so the final name never shows a file of the wrong length.
  // Otherwise ec keeps the resize error for the message.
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

std::string SharedDataSet(std::uint64_t number, std::string* error) {
  const std::string path = DataDir() + "/shared-" + std::to_string(number) + ".kvb";
  return EnsureDataSet(path, SharedBytes, number, error) ? path : std::string();
}

std::string ChangedDataSet(std::uint64_t number, std::string* error) {
  const std::string path = DataDir() + "/changed-" + std::to_string(number) + ".kvb";
  return EnsureDataSet(path, ChangedBytes, number, error) ? path : std::string();
}

}  // namespace kvb::bench
