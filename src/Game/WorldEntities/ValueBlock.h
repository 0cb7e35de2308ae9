// Typed value blocks: the values of one behaviour-tree instance (blackboard and node state) in one
// contiguous buffer instead of one allocation per value.
//
// A layout is measured first (`ValueBlockMeasure` counts bytes, destructors and copy functions), the
// block is reserved once at that size, then each value is placed with `Allocate` at its aligned offset.
// The block remembers which values need a destructor and which a copy function, so it can be copied,
// swapped and destroyed whole; values without either are plain bytes and travel by the raw copy.
//
// Rules: offsets are 16-bit, so a buffer holds at most 65,535 bytes (`Reserve` refuses more with an
// ERROR). Placing more than was reserved, reserving twice, or giving a destructor without a copy
// function (a raw copy would then be destroyed twice) are broken invariants and trap. The buffer is
// 16-byte aligned. Not thread-safe; one owner at a time.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

// Copy-constructs the value at `destination` (which holds a raw copy of the source's bytes) from `source`.
using ValueCopyFn = void (*)(void* destination, const void* source);
using ValueDestroyFn = void (*)(void* value);

// What a layout pass places values through: the measure or the block itself.
class ValueBlockAllocator {
 public:
  virtual ~ValueBlockAllocator() = default;
  // The value's address, or null from a measuring pass. `alignment` is a power of two up to 16.
  virtual void* Allocate(u32 size, u32 alignment, ValueCopyFn copy, ValueDestroyFn destroy) = 0;
};

// The counting pass: sizes a block before it exists.
class ValueBlockMeasure final : public ValueBlockAllocator {
 public:
  void* Allocate(u32 size, u32 alignment, ValueCopyFn copy, ValueDestroyFn destroy) override;

  u32 Size() const { return m_end; }
  u32 LastOffset() const { return m_lastOffset; }
  u32 DestructorCount() const { return m_destructorCount; }
  u32 CopyCount() const { return m_copyCount; }

 private:
  u32 m_end = 0;
  u32 m_lastOffset = 0;
  u32 m_destructorCount = 0;
  u32 m_copyCount = 0;
};

class ValueBlock final : public ValueBlockAllocator {
 public:
  static constexpr u32 kMaxBytes = 0xFFFF;
  static constexpr u32 kBufferAlignment = 16;

  ValueBlock();
  ~ValueBlock() override;
  ValueBlock(const ValueBlock&) = delete;
  ValueBlock& operator=(const ValueBlock&) = delete;

  void* Allocate(u32 size, u32 alignment, ValueCopyFn copy, ValueDestroyFn destroy) override;
  // Allocates the buffer (none for 0 bytes) and reserves both lists. The block must hold no buffer.
  // False, with an ERROR and nothing changed, for more than kMaxBytes.
  bool Reserve(u32 bytes, u32 destructorCount, u32 copyCount);
  bool Reserve(const ValueBlockMeasure& measure) {
    return Reserve(measure.Size(), measure.DestructorCount(), measure.CopyCount());
  }
  // Destroys every value in list order, frees the buffer and empties both lists.
  void Reset();
  // Appends a layout's values (its bytes as defaults, copied through its copy functions) at the next
  // 16-byte boundary; the reserved room must hold them.
  void InitFrom(const ValueBlock& layout);
  // Builds this (empty) block as a copy of `other`.
  void CopyFrom(const ValueBlock& other);
  void Swap(ValueBlock& other);

  u8* Data() const { return m_begin; }
  u32 UsedBytes() const { return u32(m_end - m_begin); }
  u32 CapacityBytes() const { return u32(m_capEnd - m_begin); }
  u32 DestructorCount() const { return m_destructors.Size(); }
  u32 CopyCount() const { return m_copies.Size(); }

 private:
  struct DestroyEntry {
    u64 offset;  // low 16 bits
    ValueDestroyFn fn;
  };
  struct CopyEntry {
    u64 offset;  // low 16 bits
    ValueCopyFn fn;
  };
  static_assert(sizeof(DestroyEntry) == 16 && sizeof(CopyEntry) == 16);

  u8* m_begin = nullptr;
  u8* m_end = nullptr;
  u8* m_capEnd = nullptr;
  Vector<DestroyEntry> m_destructors;
  Vector<CopyEntry> m_copies;
};

// Copy and destroy functions for a C++ type placed in a block.
template <class T>
struct ValueFunctions {
  static void Copy(void* destination, const void* source) { new (destination) T(*static_cast<const T*>(source)); }
  static void Destroy(void* value) { static_cast<T*>(value)->~T(); }
};
