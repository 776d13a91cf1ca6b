// The programs' own Windows services on the real calls: the heap count and
// the terminal test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/common/platform_programs.h"
#include "store/platform.h"
#include "testing/testing.h"

namespace kvb {
namespace {

using testutil::TempDir;

TEST(Win32ProgramServicesTest, HeapCountFollowsTheRuntimesBlocks) {
  ASSERT_TRUE(platform::HeapCountIsExact());
  const std::int64_t before = platform::HeapAllocatedBytes();
  void* block = std::malloc(100000);
  ASSERT_NE(block, nullptr);
  const std::int64_t during = platform::HeapAllocatedBytes();
  std::free(block);
  EXPECT_GE(during - before, 100000);
  EXPECT_LT(during - before, 100000 + 64);
  EXPECT_EQ(platform::HeapAllocatedBytes(), before);

  // The handle record comes from the local heap, which the count leaves out.
  void* record = platform::AllocZeroed(4096);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(platform::HeapAllocatedBytes(), before);
  EXPECT_TRUE(platform::FreeZeroed(record));
}

TEST(Win32ProgramServicesTest, TerminalIsAConsoleOnly) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::IsTerminal(file));
  std::fclose(file);
  std::FILE* nul = std::fopen("NUL", "w");
  ASSERT_NE(nul, nullptr);
  EXPECT_FALSE(platform::IsTerminal(nul)) << "a character device, but no console";
  std::fclose(nul);
}

}  // namespace
}  // namespace kvb
