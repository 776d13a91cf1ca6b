#include "store/kvb_comp.h"

#include <cstring>

namespace kvb {

namespace {

// Only a to z are folded; every other byte keeps its value.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

bool EndsWith(const std::string& name, const std::string& core) {
  return name.size() >= core.size() &&
         name.compare(name.size() - core.size(), core.size(), core) == 0;
}

}  // namespace

bool KvbMaskMatch(const std::string& mask, const std::string& name) {
  if (mask.empty()) return true;
  const bool starFirst = mask.front() == '*';
  const bool starLast = mask.back() == '*';
  if (starFirst && starLast) {
    if (mask.size() <= 2) return false;  // the core is empty and occurs nowhere
    return name.find(mask.substr(1, mask.size() - 2)) != std::string::npos;
  }
  if (!starFirst && !starLast) return name.find(mask) != std::string::npos;
  if (starFirst) return EndsWith(name, mask.substr(1));
  const std::size_t core = mask.size() - 1;
  return name.size() >= core && name.compare(0, core, mask, 0, core) == 0;
}

bool KvbNameMatch(const char* name, TKvbFilter* filter) {
  if (filter->Mask.empty()) return true;
  std::string key(name);
  if (!HasFlag(filter->Flags, MF_CASE)) {
    filter->Mask = UpperAscii(std::move(filter->Mask));
    key = UpperAscii(std::move(key));
  }
  if (HasFlag(filter->Flags, MF_EXACT)) return key == filter->Mask;
  return KvbMaskMatch(filter->Mask, key);
}

bool KvbFolderMatch(const _int_Folder& folder, TKvbFilter* filter) {
  if (filter == nullptr) return true;
  return KvbNameMatch(folder.Name.c_str(), filter);
}

bool KvbFileMatch(const _int_File& file, TKvbFilter* filter) {
  if (filter == nullptr) return true;
  if (HasFlag(filter->Flags, MF_NAME) && !KvbNameMatch(file.Name.c_str(), filter)) return false;

  const std::int32_t stamp = file.Stamp;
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
