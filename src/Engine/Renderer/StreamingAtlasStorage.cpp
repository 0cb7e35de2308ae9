/*
 * Keeps one counted record per interned image path, plus a pending reload request. Acquire finds
 * or makes a record, Release only lowers its count, and ReleaseUnreferenced later destroys those
 * at zero, so a path acquired again in between gets its old record back. Records are constructed
 * in pool memory, which is why freeing one takes an explicit destructor call followed by the
 * pool's Free.
 */
#include "Engine/Renderer/StreamingAtlasStorage.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/FilePath.h"
#include "Engine/Renderer/RenderPools.h"

void StreamingAtlasedAssetStorage::RequestReload(bool second) {
  LockGuard<CriticalSection> guard(m_lock);
  m_reloadRequested = true;
  // A later request without an argument leaves an earlier one's flag for the reload that takes both.
  m_reloadSecond = m_reloadSecond || second;
}

bool StreamingAtlasedAssetStorage::TakeReloadRequest(bool* second) {
  LockGuard<CriticalSection> guard(m_lock);
  if (!m_reloadRequested) return false;
  // A null `second` is allowed, but the flag is still cleared with the request.
  if (second) *second = m_reloadSecond;
  m_reloadRequested = false;
  m_reloadSecond = false;
  return true;
}

StreamingAtlasedAssetStorage::~StreamingAtlasedAssetStorage() {
  for (StreamingAtlasedAsset* asset : m_records) {
    asset->~StreamingAtlasedAsset();
    RenderPools::StreamingAtlasedAssets().Free(asset);
  }
}

StreamingAtlasedAsset* StreamingAtlasedAssetStorage::Acquire(StringView path) {
  // Normalising before interning lets different spellings meet in one id: ui\icon and ui/icon
  // share a record.
  FilePath normalized(path);
  normalized.ToForwardSlashes();
  normalized.SetExtension(StringView(""));
  const u32 nameId = NameTable::Intern(normalized.View());
  LockGuard<CriticalSection> guard(m_lock);
  for (StreamingAtlasedAsset* asset : m_records) {
    if (asset->nameId != nameId) continue;
    ++asset->refs;
    return asset;
  }
  StreamingAtlasedAsset* asset = new (RenderPools::StreamingAtlasedAssets().Allocate()) StreamingAtlasedAsset();
  asset->nameId = nameId;
  asset->slot = m_records.Size();
  asset->storage = this;
  asset->refs = 1;
  m_records.PushBack(asset);
  return asset;
}

void StreamingAtlasedAssetStorage::Release(StreamingAtlasedAsset* asset) {
  LockGuard<CriticalSection> guard(m_lock);
  CORE_CHECK(asset && asset->storage == this && asset->refs > 0);
  --asset->refs;
}

void StreamingAtlasedAssetStorage::ReleaseUnreferenced() {
  LockGuard<CriticalSection> guard(m_lock);
  // The index moves on only past a kept record, because an erase puts the last one at i. With
  // counts 0, 1, 0 the third record lands at index 0 and is tested there next.
  for (u32 i = 0; i < m_records.Size();) {
    StreamingAtlasedAsset* asset = m_records[i];
    if (asset->refs != 0) {
      ++i;
      continue;
    }
    asset->released = true;
    asset->~StreamingAtlasedAsset();
    RenderPools::StreamingAtlasedAssets().Free(asset);
    m_records.EraseSwap(i);
  }
}

u32 StreamingAtlasedAssetStorage::RecordCount() {
  LockGuard<CriticalSection> guard(m_lock);
  return m_records.Size();
}

StreamingAtlasedAssetStorage& SceneRendererAtlasStorage() {
  static StreamingAtlasedAssetStorage storage;
  return storage;
}
