#include "stats/ptrArray.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace kvb {

TPtrArray* PtrArrayNew() { return new TPtrArray{0, nullptr}; }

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
  // The storage holds exactly Count slots. realloc keeps that without copying
  // the whole array on every append (large blocks are moved by the system),
  // and a failed allocation leaves the array as it was.
  const std::int32_t count = array->Count;
  void* grown = std::realloc(array->Items, (static_cast<std::size_t>(count) + 1) * sizeof(void*));
  if (grown == nullptr) throw std::bad_alloc();
  array->Items = static_cast<void**>(grown);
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
