// Growable array of trivially copyable values with room for N of them inside the object.
//
// Up to N values no heap memory is touched; past that the storage moves to the spill allocator (the
// default one unless the owner names its own, e.g. one that keeps blocks for reuse) and doubles. Copies take the values (and allocate only when the source spilled past N). Order is kept
// by erase; `EraseSwap` moves the last value into the gap. Not thread-safe: one owner at a time.
#pragma once
#include <cstring>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

// Where a vector's storage goes past its inline room: `Get()` answers the allocator.
struct InlineVectorDefaultSpill {
  static IAllocator* Get() { return DefaultAllocator::Get(); }
};

template <class T, u32 N, class Spill = InlineVectorDefaultSpill>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T>, "InlineVector holds plain values");
  static_assert(N > 0);

 public:
  InlineVector() = default;
  InlineVector(const InlineVector& o) { CopyFrom(o); }
  InlineVector& operator=(const InlineVector& o) {
    if (this != &o) {
      m_size = 0;
      CopyFrom(o);
    }
    return *this;
  }
  ~InlineVector() { Release(); }

  u32 Size() const { return m_size; }
  u32 Capacity() const { return m_capacity; }
  bool Empty() const { return m_size == 0; }
  bool OnHeap() const { return m_data != Inline(); }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < m_size);
    return m_data[i];
  }
  const T& operator[](u32 i) const {
    CORE_DEBUG_CHECK(i < m_size);
    return m_data[i];
  }
  T& Back() {
    CORE_DEBUG_CHECK(m_size > 0);
    return m_data[m_size - 1];
  }

  T& PushBack(const T& v) {
    if (m_size == m_capacity) Grow(m_capacity * 2);
    m_data[m_size] = v;
    return m_data[m_size++];
  }
  void PopBack() {
    CORE_DEBUG_CHECK(m_size > 0);
    --m_size;
  }
  // Keeps the order of the rest.
  void Erase(u32 i) {
    CORE_CHECK(i < m_size);
    std::memmove(static_cast<void*>(m_data + i), m_data + i + 1, (m_size - i - 1) * sizeof(T));
    --m_size;
  }
  // The last value takes the gap.
  void EraseSwap(u32 i) {
    CORE_CHECK(i < m_size);
    m_data[i] = m_data[m_size - 1];
    --m_size;
  }
  // The first value equal to v leaves, the last value taking its place; false when none is equal.
  bool EraseSwapValue(const T& v) {
    for (u32 i = 0; i < m_size; ++i) {
      if (!(m_data[i] == v)) continue;
      EraseSwap(i);
      return true;
    }
    return false;
  }
  void Clear() { m_size = 0; }
  // Room for n values without a further block (none when n fits the inline room).
  void Reserve(u32 n) {
    if (n > m_capacity) Grow(n);
  }
  // Back to the inline room.
  void Reset() {
    Release();
    m_size = 0;
  }
  void Resize(u32 n, const T& fill = T()) {
    if (n > m_capacity) Grow(n);
    for (u32 i = m_size; i < n; ++i) m_data[i] = fill;
    m_size = n;
  }

 private:
  T* Inline() { return reinterpret_cast<T*>(m_inline); }
  const T* Inline() const { return reinterpret_cast<const T*>(m_inline); }
  void Grow(u32 capacity) {
    if (capacity < m_size + 1) capacity = m_size + 1;
    T* block = static_cast<T*>(Spill::Get()->Allocate(sizeof(T) * capacity, alignof(T)));
    CORE_CHECK(block);
    std::memcpy(static_cast<void*>(block), m_data, m_size * sizeof(T));
    Release();
    m_data = block;
    m_capacity = capacity;
  }
  void Release() {
    if (OnHeap()) Spill::Get()->Free(m_data, sizeof(T) * m_capacity, alignof(T));
    m_data = Inline();
    m_capacity = N;
  }
  void CopyFrom(const InlineVector& o) {
    if (o.m_size > m_capacity) Grow(o.m_size);
    std::memcpy(static_cast<void*>(m_data), o.m_data, o.m_size * sizeof(T));
    m_size = o.m_size;
  }

  // The header before the inline room: a short vector's first elements share its cache line.
  T* m_data = Inline();
  u32 m_size = 0;
  u32 m_capacity = N;
  alignas(T) unsigned char m_inline[sizeof(T) * N];
};
