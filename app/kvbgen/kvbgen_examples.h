// The bundled example data sets (examples/*.kvb), made here so that
// `kvbgen example` and examples/make-examples.sh remake them byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvb::gen {

// The examples' names in order; each is saved as examples/NAME.kvb.
const std::vector<std::string>& ExampleNames();

// The bytes of example `name`; false for a name that is not one of them.
bool ExampleBytes(const std::string& name, std::vector<std::uint8_t>& bytes);

}  // namespace kvb::gen
