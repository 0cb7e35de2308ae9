// Lists a thread keeps from one use to the next, emptied at the start of each, so that a use like one
// seen before takes no memory for them. A use that starts while one runs on the thread (a precache
// routine reaching a design of its own) gets empty lists of its own: the outer ones are never emptied
// under their reader. A type with `KeepRoomForReuse()` takes, when its thread's kept copy is made, the
// room its largest use can need, so that a use larger than any before takes none either.
#pragma once

template <typename T>
class ThreadKeptLists {
 public:
  ThreadKeptLists() : m_kept(!Busy()) {
    if (!m_kept) return;
    Busy() = true;
    if constexpr (requires(T& t) { t.Clear(); }) Lists().Clear();
  }
  ~ThreadKeptLists() {
    if (m_kept) Busy() = false;
  }
  ThreadKeptLists(const ThreadKeptLists&) = delete;
  ThreadKeptLists& operator=(const ThreadKeptLists&) = delete;
  T& Get() { return m_kept ? Lists() : m_own; }

 private:
  static T& Lists() {
    static thread_local T lists = [] {
      T made;
      if constexpr (requires(T& t) { t.KeepRoomForReuse(); }) made.KeepRoomForReuse();
      return made;
    }();
    return lists;
  }
  static bool& Busy() {
    static thread_local bool busy = false;
    return busy;
  }
  bool m_kept;
  T m_own;
};
