/*
 * Keeps the bytes in one heap block marked by its start, the end of the data and the end of the
 * capacity; Append grows that block, while Read copies from readOffset and advances it, once a
 * caller has set the offset to 0 or more.
 */
#include "Core/Utils/BitStream/ByteBuffer.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

namespace {
size_t Pad16(u64 n) { return size_t((n + 15) & ~u64(15)); }
}  // namespace

ByteBuffer::~ByteBuffer() {
  if (m_begin && GlobalHeap::IsAlive()) GlobalHeap::Free(m_begin);
}

void ByteBuffer::ResetAndReserve(u32 n) {
  m_end = m_begin;
  if (Capacity() < n) {
    u8* block = static_cast<u8*>(GlobalHeap::Alloc(Pad16(n)));
    CORE_CHECK(block);
    if (m_begin && GlobalHeap::IsAlive()) GlobalHeap::Free(m_begin);
    m_begin = m_end = block;
    m_capacityEnd = block + n;
  }
  readOffset = -1;
}

void ByteBuffer::Append(const void* data, u32 len) {
  if (len == 0) return;
  u64 size = Size(), need = size + len;
  CORE_CHECK(need <= 0x7FFFFFFFu);  // readOffset is 32-bit signed
  if (need > Capacity()) {
    // Grows to at least double: a full buffer of 100 bytes goes to 200 for 10 more, but to 250 for
    // 150 more.
    u64 cap = std::max(size * 2, need);
    cap = std::min<u64>(cap, 0x7FFFFFFFu);
    u8* block = static_cast<u8*>(GlobalHeap::Realloc(m_begin, Pad16(cap)));
    m_begin = block;
    m_capacityEnd = block + cap;
  }
  m_end = m_begin + size;
  std::memcpy(m_end, data, len);
  m_end += len;
}

bool ByteBuffer::Read(void* dst, u32 len) {
  if (readOffset < 0 || u64(readOffset) + len > Size()) return false;
  if (len) std::memcpy(dst, m_begin + readOffset, len);
  readOffset += i32(len);
  return true;
}
