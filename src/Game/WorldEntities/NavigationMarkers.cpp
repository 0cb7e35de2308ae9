#include "Game/WorldEntities/NavigationMarkers.h"

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/Matrix4.h"

DURN_RTTI_CLASS(NavMeshBound, EngineEntity);
DURN_RTTI_CLASS(AirNavigationHelper, BaseEntity);

namespace {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kBoundRows[] = {
    {"navmesh_class", kLoaded, nullptr, "m_navmeshClass", DURN_FIELD(NavMeshBound, m_navmeshClass), PropertyKind::Int},
};
const PropertyRow kAirRows[] = {
    {"local_end", kLoaded, nullptr, "m_localEnd", DURN_FIELD(AirNavigationHelper, m_localEnd), PropertyKind::Float4},
};
constexpr Aabb kUnitCube{Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)};
}  // namespace

// Neither the engine entity nor the base entity has rows of its own.
const PropertyTable NavMeshBound::s_properties = {kBoundRows, 1, nullptr};
const PropertyTable AirNavigationHelper::s_properties = {kAirRows, 1, nullptr};

NavMeshBound::NavMeshBound() {
  m_localBoundsMin = kUnitCube.min;
  m_localBoundsMax = kUnitCube.max;
  List::Add(this);
}

NavMeshBound::~NavMeshBound() { List::Remove(this); }

OrientedBox NavMeshBound::WorldBox() const {
  return OrientedBox::FromAabbAndMatrix(kUnitCube, GetTransform().ToMatrixWithScale());
}

Aabb NavMeshBound::WorldBounds() const {
  const Matrix4 m = GetTransform().ToMatrixWithScale();
  Aabb box{Vec3(INFINITY, INFINITY, INFINITY), Vec3(-INFINITY, -INFINITY, -INFINITY)};
  for (u32 corner = 0; corner < 8; ++corner) {
    const Vec3 local((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f, (corner & 4) ? 0.5f : -0.5f);
    const Vec3 p = m.TransformPoint(local);
    box.min = Vec3(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
    box.max = Vec3(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
  }
  return box;
}

const NavMeshBound* NavMeshBound::FirstOfClass(i32 navmeshClass) {
  for (const NavMeshBound* bound : List::All())
    if (bound->m_navmeshClass == navmeshClass) return bound;
  return nullptr;
}

AirNavigationHelper::AirNavigationHelper() { List::Add(this); }

// The list's removal traps for a helper it does not hold.
AirNavigationHelper::~AirNavigationHelper() { List::Remove(this); }

void AirNavigationHelper::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const Vec3 end = m_localEnd.Xyz();
  if (end.x == 0.0f && end.y == 0.0f && end.z == 0.0f) return;
  m_localBoundsMin = Vec3(std::fmin(m_localBoundsMin.x, end.x), std::fmin(m_localBoundsMin.y, end.y),
                          std::fmin(m_localBoundsMin.z, end.z));
  m_localBoundsMax = Vec3(std::fmax(m_localBoundsMax.x, end.x), std::fmax(m_localBoundsMax.y, end.y),
                          std::fmax(m_localBoundsMax.z, end.z));
}

NavOffMeshConnection AirNavigationHelper::Connection() const {
  NavOffMeshConnection c;
  c.start = GetTransform().position;
  c.end = GetTransform().ToMatrixWithScale().TransformPoint(m_localEnd.Xyz());
  c.radius = 1.0f;
  c.area = 1;
  c.flags = 1;
  return c;
}
