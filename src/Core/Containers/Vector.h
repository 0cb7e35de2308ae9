// Growable array over an `IAllocator` (null = the default allocator, i.e. the global heap).
//
// Layout {begin, end, capacity end, allocator, pool name}; the pool name only labels the storage for
// memory statistics. Sizes are 32-bit (a larger size is a broken invariant). Growth: push-back
// doubles (1 when empty); `AppendZeroed` makes room for max(2 x size, size + n) elements. Copies
// take the source's allocator; a copy assignment keeps the target's; a move takes everything over.
// Not thread-safe: one owner at a time.
#pragma once
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

template <class T>
class Vector {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  static constexpr u32 kNotFound = 0xFFFFFFFFu;

  constexpr Vector() = default;
  constexpr explicit Vector(IAllocator* allocator, const char* poolName = nullptr)
      : m_allocator(allocator), m_poolName(poolName) {}
  explicit Vector(const char* poolName) : m_poolName(poolName) {}
  Vector(std::initializer_list<T> items, IAllocator* allocator = nullptr) : m_allocator(allocator) {
    Reserve(static_cast<u32>(items.size()));
    for (const T& v : items) new (m_end++) T(v);
  }
  Vector(const Vector& o) : m_allocator(o.m_allocator), m_poolName(o.m_poolName) { CopyFrom(o); }
  Vector(Vector&& o) noexcept
      : m_begin(o.m_begin), m_end(o.m_end), m_capEnd(o.m_capEnd), m_allocator(o.m_allocator), m_poolName(o.m_poolName) {
    o.m_begin = o.m_end = o.m_capEnd = nullptr;
  }
  ~Vector() { Free(); }

  Vector& operator=(const Vector& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  Vector& operator=(Vector&& o) noexcept {
    if (this != &o) {
      Free();
      m_begin = o.m_begin;
      m_end = o.m_end;
      m_capEnd = o.m_capEnd;
      m_allocator = o.m_allocator;
      m_poolName = o.m_poolName;
      o.m_begin = o.m_end = o.m_capEnd = nullptr;
    }
    return *this;
  }

  // ---- access ----
  u32 Size() const { return static_cast<u32>(m_end - m_begin); }
  u32 Capacity() const { return static_cast<u32>(m_capEnd - m_begin); }
  bool Empty() const { return m_end == m_begin; }
  T* Data() { return m_begin; }
  const T* Data() const { return m_begin; }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < Size());
    return m_begin[i];
  }
  const T& operator[](u32 i) const {
    CORE_DEBUG_CHECK(i < Size());
    return m_begin[i];
  }
  T& Front() { return (*this)[0]; }
  T& Back() { return (*this)[Size() - 1]; }
  const T& Front() const { return (*this)[0]; }
  const T& Back() const { return (*this)[Size() - 1]; }
  T* begin() { return m_begin; }
  T* end() { return m_end; }
  const T* begin() const { return m_begin; }
  const T* end() const { return m_end; }
  u32 size() const { return Size(); }
  bool empty() const { return Empty(); }
  T* data() { return m_begin; }
  const T* data() const { return m_begin; }

  IAllocator* Allocator() const { return AllocatorOrDefault(m_allocator); }
  const char* PoolName() const { return m_poolName; }
  void SetPoolName(const char* name) { m_poolName = name; }
  // Only while nothing is allocated: storage must go back where it came from.
  void SetAllocator(IAllocator* allocator) {
    CORE_CHECK(m_begin == nullptr);
    m_allocator = allocator;
  }

  // ---- growth ----
  void Reserve(u32 n) {
    if (n > Capacity()) Reallocate(n);
  }

  template <class... A>
  T& EmplaceBack(A&&... args) {
    if (m_end == m_capEnd) {
      // The new element is made before the old storage goes, so an argument may refer into it.
      const u32 size = Size();
      const u32 capacity = GrowCapacity(size + 1);
      T* block = AllocateBlock(capacity);
      T* slot = new (block + size) T(std::forward<A>(args)...);
      Adopt(block, size, block + capacity);
      m_end = slot + 1;
      return *slot;
    }
    T* slot = new (m_end) T(std::forward<A>(args)...);
    ++m_end;
    return *slot;
  }
  void PushBack(const T& v) { EmplaceBack(v); }
  void PushBack(T&& v) { EmplaceBack(std::move(v)); }
  void PopBack() {
    CORE_DEBUG_CHECK(!Empty());
    --m_end;
    m_end->~T();
  }

  // Appends n value-initialised (zeroed) elements and returns the first. When the capacity is short
  // the storage becomes max(2 x size, size + n) elements.
  T* AppendZeroed(u32 n) requires std::is_trivially_copyable_v<T> {
    const u64 size = Size();
    CORE_DEBUG_CHECK(size + n <= 0xFFFFFFFFull);
    if (size + n > Capacity()) {
      u64 want = size * 2 > size + n ? size * 2 : size + n;
      Reallocate(static_cast<u32>(want));
    }
    T* first = m_end;
    if (n == 0) return first;
    std::memset(static_cast<void*>(first), 0, sizeof(T) * n);
    m_end += n;
    return first;
  }
  u8* AppendZeroedBytes(u32 n) requires std::is_same_v<T, u8> { return AppendZeroed(n); }
  u32* AppendZeroedU32(u32 n) requires std::is_same_v<T, u32> { return AppendZeroed(n); }
  u64* AppendZeroedU64(u32 n) requires std::is_same_v<T, u64> { return AppendZeroed(n); }
  void PushBackU32(u32 v) requires std::is_same_v<T, u32> { EmplaceBack(v); }

  void Resize(u32 n) {
    if (n < Size()) {
      Truncate(n);
      return;
    }
    Reserve(n);
    while (m_end < m_begin + n) new (m_end++) T();
  }
  void Resize(u32 n, const T& fill) {
    if (n < Size()) {
      Truncate(n);
      return;
    }
    if (n > Capacity()) {
      T copy(fill);  // the fill may be an element of this vector
      Reallocate(n);
      while (m_end < m_begin + n) new (m_end++) T(copy);
      return;
    }
    while (m_end < m_begin + n) new (m_end++) T(fill);
  }

  // Inserts at position at (0..Size()), moving the later elements up.
  template <class U>
  T& Insert(u32 at, U&& value) {
    CORE_CHECK(at <= Size());
    T tmp(std::forward<U>(value));  // the value may live in this vector
    if (at == Size()) return EmplaceBack(std::move(tmp));
    EmplaceBack(std::move(Back()));
    for (u32 i = Size() - 2; i > at; --i) m_begin[i] = std::move(m_begin[i - 1]);
    m_begin[at] = std::move(tmp);
    return m_begin[at];
  }
  // Removes element at, keeping the order of the rest.
  void EraseAt(u32 at) {
    CORE_CHECK(at < Size());
    for (u32 i = at + 1; i < Size(); ++i) m_begin[i - 1] = std::move(m_begin[i]);
    PopBack();
  }
  // Removes element at; the last element takes its place.
  void EraseSwap(u32 at) {
    CORE_CHECK(at < Size());
    if (at != Size() - 1) m_begin[at] = std::move(m_begin[Size() - 1]);
    PopBack();
  }
  void Truncate(u32 n) {
    while (Size() > n) PopBack();
  }

  u32 IndexOf(const T& v) const {
    for (u32 i = 0; i < Size(); ++i)
      if (m_begin[i] == v) return i;
    return kNotFound;
  }
  bool Contains(const T& v) const { return IndexOf(v) != kNotFound; }

  // Destroys the elements; the storage stays.
  void Clear() { Truncate(0); }
  // Destroys the elements and returns the storage.
  void Free() {
    Clear();
    if (m_begin) Allocator()->Free(m_begin, sizeof(T) * Capacity(), alignof(T));
    m_begin = m_end = m_capEnd = nullptr;
  }
  void Swap(Vector& o) noexcept {
    std::swap(m_begin, o.m_begin);
    std::swap(m_end, o.m_end);
    std::swap(m_capEnd, o.m_capEnd);
    std::swap(m_allocator, o.m_allocator);
    std::swap(m_poolName, o.m_poolName);
  }

 private:
  static u32 GrowCapacity(u32 needed, u32 capacity) {
    u64 doubled = u64(capacity) * 2;
    u64 want = doubled > needed ? doubled : needed;
    CORE_CHECK(want <= 0xFFFFFFFFull);
    return static_cast<u32>(want);
  }
  u32 GrowCapacity(u32 needed) const { return GrowCapacity(needed, Capacity()); }

  T* AllocateBlock(u32 n) {
    CORE_CHECK(u64(n) * sizeof(T) < (u64(1) << 48));
    return static_cast<T*>(Allocator()->Allocate(sizeof(T) * n, alignof(T)));
  }
  // Moves the first `count` elements into block, frees the old storage and adopts block.
  void Adopt(T* block, u32 count, T* capEnd) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (count) std::memcpy(static_cast<void*>(block), m_begin, sizeof(T) * count);
    } else {
      for (u32 i = 0; i < count; ++i) {
        new (block + i) T(std::move(m_begin[i]));
        m_begin[i].~T();
      }
    }
    if (m_begin) Allocator()->Free(m_begin, sizeof(T) * Capacity(), alignof(T));
    m_begin = block;
    m_end = block + count;
    m_capEnd = capEnd;
  }
  void Reallocate(u32 n) {
    const u32 size = Size();
    CORE_CHECK(n >= size);
    if (n == 0) return;
    T* block = AllocateBlock(n);
    Adopt(block, size, block + n);
  }
  void CopyFrom(const Vector& o) {
    Reserve(o.Size());
    for (const T& v : o) new (m_end++) T(v);
  }

  T* m_begin = nullptr;
  T* m_end = nullptr;
  T* m_capEnd = nullptr;
  IAllocator* m_allocator = nullptr;
  const char* m_poolName = nullptr;
};
