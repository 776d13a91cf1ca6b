// The match filter: decides whether the record search delivers a decoded
// folder or file record, by a star mask on the name, a date bound and a size
// bound. The filter belongs to the caller and must outlive every search using it.
#pragma once

#include <cstdint>
#include <string>

#include "store/kvb_io.h"

namespace kvb {

// Filter flags.
inline constexpr std::uint32_t MF_NAME = 1;  // files are tested by name (folders always are)
inline constexpr std::uint32_t MF_DATE_EQ = 2;
inline constexpr std::uint32_t MF_SIZE_EQ = 4;
inline constexpr std::uint32_t MF_EXACT = 8;  // whole-name equality; stars are plain characters
inline constexpr std::uint32_t MF_CASE = 16;  // case-sensitive; Mask is left as it is
inline constexpr std::uint32_t MF_DATE_AFTER = 128;
inline constexpr std::uint32_t MF_DATE_BEFORE = 256;
inline constexpr std::uint32_t MF_SIZE_ABOVE = 512;
inline constexpr std::uint32_t MF_SIZE_BELOW = 1024;

struct TKvbFilter {
  std::string
      Mask;  // name pattern; empty = no name condition. Upper-cased in place unless MF_CASE.
  std::uint32_t Size;   // size bound, compared unsigned
  std::int32_t Date;    // DOS stamp bound, compared signed
  std::uint32_t Flags;  // MF_ flags
};

// Star mask: a star only counts as the first or last character. "*x*" contains,
// "*x" ends with, "x*" begins with, "x" contains; an empty core ("*", "**")
// matches nothing; an empty mask matches everything. Case-sensitive.
bool KvbMaskMatch(const std::string& mask, const std::string& name);
// The name condition of `filter` (not null); may upper-case filter->Mask.
// `name` is read up to its first zero byte.
bool KvbNameMatch(const char* name, TKvbFilter* filter);
// Null filter passes. Folders are tested by name only.
bool KvbFolderMatch(const _int_Folder& folder, TKvbFilter* filter);
// Null filter passes. Name (with MF_NAME), then date, then size.
bool KvbFileMatch(const _int_File& file, TKvbFilter* filter);

}  // namespace kvb
