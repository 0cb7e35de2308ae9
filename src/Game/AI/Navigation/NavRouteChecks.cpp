/*
 * Judges candidate end points by squared distance, by a raycast or by a failed distance query, and
 * chains such tests. The two mesh tests ask the navigation system on each call and refuse the
 * point when it is absent or the layer type is out of range.
 */
#include "Game/AI/Navigation/NavRouteChecks.h"

#include "Game/AI/Navigation/Navigation.h"

bool RingCheck::AcceptPoint(const f32* p) {
  const f32 dx = p[0] - m_centre.x, dy = p[1] - m_centre.y, dz = p[2] - m_centre.z;
  const f32 d2 = dx * dx + dy * dy + dz * dz;
  return m_minSq < d2 && d2 < m_maxSq;
}

bool StraightLineCheck::AcceptPoint(const f32* p) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav || m_type > static_cast<u32>(NAVMESH_LARGE)) return false;
  return !nav->NavRaycast(static_cast<ENavMeshType>(m_type), m_from, Vec4(p[0], p[1], p[2], 1.0f), nullptr);
}

bool NavUnreachableCondition::AcceptPoint(const f32* p) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav || m_type >= static_cast<u32>(NAVMESH_TYPE_COUNT)) return false;
  const ENavMeshType type = static_cast<ENavMeshType>(m_type);
  // GetDistance also fails on an unbuilt layer, which the negation below would turn into an
  // acceptance.
  if (!nav->Layer(type).Built()) return false;
  f32 distance = 0.0f;
  return !nav->GetDistance(type, Vec4(p[0], p[1], p[2], 1.0f), m_target, distance, 0);
}

bool CombinedCheck::AcceptPoint(const f32* p) {
  for (u32 i = 0; i < m_count; ++i)
    if (!m_checks[i]->AcceptPoint(p)) return false;
  return true;
}

bool CombinedCheck::AcceptArea(u8 area) {
  for (u32 i = 0; i < m_count; ++i)
    if (!m_checks[i]->AcceptArea(area)) return false;
  return true;
}
