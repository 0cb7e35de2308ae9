// Named process-wide statistics counters ("viscache hit", "viscache miss", ...).
//
// A counter is found by name, or made on first use (its name copied), under the table's spin lock; the
// value then changes atomically. Counters live until the process ends. Any thread.
#pragma once
#include "Core/Base/StringView.h"

namespace StatCounter {
// Adds one; returns the new value.
u32 Increment(StringView name);
u32 Add(StringView name, u32 amount);
// Current value; 0 for a counter never touched.
u32 Get(StringView name);
// Calls fn(name, value, user) for every counter, in creation order.
void ForEach(void (*fn)(StringView name, u32 value, void* user), void* user);
}  // namespace StatCounter
