#include "Game/AI/Navigation.h"

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/String.h"

void NavigationSystem::ResetGroundMesh() {
  m_groundLoaded = false;
  for (NavMeshSetLayer& layer : m_ground.layers) layer.tiles.Clear();
}

bool NavigationSystem::LoadGroundMesh(StringView path, u32 levelHash) {
  ResetGroundMesh();
  u8* data = nullptr;
  u64 size = 0;
  const String name(path);
  if (!FileSystem::ReadWholeFile(path, &data, &size) || size == 0) {
    if (data) GlobalHeap::Free(data);
    CORE_LOG(LOG_ERROR, "Load: Couldn't open file: `%s`", name.c_str());
    return false;
  }
  NavMeshFileCheck check;
  check.levelHash = levelHash;
  String error;
  const bool read = ReadNavMeshSetFile(data, size, check, m_ground, error);
  GlobalHeap::Free(data);
  if (!read) {
    if (!error.Empty()) CORE_LOG(LOG_ERROR, "%s", error.c_str());
    ResetGroundMesh();
    return false;
  }
  m_groundLoaded = true;
  for (u32& revision : m_revision) ++revision;
  return true;
}

bool NavigationSystem::ProcessAwaitingObstacles() {
  u32 taken = 0;
  while (taken < m_awaiting.Size() && m_obstacles.Size() < kMaxObstacles) m_obstacles.PushBack(m_awaiting[taken++]);
  for (u32 i = taken; i < m_awaiting.Size(); ++i) m_awaiting[i - taken] = m_awaiting[i];
  m_awaiting.Resize(m_awaiting.Size() - taken);
  return m_awaiting.Empty();
}
