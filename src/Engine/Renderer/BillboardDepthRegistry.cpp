/*
 * Hands out one shared, reference-counted record per model name and drops unused ones in a
 * separate sweep. Acquire finds or makes a record, Release only lowers its count, and
 * ReleaseUnused frees it later. Each of these holds the same lock.
 */
#include "Engine/Renderer/BillboardDepthRegistry.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Renderer/RenderPools.h"

namespace {
// The record was built by placement new in pool memory, so its destructor is called by hand before
// the memory goes back.
void FreeRecord(BillboardDepthTexture* record) {
  record->~BillboardDepthTexture();
  RenderPools::BillboardDepthTextures().Free(record);
}
}  // namespace

// The low half of the reference word counts down from 0xFFFF.
u32 BillboardDepthRegistry::References(const BillboardDepthTexture& record) {
  return 0xFFFFu - (record.refWord & 0xFFFFu);
}

BillboardDepthRegistry::~BillboardDepthRegistry() {
  for (BillboardDepthTexture* record : m_records) FreeRecord(record);
}

BillboardDepthTexture* BillboardDepthRegistry::Acquire(u32 modelName) {
  LockGuard<CriticalSection> guard(m_lock);
  for (BillboardDepthTexture* record : m_records) {
    if (record->modelName != modelName) continue;
    // At 0xFFFF references the low half is 0, and one more decrement would borrow from the upper
    // half of the word.
    CORE_CHECK(References(*record) < 0xFFFFu);
    --record->refWord;
    return record;
  }
  auto* record = new (RenderPools::BillboardDepthTextures().Allocate()) BillboardDepthTexture();
  record->modelName = modelName;
  record->slot = m_records.Size();
  // 0xFFFF - 0xFFFE = 1: the caller's own reference.
  record->refWord = 0xFFFEu;
  m_records.PushBack(record);
  return record;
}

void BillboardDepthRegistry::Release(BillboardDepthTexture* record) {
  LockGuard<CriticalSection> guard(m_lock);
  CORE_CHECK(record && References(*record) > 0);
  ++record->refWord;
}

void BillboardDepthRegistry::ReleaseUnused(bool force) {
  LockGuard<CriticalSection> guard(m_lock);
  for (u32 i = 0; i < m_records.Size();) {
    BillboardDepthTexture* record = m_records[i];
    const bool baking = record->bakeState.load() == BAKE_RUNNING;
    if (References(*record) != 0 || (baking && !force)) {
      ++i;
      continue;
    }
    // EraseSwap fills place i from the end of the array, so i stays put to examine the record that
    // moved in.
    FreeRecord(record);
    m_records.EraseSwap(i);
  }
}

u32 BillboardDepthRegistry::RecordCount() {
  LockGuard<CriticalSection> guard(m_lock);
  return m_records.Size();
}

BillboardDepthRegistry& BillboardDepthRegistry::Get() {
  static BillboardDepthRegistry registry;
  return registry;
}
