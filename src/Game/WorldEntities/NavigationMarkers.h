// Markers level designers place to shape the navigation meshes built for the AI; none is visible in
// the game or collides. `NavMeshBound` is a box limiting the volume a mesh is built in (one class of
// bound per kind of mesh); `AirNavigationHelper` is a straight link from the entity to an end point
// given in its local frame. The mesh builders find them through the classes' lists of live entities
// (creation order while none is removed). Main thread only.
#pragma once
#include "Core/Math/Box.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

// A link between two points for the mesh builder, with the flag values the navigation mesh gives
// meaning to.
struct NavOffMeshConnection {
  Vec3 start;
  Vec3 end;
  f32 radius = 1.0f;
  u32 area = 0;
  u32 flags = 0;
};

class alignas(16) NavMeshBound : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr i32 kAirMesh = 0;
  static constexpr i32 kGroundMesh = 1;

  NavMeshBound();
  ~NavMeshBound() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // The unit cube placed by the entity's scale, rotation and position.
  OrientedBox WorldBox() const;
  // The axis-aligned box around `WorldBox`.
  Aabb WorldBounds() const;
  // The first live bound of `navmeshClass` in list order, or null.
  static const NavMeshBound* FirstOfClass(i32 navmeshClass);

  i32 m_navmeshClass = kAirMesh;  // "navmesh_class"
  i32 m_listIndex = -1;
  static constexpr i32 NavMeshBound::*kListIndex = &NavMeshBound::m_listIndex;
  using List = UnorderedObjectList<NavMeshBound, kListIndex>;
};

class alignas(16) AirNavigationHelper : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;

  AirNavigationHelper();
  ~AirNavigationHelper() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // The base entity's spawn; a local end other than zero grows the local bounds to hold it.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  // From the entity's position to the local end placed by its transform; radius 1, area and flags 1.
  NavOffMeshConnection Connection() const;

  Vec4 m_localEnd;  // "local_end" (x, y, z used)
  i32 m_listIndex = -1;
  static constexpr i32 AirNavigationHelper::*kListIndex = &AirNavigationHelper::m_listIndex;
  using List = UnorderedObjectList<AirNavigationHelper, kListIndex>;
};
