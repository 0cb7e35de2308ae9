// Calls of the global operator new, for a program that counts them: its main file includes
// CountingOperatorNew.h, which replaces the operator with one that notes every call here. Most of the
// engine allocates from the global heap, whose counters are its own; this covers what goes through
// operator new (standard containers, plain `new`). In a program without the replacement, and in the
// sanitizer builds (whose own operator checks every delete against its new), Counting() is false.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

namespace OperatorNewCount {
inline constinit std::atomic<u64> g_calls{0};
inline constinit std::atomic<bool> g_counting{false};

inline void Note() { g_calls.fetch_add(1, std::memory_order_relaxed); }
inline u64 Calls() { return g_calls.load(std::memory_order_relaxed); }
inline bool Counting() { return g_counting.load(std::memory_order_relaxed); }
}  // namespace OperatorNewCount
