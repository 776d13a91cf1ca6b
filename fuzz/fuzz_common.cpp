#include "fuzz/fuzz_common.h"

#include <unistd.h>

#include <cstdlib>

namespace kvb::fuzz {

namespace {

// Removes the scratch file when the process ends normally; after a crash the
// file is left behind, named after the process.
class ScratchFile {
 public:
  explicit ScratchFile(int slot) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kvbfuzz-" +
            std::to_string(::getpid()) + (slot == 0 ? "" : "-" + std::to_string(slot)) + ".kvb";
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& WriteScratchFile(const std::uint8_t* data, std::size_t size, int slot) {
  static ScratchFile first(0), second(1);
  ScratchFile& file = slot == 0 ? first : second;
  std::FILE* out = std::fopen(file.Path().c_str(), "wb");
  KVB_FUZZ_CHECK(out != nullptr);
  if (size != 0) KVB_FUZZ_CHECK(std::fwrite(data, 1, size, out) == size);
  KVB_FUZZ_CHECK(std::fclose(out) == 0);
  return file.Path();
}

}  // namespace kvb::fuzz
