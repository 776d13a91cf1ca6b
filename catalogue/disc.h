// What a disc record says of its disc, read in one place for every program:
// its name (our writer's zero-terminated printable text at the start of the
// disc data), what stands for it when it has none ("Disc 3"), and the facts
// of its cataloguing. The programs' JSON writes an absent name or label as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/kvb_discfacts.h"

namespace kvb::catalogue {

struct DiscAbout {
  std::string Name;       // code page 1252; empty when the disc has none
  bool HasFacts = false;  // whether Facts were recorded
  TKvbDiscFacts Facts;    // Label and Folder empty when not known
};

// From a disc's kDiscDataSize bytes of data; null (a record cut short, or an
// all-zero body) gives a disc with no name and no facts.
DiscAbout AboutDisc(const std::uint8_t* discData);

// "Disc 3": the disc numbered 3 (from 1) as people see it when it has no name.
std::string DiscStandIn(std::uint32_t number);
// `name` (code page 1252) when there is one, else DiscStandIn(number).
std::string DiscShownName(std::string_view name, std::uint32_t number);

}  // namespace kvb::catalogue
