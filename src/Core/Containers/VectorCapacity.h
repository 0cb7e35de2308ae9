// Lowering a Vector's capacity: long-lived lists that a busy level grew are brought back to their
// usual room between levels.
#pragma once
#include <utility>

#include "Core/Containers/Vector.h"

// The capacity becomes max(capacity, size) when it is larger; the elements are kept in order.
template <typename T>
void ShrinkCapacity(Vector<T>& v, u32 capacity) {
  if (v.Capacity() <= capacity || v.Capacity() <= v.Size()) return;
  Vector<T> smaller;
  smaller.Reserve(capacity > v.Size() ? capacity : v.Size());
  for (T& item : v) smaller.PushBack(std::move(item));
  v.Swap(smaller);
}
