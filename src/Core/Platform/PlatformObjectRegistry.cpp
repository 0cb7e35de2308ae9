/*
 * Keeps entries in an array in the order they were added and finds them by key through chained
 * hash buckets. Array positions are the links: a bucket holds the newest position, and `m_next`
 * leads from each position to the one added to that bucket before it. Entries leave only all
 * together in `Clear`, so the positions stay valid until then.
 */
#include "Core/Platform/PlatformObjectRegistry.h"

#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

PlatformObjectRegistry::PlatformObjectRegistry() { std::memset(m_buckets, 0xFF, sizeof m_buckets); }

PlatformObjectRegistry::~PlatformObjectRegistry() {
  Clear();
  GlobalHeap::Free(m_entries);
  GlobalHeap::Free(m_next);
}

PlatformObjectEntry* PlatformObjectRegistry::Add(u64 key, void* ownedBlock, void* data, u32 dataSize) {
  CORE_CHECK(Find(key) == nullptr);
  if (m_count == m_capacity) {
    // Capacity goes 16, 32, 64 and so on; both arrays grow together because they share positions.
    u32 cap = m_capacity ? m_capacity * 2 : 16;
    m_entries = static_cast<PlatformObjectEntry**>(GlobalHeap::Realloc(m_entries, cap * sizeof(void*)));
    m_next = static_cast<u32*>(GlobalHeap::Realloc(m_next, cap * sizeof(u32)));
    m_capacity = cap;
  }
  // Each entry has its own allocation, so growing the arrays doesn't move entries already handed
  // out.
  auto* e = static_cast<PlatformObjectEntry*>(GlobalHeap::Alloc(sizeof(PlatformObjectEntry)));
  new (e) PlatformObjectEntry{key, ownedBlock, data, dataSize};
  u32 b = Bucket(key);
  m_entries[m_count] = e;
  // The new entry becomes the chain head: if positions 0 and 5 share a bucket, `Find` visits 5,
  // then 0.
  m_next[m_count] = m_buckets[b];
  m_buckets[b] = m_count;
  ++m_count;
  return e;
}

PlatformObjectEntry* PlatformObjectRegistry::Find(u64 key) const {
  for (u32 i = m_buckets[Bucket(key)]; i != kNone; i = m_next[i]) {
    if (m_entries[i]->key == key) return m_entries[i];
  }
  return nullptr;
}

void PlatformObjectRegistry::Clear() {
  for (u32 i = 0; i < m_count; ++i) {
    PlatformObjectEntry* e = m_entries[i];
    GlobalHeap::Free(e->ownedBlock);
    GlobalHeap::Free(e->data);
    GlobalHeap::Free(e);
  }
  // Capacity is kept, so the whole chain array is reset, not just the used part.
  if (m_next) std::memset(m_next, 0xFF, m_capacity * sizeof(u32));
  m_count = 0;
  std::memset(m_buckets, 0xFF, sizeof m_buckets);
}

bool PlatformObjectRegistry::IndexIsEmpty() const {
  const u8* b = reinterpret_cast<const u8*>(m_buckets);
  for (size_t i = 0; i < sizeof m_buckets; ++i)
    if (b[i] != 0xFF) return false;
  const u8* n = reinterpret_cast<const u8*>(m_next);
  for (size_t i = 0; i < m_capacity * sizeof(u32); ++i)
    if (n[i] != 0xFF) return false;
  return true;
}
