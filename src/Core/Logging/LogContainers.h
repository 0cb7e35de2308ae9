// Small owning containers of the logging code: an owned text, a growable array and a byte buffer.
//
// All memory comes from the global heap. None of them is thread-safe; their owners lock around them.
#pragma once
#include <cstring>
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/StringView.h"
#include "Core/Memory/GlobalHeap.h"

// An owned, NUL-terminated text.
class LogText {
 public:
  LogText() = default;
  explicit LogText(StringView s) { Assign(s); }
  LogText(const LogText& o) { Assign(o.View()); }
  LogText(LogText&& o) noexcept : m_data(o.m_data), m_len(o.m_len) {
    o.m_data = nullptr;
    o.m_len = 0;
  }
  LogText& operator=(const LogText& o) {
    if (this != &o) Assign(o.View());
    return *this;
  }
  LogText& operator=(LogText&& o) noexcept {
    if (this != &o) {
      Reset();
      m_data = o.m_data;
      m_len = o.m_len;
      o.m_data = nullptr;
      o.m_len = 0;
    }
    return *this;
  }
  ~LogText() { Reset(); }

  // The copy is made before the old text is freed, so s may be a view of this very text. Empty
  // input allocates nothing and leaves m_data null; "abc" takes four bytes with its terminator.
  void Assign(StringView s) {
    char* fresh = nullptr;
    if (s.len) {
      fresh = static_cast<char*>(GlobalHeap::Alloc(s.len + 1));
      std::memcpy(fresh, s.ptr, s.len);
      fresh[s.len] = 0;
    }
    Reset();
    m_data = fresh;
    m_len = s.len;
  }
  void Reset() {
    if (m_data) GlobalHeap::Free(m_data);
    m_data = nullptr;
    m_len = 0;
  }
  StringView View() const { return StringView(m_data, m_len); }
  // The owner may change the bytes in place (never the length).
  char* MutableData() { return m_data; }
  // An empty text has no storage, so callers that need a C string get a literal instead of null.
  const char* CStr() const { return m_data ? m_data : ""; }
  u32 Length() const { return m_len; }
  bool Empty() const { return m_len == 0; }

 private:
  char* m_data = nullptr;
  u32 m_len = 0;
};

// A growable array of movable elements.
template <class T>
class LogArray {
 public:
  LogArray() = default;
  LogArray(const LogArray&) = delete;
  LogArray& operator=(const LogArray&) = delete;
  LogArray(LogArray&& o) noexcept : m_data(o.m_data), m_size(o.m_size), m_capacity(o.m_capacity) {
    o.m_data = nullptr;
    o.m_size = o.m_capacity = 0;
  }
  LogArray& operator=(LogArray&& o) noexcept {
    if (this != &o) {
      Release();
      m_data = o.m_data;
      m_size = o.m_size;
      m_capacity = o.m_capacity;
      o.m_data = nullptr;
      o.m_size = o.m_capacity = 0;
    }
    return *this;
  }
  ~LogArray() { Release(); }

  u32 Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < m_size);
    return m_data[i];
  }
  const T& operator[](u32 i) const {
    CORE_DEBUG_CHECK(i < m_size);
    return m_data[i];
  }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }

  T& Push(T value) { return *Insert(m_size, std::move(value)); }
  // Inserts before index at; at == m_size appends. The value is taken by value, so an element of
  // this same array can be passed: it is copied out before Grow moves the storage. Pointers and
  // references to elements taken earlier may dangle afterwards.
  T* Insert(u32 at, T value) {
    CORE_CHECK(at <= m_size);
    Grow(m_size + 1);
    if (at < m_size) {
      // The slot past the end is raw memory and needs a constructor; the others hold live objects
      // and are assigned, back to front so that none is overwritten unread. Inserting X at 1 into
      // A, B, C builds C in slot 3, moves B to slot 2 and puts X in slot 1.
      new (&m_data[m_size]) T(std::move(m_data[m_size - 1]));
      for (u32 i = m_size - 1; i > at; --i) m_data[i] = std::move(m_data[i - 1]);
      m_data[at] = std::move(value);
    } else {
      new (&m_data[m_size]) T(std::move(value));
    }
    ++m_size;
    return &m_data[at];
  }
  // Keeps the order by shifting the tail down one place; the last slot is then surplus and is
  // destroyed.
  void Erase(u32 at) {
    CORE_CHECK(at < m_size);
    for (u32 i = at; i + 1 < m_size; ++i) m_data[i] = std::move(m_data[i + 1]);
    m_data[--m_size].~T();
  }
  void Clear() {
    for (u32 i = 0; i < m_size; ++i) m_data[i].~T();
    m_size = 0;
  }
  // Clears and returns the storage.
  void Release() {
    Clear();
    if (m_data) GlobalHeap::Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
  }

 private:
  // Capacity goes 4, 8, 16 and so on. Elements are moved one by one through their constructor,
  // since a T may not survive a plain byte copy.
  void Grow(u32 need) {
    if (need <= m_capacity) return;
    u32 cap = m_capacity ? m_capacity * 2 : 4;
    if (cap < need) cap = need;
    T* fresh = static_cast<T*>(GlobalHeap::Alloc(sizeof(T) * cap, alignof(T) > 16 ? alignof(T) : 16));
    for (u32 i = 0; i < m_size; ++i) {
      new (&fresh[i]) T(std::move(m_data[i]));
      m_data[i].~T();
    }
    if (m_data) GlobalHeap::Free(m_data);
    m_data = fresh;
    m_capacity = cap;
  }

  T* m_data = nullptr;
  u32 m_size = 0;
  u32 m_capacity = 0;
};

// A byte buffer that is reused line after line: clearing keeps the storage, nothing ever shrinks it.
class LogLineBuffer {
 public:
  LogLineBuffer() = default;
  LogLineBuffer(const LogLineBuffer&) = delete;
  LogLineBuffer& operator=(const LogLineBuffer&) = delete;
  ~LogLineBuffer() {
    if (m_data) GlobalHeap::Free(m_data);
  }

  void Clear() { m_size = 0; }
  // Grows to exactly n; the doubling is done in Room. m_data is null the first time, so this call
  // also makes the first allocation.
  void Reserve(u32 n) {
    if (n <= m_capacity) return;
    m_data = static_cast<char*>(GlobalHeap::Realloc(m_data, n));
    m_capacity = n;
  }
  // p must not point into this buffer: Room may move the storage before the copy.
  void Append(const char* p, u32 n) {
    if (n == 0) return;
    Room(n);
    std::memcpy(m_data + m_size, p, n);
    m_size += n;
  }
  void Append(StringView s) { Append(s.ptr, s.len); }
  void Append(char c) {
    Room(1);
    m_data[m_size++] = c;
  }
  void AppendRepeat(char c, u32 n) {
    if (n == 0) return;
    Room(n);
    std::memset(m_data + m_size, c, n);
    m_size += n;
  }
  // Makes room for n more bytes and returns where they go; Commit(n) then counts them.
  char* Room(u32 n) {
    // A first request of 10 bytes gives 256. With 250 of 256 used, 20 more give 512, and 1000 more
    // give 1250 because doubling falls short.
    if (m_size + n > m_capacity) {
      u32 cap = m_capacity ? m_capacity * 2 : 256;
      if (cap < m_size + n) cap = m_size + n;
      Reserve(cap);
    }
    return m_data + m_size;
  }
  // n must not exceed the room asked for; nothing checks it here.
  void Commit(u32 n) { m_size += n; }
  void PopBack() {
    if (m_size) --m_size;
  }
  char Back() const { return m_size ? m_data[m_size - 1] : 0; }

  const char* Data() const { return m_data; }
  u32 Size() const { return m_size; }
  u32 Capacity() const { return m_capacity; }
  // Not NUL-terminated, and good only until the buffer grows or is refilled.
  StringView View() const { return StringView(m_data, m_size); }

 private:
  char* m_data = nullptr;
  u32 m_size = 0;
  u32 m_capacity = 0;
};
