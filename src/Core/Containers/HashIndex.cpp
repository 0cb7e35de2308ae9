/*
 * Hash index that stores only u32 indices, while the elements and keys stay with the caller. A
 * bucket holds the index added last, and m_chain[index] holds the next one, up to kNone. Add
 * allocates the arrays when they are first needed; Free and moves put back the shared empty
 * buckets with mask 0.
 */
#include "Core/Containers/HashIndex.h"

#include <cstring>

#include "Core/Containers/Bits.h"

HashIndex::HashIndex(u32 bucketCount, IAllocator* allocator) : m_bucketCount(bucketCount), m_allocator(allocator) {
  // Buckets are chosen with hash & (count - 1), which reaches every bucket only for a power of
  // two.
  CORE_CHECK(IsPowerOfTwo(bucketCount));
}

HashIndex::HashIndex(const HashIndex& o) : m_bucketCount(o.m_bucketCount), m_allocator(o.m_allocator) { CopyFrom(o); }

HashIndex::HashIndex(HashIndex&& o) noexcept
    : m_buckets(o.m_buckets),
      m_chain(o.m_chain),
      m_bucketCount(o.m_bucketCount),
      m_chainSize(o.m_chainSize),
      m_mask(o.m_mask),
      m_allocator(o.m_allocator) {
  o.m_buckets = SharedEmpty();
  o.m_chain = nullptr;
  o.m_chainSize = 0;
  o.m_mask = 0;
}

HashIndex& HashIndex::operator=(const HashIndex& o) {
  if (this != &o) {
    // Must precede the new bucket count, since Free passes the old one as the allocation size. The
    // target keeps its own allocator.
    Free();
    m_bucketCount = o.m_bucketCount;
    CopyFrom(o);
  }
  return *this;
}

HashIndex& HashIndex::operator=(HashIndex&& o) noexcept {
  if (this != &o) {
    Free();
    m_buckets = o.m_buckets;
    m_chain = o.m_chain;
    m_bucketCount = o.m_bucketCount;
    m_chainSize = o.m_chainSize;
    m_mask = o.m_mask;
    // The allocator moves along with the arrays, because they must be freed by the one that made
    // them.
    m_allocator = o.m_allocator;
    o.m_buckets = SharedEmpty();
    o.m_chain = nullptr;
    o.m_chainSize = 0;
    o.m_mask = 0;
  }
  return *this;
}

void HashIndex::CopyFrom(const HashIndex& o) {
  if (!o.IsAllocated()) return;
  ResizeChain(o.m_chainSize);
  std::memcpy(m_buckets, o.m_buckets, sizeof(u32) * m_bucketCount);
  std::memcpy(m_chain, o.m_chain, sizeof(u32) * m_chainSize);
}

void HashIndex::AllocateBuckets() {
  m_buckets = static_cast<u32*>(Allocator()->Allocate(sizeof(u32) * m_bucketCount, alignof(u32)));
  // Bytes of 0xFF make every u32 0xFFFFFFFF, the empty mark kNone.
  std::memset(m_buckets, 0xFF, sizeof(u32) * m_bucketCount);
  m_mask = m_bucketCount - 1;
}

// Only grows, keeping existing links and marking new ones empty; 0 releases everything.
void HashIndex::ResizeChain(u32 n) {
  if (n == 0) {
    Free();
    return;
  }
  if (!IsAllocated()) AllocateBuckets();
  if (n <= m_chainSize) return;
  u32* chain = static_cast<u32*>(Allocator()->Allocate(sizeof(u32) * n, alignof(u32)));
  if (m_chainSize) std::memcpy(chain, m_chain, sizeof(u32) * m_chainSize);
  std::memset(chain + m_chainSize, 0xFF, sizeof(u32) * (n - m_chainSize));
  if (m_chain) Allocator()->Free(m_chain, sizeof(u32) * m_chainSize, alignof(u32));
  m_chain = chain;
  m_chainSize = n;
}

void HashIndex::Free() {
  if (IsAllocated()) Allocator()->Free(m_buckets, sizeof(u32) * m_bucketCount, alignof(u32));
  if (m_chain) Allocator()->Free(m_chain, sizeof(u32) * m_chainSize, alignof(u32));
  m_buckets = SharedEmpty();
  m_chain = nullptr;
  m_chainSize = 0;
  m_mask = 0;
}

void HashIndex::Reset(u32 bucketCount) {
  CORE_CHECK(IsPowerOfTwo(bucketCount));
  Free();
  m_bucketCount = bucketCount;
}

void HashIndex::Clear() {
  if (!IsAllocated()) return;
  std::memset(m_buckets, 0xFF, sizeof(u32) * m_bucketCount);
  std::memset(m_chain, 0xFF, sizeof(u32) * m_chainSize);
}

// The index must not be linked already: a second Add overwrites its link and can close the chain
// into a loop.
void HashIndex::Add(u32 hash, u32 index) {
  CORE_CHECK(index != kNone);
  if (index >= m_chainSize) {
    // Strictly above, because `index` itself needs a place: 32 asks for 64 links, or kMinChain if
    // larger.
    u64 n = NextPowerOfTwoAbove(index);
    if (n < kMinChain) n = kMinChain;
    CORE_CHECK(n <= 0x80000000ull);
    ResizeChain(static_cast<u32>(n));
  }
  u32& head = m_buckets[hash & m_mask];
  m_chain[index] = head;
  head = index;
}

// `link` points at the bucket or at the previous chain place, so head and middle are unlinked
// alike. With chain 7, 3, 1, removing 3 sets m_chain[7] to 1. The hash must be the one used in
// Add, or the walk may miss the index.
void HashIndex::Remove(u32 hash, u32 index) {
  if (index >= m_chainSize) return;
  u32* link = &m_buckets[hash & m_mask];
  while (*link != kNone) {
    if (*link == index) {
      *link = m_chain[index];
      return;
    }
    link = &m_chain[*link];
  }
}

// For a caller that erases an element and shifts later ones down: after removing 3, index 5
// becomes 4 and its link moves to m_chain[4]. Visits every bucket and link.
void HashIndex::RemoveIndex(u32 hash, u32 index) {
  if (index >= m_chainSize) return;
  Remove(hash, index);
  for (u32 b = 0; b < m_bucketCount; ++b) {
    u32 v = m_buckets[b];
    if (v != kNone && v > index) m_buckets[b] = v - 1;
  }
  for (u32 i = 0; i < m_chainSize; ++i) {
    u32 v = m_chain[i];
    if (v != kNone && v > index) m_chain[i] = v - 1;
  }
  std::memmove(m_chain + index, m_chain + index + 1, sizeof(u32) * (m_chainSize - index - 1));
  m_chain[m_chainSize - 1] = kNone;
}
