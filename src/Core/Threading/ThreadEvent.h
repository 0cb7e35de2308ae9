// Pooled events that threads wait on: manual-reset (stays signalled until reset, wakes every waiter)
// or auto-reset (each signal lets exactly one wait through). Acquire and Release may be called on any
// thread; an event is used between its Acquire and its Release only. Events are never freed: released
// ones wait in the pool for the next Acquire of the same reset kind.
#pragma once
#include "Core/Base/Types.h"

namespace Threading {

struct NativeEvent;

class Event {
 public:
  enum Flags : u32 {
    kManualReset = 0x1,
    kNativeCreated = 0x2,
    kInUse = 0x4,
  };

  // flags bit 0: manual reset (0 gives an auto-reset event). The event starts unsignalled.
  static Event* Acquire(u32 flags, const char* name = nullptr);
  // Resets the event and returns it to the pool; null does nothing.
  static void Release(Event* event);
  static void Signal(Event* event);
  static void Reset(Event* event);
  // Blocks until the event is signalled (and, for auto-reset events, consumes the signal).
  static void Wait(Event* event);
  // As Wait, at most timeoutMs milliseconds; false on timeout.
  static bool WaitFor(Event* event, u32 timeoutMs);
  // Non-blocking probe (auto-reset events are not consumed).
  static bool IsSignalled(const Event* event);

  // Number of events between Acquire and Release.
  static u32 LiveCount();

  NativeEvent* handle = nullptr;  // what waiters wait on
  bool valid = false;
  u32 id = 0;
  u32 flags = 0;
  const char* name = nullptr;
  Event* prevLive = nullptr;
  Event* nextLive = nullptr;
};

}  // namespace Threading
