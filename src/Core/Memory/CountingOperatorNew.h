// Replaces the global operator new of one program with one that counts its calls (OperatorNewCount)
// and takes its blocks from malloc as the standard one does; the standard operator delete frees them.
// Include it in exactly one source file of the program. Running out of memory ends the process through
// the heap's out-of-memory report (the program is built without exceptions); the nothrow forms return
// null instead. Nothing is replaced under the sanitizers.
#pragma once
#if !defined(DURN_SANITIZE)
#include <cstdlib>
#include <new>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/OperatorNewCount.h"

namespace countingoperatornew {
inline void* Take(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
    if (p) {
      OperatorNewCount::Note();
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    handler();
  }
}
inline const bool s_counting = (OperatorNewCount::g_counting.store(true, std::memory_order_relaxed), true);
}  // namespace countingoperatornew

void* operator new(size_t size) {
  if (void* p = countingoperatornew::Take(size, 0)) return p;
  GlobalHeap::OutOfMemory(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = countingoperatornew::Take(size, static_cast<size_t>(alignment))) return p;
  GlobalHeap::OutOfMemory(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countingoperatornew::Take(size, 0); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return countingoperatornew::Take(size, static_cast<size_t>(alignment));
}
// The standard array forms call the ones above, but for the nothrow ones, which would catch.
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countingoperatornew::Take(size, 0); }
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return countingoperatornew::Take(size, static_cast<size_t>(alignment));
}
#endif
