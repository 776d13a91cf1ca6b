// What both windows say, in the bar above their views, of a catalogue that
// was not read whole.
#pragma once

#include <string>

#include "explore/catalogue.h"

namespace kvb::explore {

// The warning for a catalogue named `fileName` whose walk ended with `end`
// (UTF-8); "" when it was read whole.
std::string CatalogueWarning(const WalkEnd& end, const std::string& fileName);

// A catalogue whose file went away, or changed and cannot be read now for
// `reason`, while a window shows what was read of it before.
std::string LostWarning(const std::string& fileName);
std::string UnreadableWarning(const std::string& fileName, const std::string& reason);
// A catalogue whose file changed, and whose new reading was cancelled.
std::string NotReadAgainWarning(const std::string& fileName);

}  // namespace kvb::explore
