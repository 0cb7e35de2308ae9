// Broken invariants. A programming error (wrong thread, stale internal handle, capacity exceeded)
// raises a trap at once; the trap ends in the crash handler. Input errors never come here: they are
// reported with messages and return values.
#pragma once

#define CORE_TRAP() __builtin_trap()

// Always checked, also in optimised builds: the condition guards memory safety or an invariant
// that callers rely on.
#define CORE_CHECK(cond)            \
  do {                              \
    if (__builtin_expect(!(cond), 0)) CORE_TRAP(); \
  } while (0)

#if defined(NDEBUG) && !defined(DURN_SANITIZE)
#define CORE_DEBUG_CHECK(cond) ((void)0)
#else
#define CORE_DEBUG_CHECK(cond) CORE_CHECK(cond)
#endif
