/*
 * Holds the process's one texture manager behind a global pointer and guards its quality level
 * with a spin lock. Create traps while a manager exists, so a second one needs Destroy first.
 */
#include "Engine/Renderer/StaticTextureAssets.h"

#include "Core/Base/Assert.h"

namespace {
StaticTextureAssetManager* g_manager = nullptr;
}

StaticTextureAssetManager* StaticTextureAssetManager::Get() { return g_manager; }

void StaticTextureAssetManager::Create(i32 quality) {
  CORE_CHECK(g_manager == nullptr);
  g_manager = new StaticTextureAssetManager();
  g_manager->SetQuality(quality);
}

// Deleting null does nothing, so this may run without a Create.
void StaticTextureAssetManager::Destroy() {
  delete g_manager;
  g_manager = nullptr;
}

void StaticTextureAssetManager::SetQuality(i32 quality) {
  CORE_CHECK(quality >= 0 && quality <= kMaxQuality);
  LockGuard<SpinLock> g(m_lock);
  m_quality = quality;
}

i32 StaticTextureAssetManager::Quality() const {
  LockGuard<SpinLock> g(m_lock);
  return m_quality;
}
