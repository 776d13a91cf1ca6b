// Catalogue changes on any bytes, damaged ones too: a change that is done
// leaves a catalogue that reads back whole, holding the discs it should with
// every untouched disc byte for byte; a change that is refused leaves the
// catalogue as it was and nothing beside it.
//
// The option prefix: the verb (remove, rename, extract, merge with itself),
// whether to salvage, and the disc (by number) it names.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "maintain/change.h"
#include "maintain/source.h"

namespace kvb::fuzz {
namespace {

namespace fs = std::filesystem;

// A folder of this process's own, removed at exit.
class Folder {
 public:
  Folder() {
    const char* dir = std::getenv("TMPDIR");
    path_ = fs::path(dir != nullptr && *dir != '\0' ? dir : "/tmp") /
            ("kvbfuzz-change-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  return bytes;
}

std::vector<std::uint8_t> Run(const maintain::Source& source, std::size_t disc) {
  const maintain::ByteRun run = source.Discs()[disc];
  return {source.Map().View() + run.Begin, source.Map().View() + run.End};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  const SplitInput input = Split(data, size);
  FuzzedDataProvider options(input.Options, input.OptionSize);
  const int verb = options.ConsumeIntegral<std::uint8_t>() % 4;
  maintain::ChangeOptions change;
  change.Salvage = options.ConsumeBool();
  change.Wait = false;
  const std::size_t chosen = options.ConsumeIntegral<std::uint8_t>() % 8;

  fs::remove_all(folder.Path());
  fs::create_directories(folder.Path());
  const std::string cat = (folder.Path() / "cat.kvb").string();
  const std::string out = (folder.Path() / "out.kvb").string();
  {
    std::FILE* file = std::fopen(cat.c_str(), "wb");
    KVB_FUZZ_CHECK(file != nullptr);
    if (input.DataSetSize > 0) {
      KVB_FUZZ_CHECK(std::fwrite(input.DataSet, 1, input.DataSetSize, file) == input.DataSetSize);
    }
    KVB_FUZZ_CHECK(std::fclose(file) == 0);
  }
  const std::vector<std::uint8_t> before(input.DataSet, input.DataSet + input.DataSetSize);

  // What the catalogue held, and which of its discs a change may copy.
  maintain::Source old;
  std::string error;
  const bool opens = old.Open(cat, error);
  std::size_t kept = 0;
  if (opens) {
    kept = old.Discs().size();
    if (!old.Whole() && kept > 0 && old.DiscEndMark(kept - 1) == 0) --kept;
  }
  const std::string reference = "#" + std::to_string(chosen + 1);

  maintain::ChangeReport report;
  std::string result;
  std::string target = cat;
  switch (verb) {
    case 0:
      result = maintain::RemoveDiscs(cat, {reference}, change, report).Text();
      break;
    case 1:
      result = maintain::RenameDisc(cat, reference, "Renamed", change, report).Text();
      break;
    case 2:
      result = maintain::ExtractDiscs(out, cat, {reference}, change, report).Text();
      target = out;
      break;
    default:
      result = maintain::MergeCatalogues(out, {cat, cat}, change, report).Text();
      target = out;
      break;
  }

  const bool changes = verb < 2;
  if (!result.empty()) {
    KVB_FUZZ_CHECK(ReadFile(cat) == before);
    KVB_FUZZ_CHECK(!fs::exists(out));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) ++entries;
    KVB_FUZZ_CHECK(entries == 1);
    return 0;
  }
  // Done: only a catalogue that opened, and was whole or salvaged, can be changed.
  KVB_FUZZ_CHECK(opens);
  KVB_FUZZ_CHECK(old.Whole() || change.Salvage);
  if (!changes) KVB_FUZZ_CHECK(ReadFile(cat) == before);
  maintain::Source now;
  KVB_FUZZ_CHECK(now.Open(target, error));
  KVB_FUZZ_CHECK(now.Whole());
  std::vector<std::size_t> expected;  // the old discs the new catalogue holds, in order
  if (verb == 0) {
    for (std::size_t d = 0; d < kept; ++d) {
      if (d != chosen) expected.push_back(d);
    }
  } else if (verb == 1 || verb == 3) {
    for (std::size_t d = 0; d < kept; ++d) expected.push_back(d);
    if (verb == 3) {
      for (std::size_t d = 0; d < kept; ++d) expected.push_back(d);
    }
  } else {
    expected.push_back(chosen);
  }
  KVB_FUZZ_CHECK(now.Discs().size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t d = expected[i];
    if (verb == 1 && d == chosen) {
      KVB_FUZZ_CHECK(now.DiscName(i) == "Renamed");
      continue;
    }
    // The disc a salvaged catalogue's damage lies in is kept up to its end
    // mark; every other is its old run, followed, in a merge, by the records
    // the next catalogue holds before its first disc.
    const std::vector<std::uint8_t> was = Run(old, d), is = Run(now, i);
    const bool trimmed = !old.Whole() && d + 1 == old.Discs().size();
    const std::size_t whole = trimmed ? old.DiscEndMark(d) - old.Discs()[d].Begin : was.size();
    if (trimmed || verb == 3) {
      KVB_FUZZ_CHECK(is.size() >= whole &&
                     std::equal(was.begin(), was.begin() + whole, is.begin()));
    } else {
      KVB_FUZZ_CHECK(is == was);
    }
  }
  return 0;
}

}  // namespace kvb::fuzz
