/*
 * Chains elements that share a bucket through an array parallel to the owner's, so a link is an
 * element number and not a pointer. Storage is allocated at the first Add and grows with the
 * highest element. Removal closes the gap, so the owner must remove the same element from its
 * array.
 */
#include "Core/Console/NameIndex.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

void NameIndex::ResizeChain(u32 n) {
  if (!m_buckets) {
    CORE_CHECK(m_bucketCount && (m_bucketCount & (m_bucketCount - 1)) == 0);
    m_buckets = static_cast<u32*>(GlobalHeap::Alloc(sizeof(u32) * m_bucketCount));
    // Bytes of 0xFF make each entry 0xFFFFFFFF, which is kNone.
    std::memset(m_buckets, 0xFF, sizeof(u32) * m_bucketCount);
  }
  u32* chain = static_cast<u32*>(GlobalHeap::Alloc(sizeof(u32) * n));
  if (m_chainSize) std::memcpy(chain, m_chain, sizeof(u32) * m_chainSize);
  std::memset(chain + m_chainSize, 0xFF, sizeof(u32) * (n - m_chainSize));
  if (m_chain) GlobalHeap::Free(m_chain);
  m_chain = chain;
  m_chainSize = n;
}

void NameIndex::Add(u32 hash, u32 element) {
  CORE_CHECK(element != kNone);
  if (element >= m_chainSize || !m_buckets) {
    // Element 40, for example, doubles 32 once and gives a chain of 64.
    u32 n = 32;
    while (n <= element) n *= 2;
    ResizeChain(n > m_chainSize ? n : m_chainSize);
  }
  u32& head = m_buckets[hash & (m_bucketCount - 1)];
  m_chain[element] = head;
  head = element;
}

void NameIndex::RemoveIndex(u32 hash, u32 element) {
  if (!m_buckets || element >= m_chainSize) return;
  // Points at the slot that holds the number, so a head and a later link are unlinked alike. The
  // hash must be the one given to Add, as just this bucket is searched.
  u32* link = &m_buckets[hash & (m_bucketCount - 1)];
  while (*link != kNone && *link != element) link = &m_chain[*link];
  if (*link == element) *link = m_chain[element];
  // After removing element 3, a reference to 5 becomes 4, and the memmove below brings the link of
  // 5 to slot 4.
  for (u32 b = 0; b < m_bucketCount; ++b)
    if (m_buckets[b] != kNone && m_buckets[b] > element) --m_buckets[b];
  for (u32 i = 0; i < m_chainSize; ++i)
    if (m_chain[i] != kNone && m_chain[i] > element) --m_chain[i];
  std::memmove(m_chain + element, m_chain + element + 1, sizeof(u32) * (m_chainSize - element - 1));
  m_chain[m_chainSize - 1] = kNone;
}

void NameIndex::ResetBuckets() {
  if (m_buckets) std::memset(m_buckets, 0xFF, sizeof(u32) * m_bucketCount);
  if (m_chain) std::memset(m_chain, 0xFF, sizeof(u32) * m_chainSize);
}

void NameIndex::Free() {
  if (m_buckets) GlobalHeap::Free(m_buckets);
  if (m_chain) GlobalHeap::Free(m_chain);
  m_buckets = m_chain = nullptr;
  m_chainSize = 0;
}
