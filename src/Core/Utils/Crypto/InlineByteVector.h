// A byte vector with N bytes of inline storage that moves to the global heap when it needs more,
// so that short decodes (Base64 of tokens and ids) allocate nothing. Once on the heap it stays there
// until freed or moved from. Plain value with one owner; no locking.
#pragma once
#include <cstring>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Memory/GlobalHeap.h"

template <u32 N>
class InlineByteVector {
  static_assert(N > 0, "inline storage must hold at least one byte");

 public:
  static constexpr u32 kInlineCapacity = N;

  InlineByteVector() = default;
  InlineByteVector(const InlineByteVector& o) { Append(o.Data(), o.m_size); }
  InlineByteVector(InlineByteVector&& o) noexcept { TakeFrom(o); }
  ~InlineByteVector() { FreeHeap(); }
  InlineByteVector& operator=(const InlineByteVector& o) {
    if (this != &o) {
      m_size = 0;
      Append(o.Data(), o.m_size);
    }
    return *this;
  }
  InlineByteVector& operator=(InlineByteVector&& o) noexcept {
    if (this != &o) {
      FreeHeap();
      TakeFrom(o);
    }
    return *this;
  }

  u32 Size() const { return m_size; }
  u32 size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  u32 Capacity() const { return m_heap ? m_capacity : N; }
  bool IsInline() const { return m_heap == nullptr; }
  u8* Data() { return m_heap ? m_heap : m_inline; }
  const u8* Data() const { return m_heap ? m_heap : m_inline; }
  u8* begin() { return Data(); }
  u8* end() { return Data() + m_size; }
  const u8* begin() const { return Data(); }
  const u8* end() const { return Data() + m_size; }
  u8& operator[](u32 i) {
    CORE_CHECK(i < m_size);
    return Data()[i];
  }
  u8 operator[](u32 i) const {
    CORE_CHECK(i < m_size);
    return Data()[i];
  }

  // Size 0; the storage is kept.
  void Clear() { m_size = 0; }
  // Size 0 and back to the inline storage.
  void Free() {
    FreeHeap();
    m_size = 0;
  }
  // Capacity at least n (exactly n when it has to move); the bytes are kept.
  void Reserve(u32 n) {
    if (n > Capacity()) Regrow(n);
  }
  // Size n; new bytes are zero.
  void Resize(u32 n) {
    if (n > Capacity()) Regrow(Grown(n));
    if (n > m_size) std::memset(Data() + m_size, 0, n - m_size);
    m_size = n;
  }
  void PushBack(u8 b) { Append(&b, 1); }
  void Append(const void* bytes, u32 n) {
    if (n == 0) return;
    CORE_CHECK(u64(m_size) + n <= 0xFFFFFFFFu);
    if (m_size + n > Capacity()) {
      // The source may lie inside this vector: keep the old block until the copy is done.
      u8* old = m_heap;
      const u8* src = static_cast<const u8*>(bytes);
      const u32 capacity = Grown(m_size + n);
      u8* block = static_cast<u8*>(GlobalHeap::Alloc(capacity, 16));
      std::memcpy(block, Data(), m_size);
      std::memcpy(block + m_size, src, n);
      m_heap = block;
      m_capacity = capacity;
      if (old) GlobalHeap::Free(old);
    } else {
      std::memmove(Data() + m_size, bytes, n);
    }
    m_size += n;
  }
  // Sets the size after the caller wrote bytes into Data() within the capacity.
  void SetSize(u32 n) {
    CORE_CHECK(n <= Capacity());
    m_size = n;
  }

  friend bool operator==(const InlineByteVector& a, const InlineByteVector& b) {
    return a.m_size == b.m_size && (a.m_size == 0 || std::memcmp(a.Data(), b.Data(), a.m_size) == 0);
  }

 private:
  u32 Grown(u32 needed) const {
    const u64 doubled = u64(Capacity()) * 2;
    return doubled > needed && doubled <= 0xFFFFFFFFu ? u32(doubled) : needed;
  }
  void Regrow(u32 capacity) {
    u8* block = static_cast<u8*>(GlobalHeap::Alloc(capacity, 16));
    std::memcpy(block, Data(), m_size);
    FreeHeap();
    m_heap = block;
    m_capacity = capacity;
  }
  void FreeHeap() {
    if (m_heap) GlobalHeap::Free(m_heap);
    m_heap = nullptr;
    m_capacity = 0;
  }
  void TakeFrom(InlineByteVector& o) {
    m_size = o.m_size;
    if (o.m_heap) {
      m_heap = o.m_heap;
      m_capacity = o.m_capacity;
      o.m_heap = nullptr;
      o.m_capacity = 0;
    } else {
      std::memcpy(m_inline, o.m_inline, o.m_size);
    }
    o.m_size = 0;
  }

  u8* m_heap = nullptr;
  u32 m_size = 0;
  u32 m_capacity = 0;  // of the heap block
  u8 m_inline[N];
};
