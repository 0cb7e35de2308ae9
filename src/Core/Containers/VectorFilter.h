// Dropping elements from a Vector in place while the rest keep their order: the timed and pending
// lists of the game's frame are read in the order things were queued.
#pragma once
#include <utility>

#include "Core/Containers/Vector.h"

// Asks `keep` once for every element, first to last, and drops those it answers false for; the kept
// ones stay in order. `keep` may act on the element it is shown (take it elsewhere, count it).
// Returns how many were dropped.
template <typename T, typename Keep>
u32 KeepIf(Vector<T>& v, Keep&& keep) {
  u32 kept = 0;
  const u32 n = v.Size();
  for (u32 i = 0; i < n; ++i) {
    if (!keep(v[i])) continue;
    if (kept != i) v[kept] = std::move(v[i]);
    ++kept;
  }
  v.Resize(kept);
  return n - kept;
}
