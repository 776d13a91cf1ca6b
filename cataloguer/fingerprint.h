// Content fingerprints of files: xxh128 (XXH3, 128 bits) and sha256, behind
// one small interface, and the reading of a whole file for one: front to
// back in large reads, the next block read while the last is hashed, so
// memory stays the same whatever the file's size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/extra_tail.h"

namespace kvb::cataloguer {

// One fingerprint being computed.
class Hasher {
 public:
  virtual ~Hasher() = default;
  virtual void Update(const void* data, std::size_t size) = 0;
  // The fingerprint of everything given; the hasher is done then.
  virtual catalogue::Fingerprint Finish() = 0;
};

// A hasher of `kind`; null for HashKind::None.
std::unique_ptr<Hasher> MakeHasher(catalogue::HashKind kind);

// How reading a file for its fingerprint went.
struct FileHash {
  catalogue::Fingerprint Print;
  std::uint64_t Bytes = 0;  // bytes read
  std::string Error;        // the system's reason when it could not be read whole
  bool Cancelled = false;
  bool Ok() const { return Error.empty() && !Cancelled; }
};

// Reads the file at `path` (UTF-8) once and fingerprints it with `kind`.
// `cancel` (may be null) is looked at between reads; `read(bytes)` (may be
// empty) hears of each block read, on the calling thread.
FileHash HashFile(const std::string& path, catalogue::HashKind kind,
                  const std::atomic<bool>* cancel = nullptr,
                  const std::function<void(std::uint64_t bytes)>& read = {});

// Bytes of each read.
inline constexpr std::size_t kHashBlock = 1u << 20;

}  // namespace kvb::cataloguer
