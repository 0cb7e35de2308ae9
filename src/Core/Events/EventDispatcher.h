// The event dispatcher: delivers 40-byte events to listeners by type.
//
// At most 64 listeners; each event type (0..63) keeps a 64-bit mask of the listener slots subscribed to
// it. `Dispatch` delivers at once. `Post` appends to the queue that the next frame dispatches: two
// vectors of 256 inline events are swapped once per frame (`DispatchPosted`), so an event posted while
// frame N runs, also from inside a listener, is delivered in frame N + 1.
// Threads: Subscribe, Unsubscribe, Dispatch and DispatchPosted belong to the main thread; Post may be
// called from any thread (the queue has its own spin lock). Listeners are not owned.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Events/Event.h"

class IEventListener {
 public:
  virtual ~IEventListener() = default;
  virtual void OnEvent(const Event& event) = 0;
};

class EventDispatcher {
 public:
  static constexpr u32 kMaxListeners = 64;
  static constexpr u32 kMaxEventTypes = 64;
  static constexpr u32 kMaxPosted = 256;

  // The process-wide dispatcher the main loop drives.
  static EventDispatcher& Instance();

  // Gives the listener a slot on its first subscription (free slots reused) and sets its bit in the
  // type's mask. False, with an error line, when all 64 slots are taken or the type is out of range.
  bool Subscribe(IEventListener* listener, u32 type);
  // Removes the listener from every type and frees its slot; nothing when it is not subscribed.
  void Unsubscribe(IEventListener* listener);
  bool IsSubscribed(const IEventListener* listener, u32 type) const;
  u64 ListenerMask(u32 type) const { return type < kMaxEventTypes ? m_masks[type] : 0; }
  u32 ListenerCount() const;

  // Delivers at once to every listener of the event's type, in slot order.
  void Dispatch(const Event& event);

  // Queues the event for the next frame; false (dropped silently) when 256 events wait.
  bool Post(const Event& event);
  u32 PostedCount() const;

  // Swaps the posted-event vectors and dispatches everything posted before the swap.
  void DispatchPosted();

  // Forgets all listeners and posted events.
  void Reset();

 private:
  IEventListener* m_slots[kMaxListeners] = {};
  u64 m_masks[kMaxEventTypes] = {};

  // Posted events: m_posted[m_write] collects, the other one is being dispatched.
  mutable SpinLock m_postLock;
  Event m_posted[2][kMaxPosted];
  u32 m_postedCount[2] = {0, 0};
  u32 m_write = 0;
};

// Posts the quit event (type 2, payload = the exit code) to the process-wide dispatcher; nothing when 256
// events wait.
void PostQuitEvent(u32 exitCode = 0);
