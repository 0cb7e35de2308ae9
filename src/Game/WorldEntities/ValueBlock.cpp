/*
 * Lays values out by moving an end position up to each value's alignment, first as pure counting
 * and then in a real buffer, so the same calls in the same order land on the same offsets. Placing
 * a value also records its offset and functions in two lists: copying runs the copy list over a
 * raw byte copy, and resetting runs the destroy list before the buffer is freed. InitFrom appends
 * into room already reserved, while CopyFrom reserves its own. No call grows a buffer, so Reserve
 * must come before the first sized Allocate.
 */
#include "Game/WorldEntities/ValueBlock.h"

#include <cstring>
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"

namespace {
// Rounds up: 13 at alignment 8 gives (13 + 7) & ~7 = 16. The 64-bit sum keeps the carry of a value
// near 4 GiB, so the callers' range checks can see it.
u64 AlignUp(u64 value, u32 alignment) {
  CORE_CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= ValueBlock::kBufferAlignment);
  return (value + alignment - 1) & ~u64(alignment - 1);
}

// A value with a destructor but no copy function would be destroyed once per raw copy of its bytes.
void CheckFunctions(ValueCopyFn copy, ValueDestroyFn destroy) { CORE_CHECK(destroy == nullptr || copy != nullptr); }
}  // namespace

void* ValueBlockMeasure::Allocate(u32 size, u32 alignment, ValueCopyFn copy, ValueDestroyFn destroy) {
  CheckFunctions(copy, destroy);
  const u64 start = AlignUp(m_end, alignment);
  CORE_CHECK(start + size <= 0xFFFFFFFFull);
  m_lastOffset = u32(start);
  m_end = u32(start + size);
  if (destroy) ++m_destructorCount;
  if (copy) ++m_copyCount;
  return nullptr;
}

ValueBlock::ValueBlock() : m_destructors("ValueBlock.destructors"), m_copies("ValueBlock.copies") {}

ValueBlock::~ValueBlock() { Reset(); }

void* ValueBlock::Allocate(u32 size, u32 alignment, ValueCopyFn copy, ValueDestroyFn destroy) {
  CheckFunctions(copy, destroy);
  const u64 offset = AlignUp(UsedBytes(), alignment);
  CORE_CHECK(offset + size <= CapacityBytes());  // more than the measuring pass reserved
  m_end = m_begin + offset + size;
  // The entry exists before the value does: the caller must construct the value at the returned
  // address before the block is reset or copied.
  if (copy) m_copies.PushBack(CopyEntry{offset, copy});
  if (destroy) m_destructors.PushBack(DestroyEntry{offset, destroy});
  return m_begin + offset;
}

bool ValueBlock::Reserve(u32 bytes, u32 destructorCount, u32 copyCount) {
  CORE_CHECK(m_begin == nullptr);
  if (bytes > kMaxBytes) {
    CORE_LOG(LOG_ERROR, "ValueBlock: %u bytes asked, at most %u fit 16-bit offsets", bytes, kMaxBytes);
    return false;
  }
  if (bytes != 0) {
    m_begin = static_cast<u8*>(GlobalHeap::Alloc(bytes, kBufferAlignment));
    m_end = m_begin;
    m_capEnd = m_begin + bytes;
  }
  m_destructors.Reserve(destructorCount);
  m_copies.Reserve(copyCount);
  return true;
}

void ValueBlock::Reset() {
  for (const DestroyEntry& e : m_destructors) e.fn(m_begin + (e.offset & 0xFFFF));
  if (m_begin) GlobalHeap::FreeSized(m_begin, CapacityBytes(), kBufferAlignment);
  m_begin = m_end = m_capEnd = nullptr;
  m_destructors.Clear();
  m_copies.Clear();
}

void ValueBlock::InitFrom(const ValueBlock& layout) {
  CORE_CHECK(&layout != this);
  const u32 size = layout.UsedBytes();
  // With 20 bytes used the layout starts at 32; a 16-byte start preserves the alignment of each
  // value inside it.
  const u64 start = AlignUp(UsedBytes(), kBufferAlignment);
  CORE_CHECK(start + size <= CapacityBytes());
  // Returns before the end moves to the boundary and before memcpy could be given null pointers.
  if (size == 0 && layout.m_destructors.Empty() && layout.m_copies.Empty()) return;
  u8* base = m_begin + start;
  std::memcpy(base, layout.m_begin, size);
  m_end = base + size;
  for (const DestroyEntry& e : layout.m_destructors)
    m_destructors.PushBack(DestroyEntry{(e.offset & 0xFFFF) + start, e.fn});
  for (const CopyEntry& e : layout.m_copies) {
    const u64 offset = e.offset & 0xFFFF;
    m_copies.PushBack(CopyEntry{offset + start, e.fn});
    e.fn(base + offset, layout.m_begin + offset);
  }
}

void ValueBlock::CopyFrom(const ValueBlock& other) {
  CORE_CHECK(&other != this);
  // Reserves the bytes used, not the other's capacity, so the copy comes out full, with no room
  // for a further sized value.
  const bool reserved = Reserve(other.UsedBytes(), other.m_destructors.Size(), other.m_copies.Size());
  CORE_CHECK(reserved);  // the other block fits, so this one does
  if (m_begin) std::memcpy(m_begin, other.m_begin, other.UsedBytes());
  for (const CopyEntry& e : other.m_copies) {
    const u64 offset = e.offset & 0xFFFF;
    e.fn(m_begin + offset, other.m_begin + offset);
  }
  m_end = m_capEnd;
  for (const DestroyEntry& e : other.m_destructors) m_destructors.PushBack(e);
  for (const CopyEntry& e : other.m_copies) m_copies.PushBack(e);
}

void ValueBlock::Swap(ValueBlock& other) {
  std::swap(m_begin, other.m_begin);
  std::swap(m_end, other.m_end);
  std::swap(m_capEnd, other.m_capEnd);
  std::swap(m_destructors, other.m_destructors);
  std::swap(m_copies, other.m_copies);
}
