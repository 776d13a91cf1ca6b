/*
 * Gets a data set into memory, as the store's mapping of a file, a private copy of that file, or
 * bytes handed in, and reads names and disc data out of it by record offset. All three ways end in
 * one handle, so the readers do not care which was used. A reader checks its range against the
 * view size, which is 0 while nothing is open, then reads under a view guard. A tripped guard
 * discards the result and sets the fault flag, which Changed() looks at first.
 */
#include "catalogue/mapping.h"

#include <cstring>

#include "store/kvb_io.h"

namespace kvb::catalogue {

// Returns a part of the same bytes, not a copy: "AB\0C" gives "AB". An empty text skips the
// search, since its data pointer may be null.
std::string_view CutAtZero(std::string_view text) {
  const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  return zero == nullptr
             ? text
             : text.substr(0,
                           static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
}

Mapping::~Mapping() { Close(); }

// A copy's handle lives in own_ and has no file behind it, so handle_ is cleared first and
// KvbClose is not reached for it.
void Mapping::Close() {
  if (own_ != nullptr) {
    handle_ = nullptr;
    own_.reset();
    copy_ = {};
  }
  if (handle_ != nullptr) KvbClose(handle_);
  handle_ = nullptr;
}

std::uint8_t Mapping::OpenCopy(const std::string& path) {
  if (Open(path) != KVB_OK) return open_;
  auto own = std::make_unique<TKvbHandle>();
  *own = *handle_;
  {
    // The guard's scope ends before KvbClose takes away the view it watches.
    const KvbViewGuard guard(handle_);
    copy_.assign(handle_->View, handle_->View + handle_->ViewSize);
    // Cut while it was copied: what was read stands, as for a mapping.
    if (guard.Tripped()) fault_.store(true, std::memory_order_relaxed);
  }
  KvbClose(handle_);
  // The struct was copied from the mapped handle, so its file, mapping and view fields still name
  // what was just closed and must all be replaced.
  own->FileHandle = platform::kInvalidFile;
  own->MapHandle = nullptr;
  own->View = copy_.data();
  own->ViewSize = static_cast<std::uint32_t>(copy_.size());
  own->Position = 0;
  own_ = std::move(own);
  handle_ = own_.get();
  return open_;
}

std::uint8_t Mapping::OpenBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
  Close();
  path_ = name;
  reason_ = {};
  // The size test comes first so that the comparison never reads past a short buffer; the upper
  // limit is what the 32-bit ViewSize can hold. On refusal the previous data set is already
  // closed.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      bytes.size() > 0xFFFFFFFFu) {
    open_ = KVB_NOT_DATASET;
    return open_;
  }
  copy_ = std::move(bytes);
  auto own = std::make_unique<TKvbHandle>();
  *own = TKvbHandle{};
  own->FileHandle = platform::kInvalidFile;
  own->MapHandle = nullptr;
  // Taken after the move into copy_, whose buffer must then stay untouched while own_ points at
  // it.
  own->View = copy_.data();
  own->ViewSize = static_cast<std::uint32_t>(copy_.size());
  own->ReadOnly = true;
  own_ = std::move(own);
  handle_ = own_.get();
  open_ = KVB_OK;
  return open_;
}

std::uint8_t Mapping::Open(const std::string& path) {
  path_ = path;
  Close();
  open_ = KvbOpen(handle_, path.c_str(), OF_READ_ONLY);
  reason_ = open_ == KVB_OK ? TKvbReason{} : KvbLastReason();
  if (open_ != KVB_OK && handle_ != nullptr) KvbClose(handle_);
  return open_;
}

std::string Mapping::OpenProblem() const {
  if (open_ == KVB_OK) return {};
  return KvbResultMessage(open_, reason_) + " (" + KvbResultName(open_) + ")";
}

std::string_view Mapping::NameAt(std::uint32_t offset) const {
  const std::uint32_t size = Size();
  // Widened to 64 bits so that offset 0xFFFFFFFF plus 1 does not wrap to 0 and pass the range
  // check.
  const std::uint64_t start = std::uint64_t{offset} + 1;
  if (start + 2 > size) return {};
  const KvbViewGuard guard(handle_);
  const std::uint8_t* p = View() + start;
  // Low byte first: bytes 05 01 give 261.
  const std::uint32_t count = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
  std::string_view name;
  if (start + 2 + count <= size) {
    name = CutAtZero({reinterpret_cast<const char*>(p + 2), count});
  }
  // Asked after the last read, the zero search included, because a page lost midway would leave a
  // wrong name.
  if (guard.Tripped()) {
    fault_.store(true, std::memory_order_relaxed);
    return {};
  }
  return name;
}

// Steps over the name and the eight bytes after it to a second counted text, returned whole, zero
// bytes included. With offset 0 and a 3-byte name, the name ends at 6, the count stands at 14 and
// the text starts at 16.
std::string Mapping::ExtraAt(std::uint32_t offset) const {
  const std::uint64_t size = Size();
  const std::uint64_t start = std::uint64_t{offset} + 1;
  if (start + 2 > size) return {};
  const KvbViewGuard guard(handle_);
  const std::uint8_t* view = View();
  std::string extra;
  const std::uint64_t name = start + 2 + (view[start] | (std::uint32_t{view[start + 1]} << 8));
  const std::uint64_t count = name + 8;  // past the size and stamp
  if (count + 2 <= size) {
    const std::uint64_t length = view[count] | (std::uint32_t{view[count + 1]} << 8);
    if (count + 2 + length <= size) {
      extra.assign(reinterpret_cast<const char*>(view + count + 2),
                   static_cast<std::size_t>(length));
    }
  }
  if (guard.Tripped()) {
    fault_.store(true, std::memory_order_relaxed);
    return {};
  }
  return extra;
}

std::string_view Mapping::DiscNameAt(std::uint32_t offset) const {
  const std::uint64_t body = std::uint64_t{offset} + 1;
  if (body + kDiscDataSize > Size()) return {};
  const KvbViewGuard guard(handle_);
  const std::string_view name = KvbDiscName(View() + body);
  if (guard.Tripped()) {
    fault_.store(true, std::memory_order_relaxed);
    return {};
  }
  return name;
}

bool Mapping::DiscFactsAt(std::uint32_t offset, TKvbDiscFacts& facts) const {
  DiscAbout about = DiscAt(offset);
  if (!about.HasFacts) return false;
  facts = std::move(about.Facts);
  return true;
}

DiscAbout Mapping::DiscAt(std::uint32_t offset) const {
  const std::uint64_t body = std::uint64_t{offset} + 1;
  if (body + kDiscDataSize > Size()) return {};
  std::uint8_t data[kDiscDataSize];
  {
    // Only the copying needs the guard; the data is interpreted afterwards from the local array,
    // which a cut file cannot alter.
    const KvbViewGuard guard(handle_);
    std::memcpy(data, View() + body, kDiscDataSize);
    if (guard.Tripped()) {
      fault_.store(true, std::memory_order_relaxed);
      return {};
    }
  }
  return AboutDisc(data);
}

ReadGuards::ReadGuards(const std::vector<const Mapping*>& mappings) : mappings_(mappings) {
  for (const Mapping* mapping : mappings_) {
    guards_.push_back(std::make_unique<KvbViewGuard>(mapping->Handle()));
  }
}

ReadGuards::~ReadGuards() {
  // Guards nest: they are left in the reverse order of their making.
  while (!guards_.empty()) {
    if (guards_.back()->Tripped()) {
      // Guards were made in the order of mappings_, so the last one left belongs to the mapping at
      // the same index: with three left, index 2. The mappings must therefore outlive this object.
      mappings_[guards_.size() - 1]->fault_.store(true, std::memory_order_relaxed);
    }
    guards_.pop_back();
  }
}

bool Mapping::Changed() const {
  if (ReadFault()) return true;
  const KvbViewGuard guard(handle_);
  return guard.Changed();
}

}  // namespace kvb::catalogue
