#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/kvbfind/kvbfind.h"

int main(int argc, char** argv) {
  kvb::StartProgram(argc, argv);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kvb::find::RunFind(args, stdout, stderr);
}
