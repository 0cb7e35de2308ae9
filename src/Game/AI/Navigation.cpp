#include "Game/AI/Navigation.h"

bool NavigationSystem::ProcessAwaitingObstacles() {
  u32 taken = 0;
  while (taken < m_awaiting.Size() && m_obstacles.Size() < kMaxObstacles) m_obstacles.PushBack(m_awaiting[taken++]);
  for (u32 i = taken; i < m_awaiting.Size(); ++i) m_awaiting[i - taken] = m_awaiting[i];
  m_awaiting.Resize(m_awaiting.Size() - taken);
  return m_awaiting.Empty();
}
