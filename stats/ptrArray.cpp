#include "stats/ptrArray.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace kvb {

TPtrArray* PtrArrayNew() { return new TPtrArray{0, nullptr, 0}; }

void PtrArrayFree(TPtrArray*& array) {
  if (array == nullptr) return;
  std::free(array->Items);
  delete array;
  array = nullptr;
}

void* PtrArrayGet(const TPtrArray* array, std::int32_t index) {
  if (index < 0 || index >= array->Count) return nullptr;
  return array->Items[index];
}

std::int32_t PtrArrayAdd(TPtrArray* array, void* element) {
  // The storage grows by doubling, so a table of a million distinct keys is
  // not copied a million times; a failed allocation leaves the array as it was.
  const std::int32_t count = array->Count;
  if (count == array->Capacity) {
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    const std::int32_t capacity = count < 8 ? 8 : (count > kMost / 2 ? kMost : count * 2);
    void* grown = std::realloc(array->Items, static_cast<std::size_t>(capacity) * sizeof(void*));
    if (grown == nullptr) throw std::bad_alloc();
    array->Items = static_cast<void**>(grown);
    array->Capacity = capacity;
  }
  array->Items[count] = element;
  array->Count = count + 1;
  return count;
}

void PtrArraySort(TPtrArray* array, TPtrCompare compare) {
  void** items = array->Items;
  for (std::int32_t i = 0; i < array->Count; ++i) {
    std::int32_t best = i;
    // Candidate first, best so far second; only a strictly greater candidate
    // takes over, so among equals the one nearest to i wins.
    for (std::int32_t j = i + 1; j < array->Count; ++j) {
      if (compare(items[j], items[best]) > 0) best = j;
    }
    std::swap(items[i], items[best]);
  }
}

}  // namespace kvb
