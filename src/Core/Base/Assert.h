// Broken invariants. A programming error (wrong thread, stale internal handle, capacity exceeded)
// raises a trap at once; the trap ends in the crash handler. Input errors never come here: they are
// reported with messages and return values.
#pragma once

#define CORE_TRAP() __builtin_trap()

// Always checked, also in optimised builds: the condition guards memory safety or an invariant
// that callers rely on.
#define CORE_CHECK(cond)                           \
  do {                                             \
    if (__builtin_expect(!(cond), 0)) CORE_TRAP(); \
  } while (0)

// 1 where debug checks are compiled in (debug and sanitizer builds), 0 in optimised builds.
#if defined(NDEBUG) && !defined(DURN_SANITIZE)
#define CORE_DEBUG_CHECKS 0
#else
#define CORE_DEBUG_CHECKS 1
#endif

#if CORE_DEBUG_CHECKS
#define CORE_DEBUG_CHECK(cond) CORE_CHECK(cond)
#else
#define CORE_DEBUG_CHECK(cond) ((void)0)
#endif
