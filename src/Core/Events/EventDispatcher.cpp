/*
 * Routes events to listeners through a slot table and one bit mask per event type: bit i of a mask
 * stands for slot i. Subscribe and Unsubscribe keep the two in step, and Dispatch turns set bits
 * back into listeners. Posted events collect in one of two arrays under a spin lock;
 * DispatchPosted swaps the arrays and feeds the filled one through Dispatch.
 */
#include "Core/Events/EventDispatcher.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

EventDispatcher& EventDispatcher::Instance() {
  // Built on first use so that static initialisers of other modules may subscribe.
  static EventDispatcher dispatcher;
  return dispatcher;
}

bool EventDispatcher::Subscribe(IEventListener* listener, u32 type) {
  CORE_CHECK(listener != nullptr);
  if (type >= kMaxEventTypes) {
    CORE_LOG(LOG_ERROR, "EventDispatcher::Subscribe(): event type %u out of range", type);
    return false;
  }
  u32 slot = kMaxListeners;
  u32 freeSlot = kMaxListeners;
  for (u32 i = 0; i < kMaxListeners; ++i) {
    if (m_slots[i] == listener) {
      slot = i;
      break;
    }
    // Remembers the first gap but keeps scanning, because the listener may already sit in a later
    // slot and must not receive two.
    if (!m_slots[i] && freeSlot == kMaxListeners) freeSlot = i;
  }
  if (slot == kMaxListeners) {
    if (freeSlot == kMaxListeners) {
      CORE_LOG(LOG_ERROR, "EventDispatcher::Subscribe(): all %u listener slots are taken", kMaxListeners);
      return false;
    }
    slot = freeSlot;
    m_slots[slot] = listener;
  }
  m_masks[type] |= 1ull << slot;
  return true;
}

void EventDispatcher::Unsubscribe(IEventListener* listener) {
  if (!listener) return;
  for (u32 i = 0; i < kMaxListeners; ++i) {
    if (m_slots[i] != listener) continue;
    u64 keep = ~(1ull << i);
    // The bit is cleared for every type before the slot is freed; otherwise the next listener
    // given this slot would inherit the old subscriptions.
    for (u64& mask : m_masks) mask &= keep;
    m_slots[i] = nullptr;
    return;
  }
}

bool EventDispatcher::IsSubscribed(const IEventListener* listener, u32 type) const {
  if (type >= kMaxEventTypes || !listener) return false;
  for (u32 i = 0; i < kMaxListeners; ++i) {
    if (m_slots[i] == listener) return (m_masks[type] >> i) & 1;
  }
  return false;
}

u32 EventDispatcher::ListenerCount() const {
  u32 n = 0;
  for (IEventListener* l : m_slots) n += l != nullptr;
  return n;
}

void EventDispatcher::Dispatch(const Event& event) {
  u32 type = event.Type();
  if (type >= kMaxEventTypes) return;
  // Walk a copy of the mask; a listener removed (or replaced) by an earlier one during this dispatch is
  // checked against the live mask and skipped.
  u64 pending = m_masks[type];
  while (pending) {
    u32 slot = static_cast<u32>(__builtin_ctzll(pending));
    // Clears the lowest set bit. A mask of binary 1010 visits slot 1, then slot 3.
    pending &= pending - 1;
    IEventListener* listener = m_slots[slot];
    if (listener && ((m_masks[type] >> slot) & 1)) listener->OnEvent(event);
  }
}

bool EventDispatcher::Post(const Event& event) {
  LockGuard<SpinLock> guard(m_postLock);
  // Taken under the lock because DispatchPosted flips m_write.
  u32& count = m_postedCount[m_write];
  if (count >= kMaxPosted) return false;
  m_posted[m_write][count++] = event;
  return true;
}

u32 EventDispatcher::PostedCount() const {
  LockGuard<SpinLock> guard(m_postLock);
  return m_postedCount[m_write];
}

void EventDispatcher::DispatchPosted() {
  u32 read;
  {
    LockGuard<SpinLock> guard(m_postLock);
    read = m_write;
    m_write ^= 1;
    // The new collecting array starts empty. The lock is released before dispatching, so listeners
    // can call Post, which fills this array and leaves the one being walked unchanged.
    m_postedCount[m_write] = 0;
  }
  // The read vector is touched only here, on the main thread, so it is walked without the lock.
  u32 n = m_postedCount[read];
  for (u32 i = 0; i < n; ++i) Dispatch(m_posted[read][i]);
  m_postedCount[read] = 0;
}

void EventDispatcher::Reset() {
  for (auto& s : m_slots) s = nullptr;
  for (auto& m : m_masks) m = 0;
  LockGuard<SpinLock> guard(m_postLock);
  m_postedCount[0] = m_postedCount[1] = 0;
  m_write = 0;
}

void PostQuitEvent(u32 exitCode) { EventDispatcher::Instance().Post(MakePayloadEvent(EVENT_QUIT, exitCode)); }
