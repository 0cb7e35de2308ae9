/*
 * Hands out slot numbers for two kinds of records without touching the buffers themselves.
 * Transform ranges come from a sorted list of free ranges, first fit; instance slots come from a
 * stack of freed indices, then from a rising counter.
 */
#include "Engine/Renderer/MeshUploads.h"

#include "Core/Base/Assert.h"

TransformsBufferUploader::TransformsBufferUploader(u32 capacity) : m_capacity(capacity) {
  if (capacity) m_free.PushBack(Range{0, capacity});
}

u32 TransformsBufferUploader::Allocate(u32 count) {
  if (count == 0) return kNone;
  for (u32 i = 0; i < m_free.Size(); ++i) {
    Range& r = m_free[i];
    if (r.count < count) continue;
    const u32 first = r.first;
    r.first += count;
    r.count -= count;
    if (r.count == 0) m_free.EraseAt(i);
    m_used += count;
    return first;
  }
  return kNone;
}

void TransformsBufferUploader::Free(u32 first, u32 count) {
  // Subtracting from the capacity avoids the overflow that first + count could have.
  CORE_CHECK(count > 0 && first < m_capacity && count <= m_capacity - first && count <= m_used);
  u32 at = 0;
  while (at < m_free.Size() && m_free[at].first < first) ++at;
  // The range must not overlap a free neighbour.
  CORE_CHECK(at == 0 || m_free[at - 1].first + m_free[at - 1].count <= first);
  CORE_CHECK(at == m_free.Size() || first + count <= m_free[at].first);
  m_used -= count;
  const bool joinsPrev = at > 0 && m_free[at - 1].first + m_free[at - 1].count == first;
  const bool joinsNext = at < m_free.Size() && first + count == m_free[at].first;
  // With {0,4} and {6,2} free, freeing 4,2 closes the gap and leaves the single range {0,8}.
  if (joinsPrev && joinsNext) {
    m_free[at - 1].count += count + m_free[at].count;
    m_free.EraseAt(at);
  } else if (joinsPrev) {
    m_free[at - 1].count += count;
  } else if (joinsNext) {
    m_free[at].first = first;
    m_free[at].count += count;
  } else {
    m_free.Insert(at, Range{first, count});
  }
}

u32 InstancesDataManager::Allocate() {
  u32 index;
  if (!m_free.Empty()) {
    index = m_free.Back();
    m_free.PopBack();
  } else {
    if (m_next >= m_capacity) return kNone;
    index = m_next++;
    // Grows in step with m_next, so every index below m_next has an entry.
    m_inUse.PushBack(0);
  }
  m_inUse[index] = 1;
  return index;
}

void InstancesDataManager::Free(u32 index) {
  CORE_CHECK(index < m_next && m_inUse[index]);
  m_inUse[index] = 0;
  m_free.PushBack(index);
}
