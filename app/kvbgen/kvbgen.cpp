// kvbgen: writes data sets from real folders or from a synthetic description.
#include <iostream>
#include <string>
#include <vector>

#include "app/kvbgen/kvbgen_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kvb::gen::RunKvbgen(args, std::cout, std::cerr);
}
