// A counted array of untyped pointers on the heap, with a caller's comparator
// for ordering. It never owns, reads or releases what its elements point to.
#pragma once

#include <cstdint>

namespace kvb {

// Greater than 0 when `first` belongs before `second`, 0 when they rank alike.
using TPtrCompare = std::int32_t (*)(const void* first, const void* second);

struct TPtrArray {
  std::int32_t Count;     // number of elements
  void** Items;           // Count slots in use; null while Count is 0
  std::int32_t Capacity;  // slots the storage has room for (grows by doubling)
};

TPtrArray* PtrArrayNew();
// Releases the storage and the record (not the elements) and nulls the variable.
void PtrArrayFree(TPtrArray*& array);
// The element at `index`, or null for an index outside 0..Count-1.
void* PtrArrayGet(const TPtrArray* array, std::int32_t index);
// Appends and returns the new element's position (Count - 1).
std::int32_t PtrArrayAdd(TPtrArray* array, void* element);
// Selection procedure: for each position, the leftmost greatest of the rest is
// exchanged into it. Exactly n(n-1)/2 calls of `compare`; not stable.
void PtrArraySort(TPtrArray* array, TPtrCompare compare);

}  // namespace kvb
