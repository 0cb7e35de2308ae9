// Callback lists: {function, user pointer} subscribers of a notification.
//
// Fixed capacity (no heap); `Add` refuses a 33rd entry with an error line. `Remove(user)` drops every
// entry of that user. `Invoke` walks a copy, so a callback may add or remove entries (its own among them)
// while the list runs. Threads: one owner thread, the main thread for every list of the platform layer.
#pragma once
#include "Core/Base/Log.h"
#include "Core/Base/Types.h"

template <class... Args>
class CallbackList {
 public:
  using Function = void (*)(void* user, Args... args);
  static constexpr u32 kCapacity = 32;

  bool Add(Function fn, void* user) {
    if (!fn) return false;
    if (m_count >= kCapacity) {
      CORE_LOG(LOG_ERROR, "CallbackList::Add(): list full (%u entries)", kCapacity);
      return false;
    }
    m_entries[m_count++] = {fn, user};
    return true;
  }
  // Removes every entry whose user pointer is `user`, keeping the order of the rest.
  void Remove(void* user) {
    u32 out = 0;
    for (u32 i = 0; i < m_count; ++i) {
      if (m_entries[i].user != user) m_entries[out++] = m_entries[i];
    }
    m_count = out;
  }
  void Invoke(Args... args) const {
    Entry copy[kCapacity];
    u32 n = m_count;
    for (u32 i = 0; i < n; ++i) copy[i] = m_entries[i];
    for (u32 i = 0; i < n; ++i) {
      if (Contains(copy[i])) copy[i].fn(copy[i].user, args...);
    }
  }
  u32 Count() const { return m_count; }
  void Clear() { m_count = 0; }

  // The names the window layer's callers use.
  bool Subscribe(void* user, Function fn) { return Add(fn, user); }
  void Unsubscribe(void* user) { Remove(user); }

 private:
  struct Entry {
    Function fn = nullptr;
    void* user = nullptr;
  };
  // An entry removed by an earlier callback of the same run is not called.
  bool Contains(const Entry& e) const {
    for (u32 i = 0; i < m_count; ++i) {
      if (m_entries[i].fn == e.fn && m_entries[i].user == e.user) return true;
    }
    return false;
  }
  Entry m_entries[kCapacity];
  u32 m_count = 0;
};

// A notification list of a window or of the display system.
template <class... Args>
using EventDelegate = CallbackList<Args...>;
