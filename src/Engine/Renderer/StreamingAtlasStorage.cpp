#include "Engine/Renderer/StreamingAtlasStorage.h"

void StreamingAtlasedAssetStorage::RequestReload(bool second) {
  LockGuard<CriticalSection> guard(m_lock);
  m_reloadRequested = true;
  // A later request without an argument leaves an earlier one's flag for the reload that takes both.
  m_reloadSecond = m_reloadSecond || second;
}

bool StreamingAtlasedAssetStorage::TakeReloadRequest(bool* second) {
  LockGuard<CriticalSection> guard(m_lock);
  if (!m_reloadRequested) return false;
  if (second) *second = m_reloadSecond;
  m_reloadRequested = false;
  m_reloadSecond = false;
  return true;
}

StreamingAtlasedAssetStorage& SceneRendererAtlasStorage() {
  static StreamingAtlasedAssetStorage storage;
  return storage;
}
