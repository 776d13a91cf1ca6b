/*
 * Checks the pointer array on its own, with stack and vector elements, so freeing the array must
 * leave them intact. The direct tests cover empty, appended and null arrays. The sorting cases
 * share one parameterized body, which compares both the final order and the exact sequence of
 * comparator calls. That sequence passes through a global log, which has to be emptied before each
 * sort.
 */
#include "stats/ptrArray.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvb {
namespace {

struct Keyed {
  char Name;
  int Key;
};

// TPtrCompare is a plain function, so the calls are recorded here.
std::vector<std::pair<char, char>> g_calls;

// Logs the pair before ranking it, so ties are recorded too. The plain subtraction relies on small
// keys; a difference beyond the int range would overflow.
std::int32_t GreaterKeyFirst(const void* first, const void* second) {
  const auto* a = static_cast<const Keyed*>(first);
  const auto* b = static_cast<const Keyed*>(second);
  g_calls.emplace_back(a->Name, b->Name);
  return a->Key - b->Key;
}

std::string Names(const TPtrArray* array) {
  std::string names;
  for (std::int32_t i = 0; i < array->Count; ++i) {
    names += static_cast<const Keyed*>(PtrArrayGet(array, i))->Name;
  }
  return names;
}

TEST(PtrArray, NewArrayIsEmptyAndReadsNullEverywhere) {
  TPtrArray* array = PtrArrayNew();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count, 0);
  EXPECT_EQ(array->Items, nullptr);
  // With Count at 0 even index 0 is out of range, and Items is null, so the bounds check has to
  // come before any element is read.
  for (std::int32_t index : {0, -1, 1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(PtrArrayGet(array, index), nullptr) << index;
  }
  PtrArrayFree(array);
  EXPECT_EQ(array, nullptr);
}

TEST(PtrArray, AppendsKeepPositionsAndAnyPointerValue) {
  int a = 1, c = 3;
  TPtrArray* array = PtrArrayNew();
  EXPECT_EQ(PtrArrayAdd(array, &a), 0);
  EXPECT_EQ(PtrArrayAdd(array, nullptr), 1);  // null is an element like any other
  EXPECT_EQ(PtrArrayAdd(array, &c), 2);
  EXPECT_EQ(array->Count, 3);
  EXPECT_EQ(PtrArrayGet(array, 0), &a);
  // A stored null reads the same as an index out of range; only Count tells them apart.
  EXPECT_EQ(PtrArrayGet(array, 1), nullptr);
  EXPECT_EQ(PtrArrayGet(array, 2), &c);
  EXPECT_EQ(PtrArrayGet(array, 3), nullptr);
  EXPECT_EQ(PtrArrayGet(array, -1), nullptr);
  // The report reads Items directly.
  EXPECT_EQ(array->Items[2], &c);
  PtrArrayFree(array);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(a + c, 4);  // the elements are not the array's to release
}

TEST(PtrArray, FreeLeavesANullVariableAlone) {
  TPtrArray* array = nullptr;
  PtrArrayFree(array);
  EXPECT_EQ(array, nullptr);
}

struct SortCase {
  const char* Label;
  std::vector<Keyed> Elements;
  std::string Order;                         // names after sorting
  std::vector<std::pair<char, char>> Calls;  // (candidate, best so far), in order
};

class PtrArraySortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(PtrArraySortTest, SelectsTheLeftmostGreatestIntoEachPosition) {
  // The array keeps addresses into this local copy, so the vector must not grow or go away while
  // the array is in use.
  std::vector<Keyed> elements = GetParam().Elements;
  TPtrArray* array = PtrArrayNew();
  for (Keyed& element : elements) PtrArrayAdd(array, &element);
  g_calls.clear();
  PtrArraySort(array, GreaterKeyFirst);
  EXPECT_EQ(Names(array), GetParam().Order);
  EXPECT_EQ(g_calls, GetParam().Calls);  // n(n-1)/2 calls, in loop order
  PtrArrayFree(array);
}

// In "Unstable", position 0 takes B, since D only ties with it, giving BACD. Position 1 then
// exchanges A with D, giving BDCA, and the last comparison is a tie that moves nothing: 3 + 2 + 1
// = 6 calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtrArraySortTest,
    ::testing::Values(SortCase{"Empty", {}, "", {}}, SortCase{"One", {{'A', 1}}, "A", {}},
                      // Not stable: the exchange at position 0 carries A behind C.
                      SortCase{
                          "Unstable",
                          {{'A', 1}, {'B', 2}, {'C', 1}, {'D', 2}},
                          "BDCA",
                          {{'B', 'A'}, {'C', 'B'}, {'D', 'B'}, {'C', 'A'}, {'D', 'A'}, {'A', 'C'}}},
                      SortCase{"GreatestLast",
                               {{'A', 1}, {'B', 1}, {'C', 2}},
                               "CBA",
                               {{'B', 'A'}, {'C', 'A'}, {'A', 'B'}}},
                      SortCase{"AllEqual",
                               {{'X', 5}, {'Y', 5}, {'Z', 5}},
                               "XYZ",
                               {{'Y', 'X'}, {'Z', 'X'}, {'Z', 'Y'}}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.Label; });

}  // namespace
}  // namespace kvb
