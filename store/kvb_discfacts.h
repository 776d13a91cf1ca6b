// What a disc record remembers beyond its name: when, from which folder and
// from which file system the disc was catalogued. Kept in the disc's
// DiscData after the name (layout in store/kvbdef.h); catalogues written
// before, and other writers' discs, simply have none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvb {

struct TKvbDiscFacts {
  std::uint32_t Catalogued = 0;  // DOS stamp, local time; 0 unknown
  std::uint64_t Capacity = 0;    // bytes; 0 unknown
  std::uint64_t Free = 0;        // bytes; 0 unknown
  std::string Label;             // volume label, code page 1252; may be empty
  std::string Folder;            // the folder catalogued, code page 1252
  bool FolderCut = false;        // Folder lost its start to fit the record
  // How the disc's files were fingerprinted: 0 not, 1 xxh128, 2 sha256
  // (catalogue::HashKind); kept in the byte after the check.
  std::uint8_t Fingerprints = 0;
};

// Reads the facts from a disc's kDiscDataSize bytes. False when the disc has
// none (no name, no mark, a wrong check, lengths past the field); `facts` is
// then left as it was.
bool KvbReadDiscFacts(const std::uint8_t* discData, TKvbDiscFacts& facts);

// Fills a disc's kDiscDataSize bytes: `name` (code page 1252, cut to 159
// bytes, and at a zero byte), then, where `facts` is given and there is room
// after the name, the facts: the label cut at its end and the folder at its
// start as far as needed to fit. Returns whether the facts went in.
bool KvbPutDiscData(std::uint8_t* discData, std::string_view name, const TKvbDiscFacts* facts);

}  // namespace kvb
