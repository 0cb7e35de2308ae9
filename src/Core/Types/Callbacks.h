// Small shared pieces for callbacks: the growable callback list of bound callables, per-type indices and
// the trivial functions that virtual tables and defaults point at.
//
// `BoundCallbackList`: entries {callable, bound object} in the order added; the storage doubles as it
// grows. Removing a user drops every entry bound to it. A callback may add and remove entries while the
// list runs: additions join after the run, removed entries are skipped. One owner thread.
#pragma once
#include <atomic>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/Function.h"

template <class... Args>
class BoundCallbackList {
 public:
  using Callable = InplaceFunction<void(Args...)>;
  struct Entry {
    Callable fn;
    const void* user = nullptr;
    bool removed = false;
  };

  template <class F>
  void Add(F&& fn, const void* user) {
    (m_running ? m_pending : m_entries).PushBack(Entry{Callable(std::forward<F>(fn)), user, false});
  }
  // Removes every entry bound to user, keeping the order of the rest. During a run the entries are only
  // marked (one may be executing) and dropped when the run ends.
  void Remove(const void* user) {
    if (m_running) {
      for (Entry& e : m_entries) {
        if (e.user == user) e.removed = true;
      }
      Compact(m_pending, user);
      return;
    }
    Compact(m_entries, user);
  }
  // Calls every entry in order. Entries added by a callback join after the run; removed ones are skipped.
  void Invoke(Args... args) {
    CORE_CHECK(!m_running);  // re-entrant invocation of the same list
    m_running = true;
    for (u32 i = 0; i < m_entries.Size(); ++i) {
      if (!m_entries[i].removed) m_entries[i].fn(args...);
    }
    m_running = false;
    u32 out = 0;
    for (u32 i = 0; i < m_entries.Size(); ++i) {
      if (m_entries[i].removed) continue;
      if (out != i) m_entries[out] = std::move(m_entries[i]);
      ++out;
    }
    while (m_entries.Size() > out) m_entries.PopBack();
    for (Entry& e : m_pending) m_entries.PushBack(std::move(e));
    m_pending.Clear();
  }
  // True when object is not null and is the object the entry is bound to.
  static bool IsBoundTo(const Entry& e, const void* object) { return object != nullptr && e.user == object; }
  bool Contains(const void* object) const {
    for (const Entry& e : m_entries) {
      if (!e.removed && IsBoundTo(e, object)) return true;
    }
    for (const Entry& e : m_pending) {
      if (IsBoundTo(e, object)) return true;
    }
    return false;
  }
  u32 Count() const { return m_entries.Size() + m_pending.Size(); }
  u32 Capacity() const { return m_entries.Capacity(); }
  void Clear() {
    CORE_CHECK(!m_running);
    m_entries.Clear();
    m_pending.Clear();
  }

 private:
  static void Compact(Vector<Entry>& v, const void* user) {
    u32 out = 0;
    for (u32 i = 0; i < v.Size(); ++i) {
      if (v[i].user == user) continue;
      if (out != i) v[out] = std::move(v[i]);
      ++out;
    }
    while (v.Size() > out) v.PopBack();
  }

  Vector<Entry> m_entries;
  Vector<Entry> m_pending;
  bool m_running = false;
};

// A unique index per type, handed out once on first request, from any thread.
namespace TypeIndexDetail {
inline std::atomic<u32> g_nextTypeIndex{0};
}
template <class T>
u32 TypeIndexOf() {
  static const u32 index = TypeIndexDetail::g_nextTypeIndex.fetch_add(1, std::memory_order_relaxed);
  return index;
}

// Shared trivial operations.
inline void NoOp() {}
inline bool ReturnTrue() { return true; }
inline bool FalseVirtual() { return false; }
inline const char* ReturnEmptyString() { return ""; }
