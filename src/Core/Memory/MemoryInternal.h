// Helpers shared by the memory module's own sources: the OS thread id without the thread records
// (which live above this library) and the address-sanitizer poisoning calls, which vanish outside the
// sanitizer build.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include "Core/Base/Types.h"

#if defined(DURN_SANITIZE)
#include <sanitizer/asan_interface.h>
#define MEMORY_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MEMORY_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MEMORY_POISON(p, n) ((void)(p), (void)(n))
#define MEMORY_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace MemoryDetail {

// The same number the thread records hold: the kernel's thread id, cached per thread.
inline u32 ThreadId() {
  static constinit thread_local u32 t_id = 0;
  if (t_id == 0) t_id = static_cast<u32>(::syscall(SYS_gettid));
  return t_id;
}

constexpr size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }
constexpr bool IsPowerOfTwo(size_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace MemoryDetail
