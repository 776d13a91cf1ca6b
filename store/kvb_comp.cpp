/*
 * Decides whether a folder or file record passes the caller's filter. Both record tests hand the
 * name to KvbNameMatch, which chooses between exact and star-mask comparison, with or without case
 * folding; files then go on to a date and a size bound. Folding treats only the name, so the mask
 * must be upper-cased before any folded comparison, and that change stays in the caller's filter.
 */
#include "store/kvb_comp.h"

#include <cstring>
#include <string_view>

#include "store/AsciiCase.h"

namespace kvb {

namespace {

// Byte equality, or equality once the name's ASCII letters are upper-cased
// (the mask is upper-cased already).
template <bool Fold>
bool SameAt(std::string_view name, std::size_t at, std::string_view core) {
  // Does no bounds check: the caller must ensure that at + core.size() is within the name.
  for (std::size_t i = 0; i < core.size(); ++i) {
    const char c = Fold ? UpperAscii(name[at + i]) : name[at + i];
    if (c != core[i]) return false;
  }
  return true;
}

template <bool Fold>
bool Contains(std::string_view name, std::string_view core) {
  if (!Fold) return name.find(core) != std::string_view::npos;
  if (core.size() > name.size()) return false;
  for (std::size_t at = 0; at + core.size() <= name.size(); ++at) {
    if (SameAt<true>(name, at, core)) return true;
  }
  return false;
}

template <bool Fold>
bool MaskMatch(std::string_view mask, std::string_view name) {
  if (mask.empty()) return true;
  const bool starFirst = mask.front() == '*';
  const bool starLast = mask.back() == '*';
  if (starFirst && starLast) {
    // A lone "*" is both first and last character, so without this exit size - 2 would wrap
    // around.
    if (mask.size() <= 2) return false;
    return Contains<Fold>(name, mask.substr(1, mask.size() - 2));
  }
  if (!starFirst && !starLast) return Contains<Fold>(name, mask);
  const std::string_view core = starFirst ? mask.substr(1) : mask.substr(0, mask.size() - 1);
  if (name.size() < core.size()) return false;
  // For "*.TXT" and "README.TXT" the comparison starts at 10 - 4 = 6. The length check above keeps
  // this subtraction from wrapping.
  return SameAt<Fold>(name, starFirst ? name.size() - core.size() : 0, core);
}

}  // namespace

bool KvbMaskMatch(const std::string& mask, const std::string& name) {
  return MaskMatch<false>(mask, name);
}

bool KvbNameMatch(const char* name, TKvbFilter* filter) {
  if (filter->Mask.empty()) return true;
  const std::string_view key(name);
  if (HasFlag(filter->Flags, MF_CASE)) {
    if (HasFlag(filter->Flags, MF_EXACT)) return key == filter->Mask;
    return MaskMatch<false>(filter->Mask, key);
  }
  for (char& c : filter->Mask) c = UpperAscii(c);
  if (HasFlag(filter->Flags, MF_EXACT)) {
    // The sizes are compared first because SameAt relies on it.
    return key.size() == filter->Mask.size() && SameAt<true>(key, 0, filter->Mask);
  }
  return MaskMatch<true>(filter->Mask, key);
}

bool KvbFolderMatch(const _int_Folder& folder, TKvbFilter* filter) {
  if (filter == nullptr) return true;
  return KvbNameMatch(folder.Name.c_str(), filter);
}

bool KvbFileMatch(const _int_File& file, TKvbFilter* filter) {
  if (filter == nullptr) return true;
  if (HasFlag(filter->Flags, MF_NAME) && !KvbNameMatch(file.Name.c_str(), filter)) return false;

  const std::int32_t stamp = file.Stamp;
  // At most one date condition is applied, in the order after, before, equal; the size flags below
  // follow the same pattern.
  if (HasFlag(filter->Flags, MF_DATE_AFTER)) {
    if (!(stamp > filter->Date)) return false;
  } else if (HasFlag(filter->Flags, MF_DATE_BEFORE)) {
    if (!(stamp < filter->Date)) return false;
  } else if (HasFlag(filter->Flags, MF_DATE_EQ)) {
    if (stamp != filter->Date) return false;
  }

  const std::uint32_t size = file.Size;
  if (HasFlag(filter->Flags, MF_SIZE_ABOVE)) return size > filter->Size;
  if (HasFlag(filter->Flags, MF_SIZE_BELOW)) return size < filter->Size;
  if (HasFlag(filter->Flags, MF_SIZE_EQ)) return size == filter->Size;
  return true;
}

}  // namespace kvb
