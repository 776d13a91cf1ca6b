#include "cataloguer/fingerprint.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
// The header alone: no library to link for the Windows builds.
#define XXH_INLINE_ALL
#include <xxhash.h>
#else
#include <openssl/evp.h>
#include <xxhash.h>
#endif

#include "store/platform_folders.h"

namespace kvb::cataloguer {

namespace {

using catalogue::Fingerprint;
using catalogue::HashKind;

class Xxh128 : public Hasher {
 public:
  Xxh128() : state_(XXH3_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    XXH3_128bits_reset(state_);
  }
  ~Xxh128() override { XXH3_freeState(state_); }
  void Update(const void* data, std::size_t size) override {
    XXH3_128bits_update(state_, data, size);
  }
  Fingerprint Finish() override {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_));
    Fingerprint print;
    print.Kind = HashKind::Xxh128;
    std::memcpy(print.Digest.data(), canonical.digest, sizeof canonical.digest);
    return print;
  }

 private:
  XXH3_state_t* state_;
};

#ifdef _WIN32
class Sha256 : public Hasher {
 public:
  void Update(const void* data, std::size_t size) override { system_.Update(data, size); }
  Fingerprint Finish() override {
    Fingerprint print;
    print.Kind = HashKind::Sha256;
    system_.Finish(print.Digest.data());
    return print;
  }

 private:
  platform::SystemSha256 system_;
};
#else
class Sha256 : public Hasher {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(context_);
      throw std::bad_alloc();
    }
  }
  ~Sha256() override { EVP_MD_CTX_free(context_); }
  void Update(const void* data, std::size_t size) override {
    EVP_DigestUpdate(context_, data, size);
  }
  Fingerprint Finish() override {
    Fingerprint print;
    print.Kind = HashKind::Sha256;
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, print.Digest.data(), &length);
    return print;
  }

 private:
  EVP_MD_CTX* context_;
};
#endif

// Two blocks: the reader fills one while the hasher takes the other. A
// file of one block is read and hashed on the calling thread alone.
class BlockPair {
 public:
  BlockPair() : blocks_{std::vector<char>(kHashBlock), std::vector<char>(kHashBlock)} {}
  std::vector<char> blocks_[2];
  std::int64_t filled_[2] = {0, 0};
  bool full_[2] = {false, false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace

std::unique_ptr<Hasher> MakeHasher(HashKind kind) {
  switch (kind) {
    case HashKind::Xxh128:
      return std::make_unique<Xxh128>();
    case HashKind::Sha256:
      return std::make_unique<Sha256>();
    default:
      return nullptr;
  }
}

FileHash HashFile(const std::string& path, HashKind kind, const std::atomic<bool>* cancel,
                  const std::function<void(std::uint64_t bytes)>& read) {
  FileHash result;
  std::unique_ptr<Hasher> hasher = MakeHasher(kind);
  platform::FileReader file;
  if (hasher == nullptr || !file.Open(path, result.Error)) return result;
  const auto cancelled = [&] {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
  };
  // Kept per thread, so a walk of many files allocates its blocks once. The
  // reader thread below must reach this thread's pair, not one of its own.
  thread_local BlockPair kept;
  BlockPair& pair = kept;
  // The first block on this thread: most files end within it.
  std::int64_t n = file.Read(pair.blocks_[0].data(), kHashBlock, result.Error);
  if (n < 0) return result;
  result.Bytes = static_cast<std::uint64_t>(n);
  if (read) read(result.Bytes);
  if (static_cast<std::size_t>(n) < kHashBlock) {
    hasher->Update(pair.blocks_[0].data(), static_cast<std::size_t>(n));
    result.Print = hasher->Finish();
    return result;
  }
  // A larger file: a reader thread fills the blocks in turn, this one hashes them.
  pair.filled_[0] = n;
  pair.full_[0] = true;
  pair.full_[1] = false;
  std::atomic<bool> stop{false};
  std::string readError;
  std::thread reader([&] {
    for (int next = 1;; next ^= 1) {
      {
        std::unique_lock<std::mutex> lock(pair.mutex_);
        pair.changed_.wait(lock, [&] { return !pair.full_[next] || stop.load(); });
        if (stop.load()) return;
      }
      const std::int64_t got = file.Read(pair.blocks_[next].data(), kHashBlock, readError);
      {
        const std::lock_guard<std::mutex> lock(pair.mutex_);
        pair.filled_[next] = got;
        pair.full_[next] = true;
      }
      pair.changed_.notify_all();
      if (got < static_cast<std::int64_t>(kHashBlock)) return;  // the end, or an error
    }
  });
  bool counted = true;  // the first block was counted as it was read
  for (int at = 0;; at ^= 1) {
    std::int64_t got = 0;
    {
      std::unique_lock<std::mutex> lock(pair.mutex_);
      pair.changed_.wait(lock, [&] { return pair.full_[at]; });
      got = pair.filled_[at];
    }
    if (got < 0 || cancelled()) {
      result.Cancelled = got >= 0;
      break;
    }
    hasher->Update(pair.blocks_[at].data(), static_cast<std::size_t>(got));
    if (!counted) {
      result.Bytes += static_cast<std::uint64_t>(got);
      if (read) read(result.Bytes);
    }
    counted = false;
    {
      const std::lock_guard<std::mutex> lock(pair.mutex_);
      pair.full_[at] = false;
    }
    pair.changed_.notify_all();
    if (got < static_cast<std::int64_t>(kHashBlock)) {
      result.Print = hasher->Finish();
      break;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(pair.mutex_);
    stop = true;
  }
  pair.changed_.notify_all();
  reader.join();
  if (!readError.empty()) {
    result.Error = readError;
    result.Print = {};
  }
  if (result.Cancelled) result.Print = {};
  return result;
}

}  // namespace kvb::cataloguer
