// Markers level designers place to shape the navigation meshes built for the AI; none is visible in
// the game or collides. `NavMeshBound` is a box limiting the volume a mesh is built in (one class of
// bound per kind of mesh); `NavigationHelper` is a ground link (a jump or drop cars can take) from the
// near end of its box to a landing point found on the ground beyond the far end, as wide as the box;
// `AirNavigationHelper` is a straight link from the entity to an end point given in its local frame;
// `Navigation3dHelper` is a path joining the 3-D mesh's sectors along its points;
// an entity carrying a `NavMeshFloodSourceComponent` is a seed the builder floods the reachable area
// from. The mesh builders find them through the classes' lists of live entities (creation order while
// none is removed) and the component's storage, and take what they need through `NavMeshBuildInputs`.
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/GameEntity/PathObject.h"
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
  // The level's bounds: the box around the first air and the first ground bound; false when the
  // level has neither.
  static bool LevelBounds(Aabb& out);
  // The top of the level's bounds, `kDefaultLevelHalfSize` when the level has none; airstrikes start
  // above it.
  static constexpr f32 kDefaultLevelHalfSize = 4096.0f;
  static f32 LevelTop();

  i32 m_navmeshClass = kAirMesh;  // "navmesh_class"
  i32 m_listIndex = -1;
  static constexpr i32 NavMeshBound::*kListIndex = &NavMeshBound::m_listIndex;
  using List = UnorderedObjectList<NavMeshBound, kListIndex>;
};

class DataCheckReport;
class DebugDrawView;

// Where a ground link finds its landing point: the closest hit of a ray. The default casts through
// the physics world of the entities' body maker (`Physics::TraceLine`); none there, no hit.
class NavLinkGround {
 public:
  virtual bool TraceGround(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask, Vec3& hit) = 0;

 protected:
  ~NavLinkGround() = default;
};

class alignas(16) NavigationHelper : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kTraceAbove = 15.0f;
  static constexpr f32 kTraceBelow = 50.0f;
  static constexpr u32 kTraceCollisionMask = 6;
  static constexpr u32 kTraceLayerMask = 3;
  static constexpr u32 kVerifiedColour = 0xaa00ffffu;

  // Thinks only in the level-editing mode, where links are authored and meshes generated.
  NavigationHelper();
  ~NavigationHelper() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // Any name the base handles (its own "valid" and "second_point" too) makes the next think find
  // the landing point and check the corners again.
  bool SetAttribute(StringView name, StringView text) override;
  void OnTransformChanged(bool moved, const Transform& transform) override;
  // Finds the landing point until one is found, then checks the corners until they lie on the
  // ground mesh; each runs again every frame until it succeeds.
  void Think() override;
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view, f64 clockSeconds) const;

  // Local (0, 0, max z) and (0, 0, min z) placed by the entity's transform.
  Vec3 StartPoint() const;
  Vec3 FarPoint() const;
  f32 HalfWidth() const;
  // The off-mesh link check on the ground mesh with the entity's name, start, landing point and half
  // width; `mapName` goes into the report's lines.
  bool CheckLink(bool fullCheck, DataCheckReport* report, StringView mapName = StringView()) const;
  // Start to landing point with the half width as radius (area 0, flags 0), and back with radius 1
  // (area 0, flags 1).
  void AppendConnections(Vector<NavOffMeshConnection>& out) const;
  bool CornersVerified() const { return m_cornersVerified; }

  // Null restores the physics world's rays.
  static void SetGround(NavLinkGround* ground);

  bool m_isPoint2Valid = false;  // "valid"
  bool m_cornersVerified = false;
  Vec4 m_point2;  // "second_point"
  i32 m_listIndex = -1;
  static constexpr i32 NavigationHelper::*kListIndex = &NavigationHelper::m_listIndex;
  using List = UnorderedObjectList<NavigationHelper, kListIndex>;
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
  void AppendConnections(Vector<NavOffMeshConnection>& out) const { out.PushBack(Connection()); }

  Vec4 m_localEnd;  // "local_end" (x, y, z used)
  i32 m_listIndex = -1;
  static constexpr i32 AirNavigationHelper::*kListIndex = &AirNavigationHelper::m_listIndex;
  using List = UnorderedObjectList<AirNavigationHelper, kListIndex>;
};

// A designer's path for the flying bots' mesh: where free space alone does not connect, its points
// become sectors joined in path order. The mesh reads the world points of every listed helper.
class alignas(16) Navigation3dHelper : public PathObject {
 public:
  static ClassDescriptor s_class;

  Navigation3dHelper();
  ~Navigation3dHelper() override;

  // The world points of every listed helper, in list order (a helper without points gives an empty
  // path).
  static void WorldPaths(Vector<Vector<Vec3>>& out);

  i32 m_listIndex = -1;
  static constexpr i32 Navigation3dHelper::*kListIndex = &Navigation3dHelper::m_listIndex;
  using List = UnorderedObjectList<Navigation3dHelper, kListIndex>;
};

// A box the flying bots' mesh keeps out of: a unit cube about the entity that the level places,
// turns and scales. Sectors overlapping any listed area are not made.
class alignas(16) NavMesh3dForbiddenArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  NavMesh3dForbiddenArea();
  ~NavMesh3dForbiddenArea() override;

  // The area in the world: the local box under the entity's scale, rotation and position.
  OrientedBox Region() const;
  // Whether any listed area overlaps the axis-aligned box.
  static bool IsInForbiddenArea(const Aabb& box);

  i32 m_listIndex = -1;
  static constexpr i32 NavMesh3dForbiddenArea::*kListIndex = &NavMesh3dForbiddenArea::m_listIndex;
  using List = UnorderedObjectList<NavMesh3dForbiddenArea, kListIndex>;
};

// A component without data: the entities carrying it are seeds the mesh builder floods from.
struct NavMeshFloodSourceComponent {
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
// Entity pointers by value in chunks of 32, so that a dump's page count is its 256-byte pages.
using NavMeshFloodSourceComponentType = ComponentType<NavMeshFloodSourceComponent, ComponentStorageKind::Inline, 32>;

// What the navigation-mesh builders take from the markers.
struct NavMeshBuildInputs {
  static constexpr const char* kGeneratorName = "NavMesh_Generator";
  // The ground mesh's build area: the world box of the first ground bound; false without one (the
  // builder then takes the landscape's extent).
  static bool GroundBuildArea(Aabb& out);
  // The 3D mesh's: the first air bound's oriented box and its largest extent.
  static bool AirBuildArea(OrientedBox& box, f32& largestExtent);
  // Two connections per ground link, in list order.
  static void GroundConnections(Vector<NavOffMeshConnection>& out);
  // One per air link, in list order.
  static void AirConnections(Vector<NavOffMeshConnection>& out);
  // The generator entity's position when there is one; in the level-editing mode also the position
  // of every entity of `world` carrying the flood-source component.
  static void FloodSeeds(EntityWorld& world, Vector<Vec3>& out);
};
