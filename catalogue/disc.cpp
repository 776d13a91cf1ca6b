#include "catalogue/disc.h"

#include "store/kvb_io.h"

namespace kvb::catalogue {

DiscAbout AboutDisc(const std::uint8_t* discData) {
  DiscAbout about;
  if (discData == nullptr) return about;
  about.Name = std::string(KvbDiscName(discData));
  about.HasFacts = KvbReadDiscFacts(discData, about.Facts);
  return about;
}

std::string DiscStandIn(std::uint32_t number) { return "Disc " + std::to_string(number); }

std::string DiscShownName(std::string_view name, std::uint32_t number) {
  return name.empty() ? DiscStandIn(number) : std::string(name);
}

}  // namespace kvb::catalogue
