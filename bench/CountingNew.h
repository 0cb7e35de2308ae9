// Replaces the global operator new and delete of one benchmark executable so that every allocation
// through them is counted. Include it in exactly one source file of the executable.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

#include "Core/Base/Types.h"

namespace countingnew {
inline std::atomic<u64> s_news{0};
inline u64 Count() { return s_news.load(std::memory_order_relaxed); }
}  // namespace countingnew

void* operator new(size_t size) {
  countingnew::s_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  std::abort();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
