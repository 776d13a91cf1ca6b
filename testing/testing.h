// Helpers shared by the tests: a temporary folder that cleans up after itself,
// the same folder holding data sets made by our writer, and whole-file reads.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "writer/kvbwriter.h"

namespace kvb::testutil {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const char* base = std::getenv("KVB_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    path_ = root / ("kvb-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // Give back write permission first so read-only fixtures can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Writes raw bytes to a file (replacing it).
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::filesystem::path path_;
};

// A temporary folder of data sets, as the programs list and open them.
class DataSetFolder : public TempDir {
 public:
  // Writes the data set as a new file `name`; the test fails when it cannot.
  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) const {
    const std::string path = File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, builder.Bytes())) << path;
    return path;
  }
  std::string Dir() const { return Path().string(); }
};

// Makes a fixed number of threads meet, round after round, as std::barrier
// would. std::barrier is not used in code the Windows builds compile: as the
// mingw toolchain's library gives it, it deadlocks now and then under Wine.
// A thread that waits longer than `patience` gives up and gets false, so a
// test whose partner died fails with a message instead of hanging.
class Meeting {
 public:
  explicit Meeting(int threads, std::chrono::seconds patience = std::chrono::seconds(60))
      : threads_(threads), patience_(patience) {}
  Meeting(const Meeting&) = delete;
  Meeting& operator=(const Meeting&) = delete;

  bool ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const long long round = round_;
    if (++arrived_ == threads_) {
      arrived_ = 0;
      ++round_;
      all_here_.notify_all();
      return true;
    }
    return all_here_.wait_for(lock, patience_, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  const int threads_;
  const std::chrono::seconds patience_;
  int arrived_ = 0;
  long long round_ = 0;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
         (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

}  // namespace kvb::testutil
