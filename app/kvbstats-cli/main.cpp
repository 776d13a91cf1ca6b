#include "app/Unit1.h"
#include "app/kvbstats-cli/kvbstats_cli.h"

int main(int argc, char** argv) {
  kvb::StartProgram(argc, argv);
  return kvb::cli::RunCli(stdout, stderr);
}
