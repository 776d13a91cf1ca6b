/*
 * Runs RunInOrder with small callbacks and DistinctFiles with files in a temporary folder. Each
 * RunInOrder test gives a callback that computes item i and one that receives its result, and
 * records the received indexes in a vector. That vector has no lock, so the tests count on the
 * receiving calls never overlapping.
 */
#include "app/common/InOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "testing/testing.h"

namespace kvb {
namespace {

// Items take longer the earlier they stand, so workers finish out of order.
TEST(RunInOrderTest, ResultsComeInOrderOnAnyNumberOfThreads) {
  // One thread is the plain sequential case; eight are more than the seven items.
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    std::vector<std::size_t> emitted;
    RunInOrder<std::string>(
        7, threads,
        [](std::size_t i) {
          // Item 0 sleeps 14 ms and item 6 only 2 ms.
          std::this_thread::sleep_for(std::chrono::milliseconds(2 * (7 - i)));
          return "item " + std::to_string(i);
        },
        [&](std::size_t i, std::string text) {
          EXPECT_EQ(text, "item " + std::to_string(i));
          emitted.push_back(i);
        });
    EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6})) << threads << " threads";
  }
}

// The system refuses a thread (on the first, second or third start): the
// items are all done, in order, by the threads it gave or by the caller.
TEST(RunInOrderTest, GoesOnWhenAThreadCannotBeStarted) {
  for (const int refusedFrom : {1, 2, 3}) {
    int starts = 0;
    const auto start = [&](auto body) {
      // Once one start is refused, the later ones are too: with refusedFrom 2 a single thread
      // starts, with 1 none does.
      if (++starts >= refusedFrom) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(body));
    };
    std::vector<std::size_t> emitted;
    RunInOrder<std::size_t>(
        9, 4, [](std::size_t i) { return i * i; },
        [&](std::size_t i, std::size_t square) {
          EXPECT_EQ(square, i * i);
          emitted.push_back(i);
        },
        start);
    EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}))
        << "refused from start " << refusedFrom;
  }
}

TEST(RunInOrderTest, AFailedItemIsThrownAfterTheOnesBeforeIt) {
  for (const unsigned threads : {1u, 2u}) {
    std::vector<std::size_t> emitted;
    EXPECT_THROW(RunInOrder<int>(
                     6, threads,
                     [](std::size_t i) {
                       // With two threads, items 4 and 5 may be computed before the failure is
                       // noticed, but they must not be emitted.
                       if (i == 3) throw std::runtime_error("item 3");
                       return static_cast<int>(i);
                     },
                     [&](std::size_t i, int) { emitted.push_back(i); }),
                 std::runtime_error);
    EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2})) << threads << " threads";
  }
}

TEST(DistinctFilesTest, TheSameFileUnderTwoNamesIsNotDistinct) {
  testutil::TempDir dir;
  const std::string a = dir.Write("a.kvb", {1});
  const std::string b = dir.Write("b.kvb", {2});
  const std::string missing = dir.File("missing.kvb");
  EXPECT_TRUE(DistinctFiles({a, b, missing, missing}));  // a missing file only fails to open
  EXPECT_FALSE(DistinctFiles({a, b, a}));
  // The second name differs as text, so comparing the strings alone would not find the repeat.
  EXPECT_FALSE(DistinctFiles({a, dir.File("./a.kvb")}));
}

}  // namespace
}  // namespace kvb
