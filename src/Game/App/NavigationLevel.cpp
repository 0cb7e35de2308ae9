#include "Game/App/NavigationLevel.h"

#include <btBulletCollisionCommon.h>

#include <cmath>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Engine/Landscape/LandscapeExtent.h"
#include "Engine/Physics/NavGeometry.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/AI/Navigation.h"
#include "Game/AI/Services/NavLandscapeServices.h"
#include "Game/App/GameLogic.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/EntityPath.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Game/WorldEntities/SoftWalls.h"

namespace {
// Collision groups 0, 1, 2, 3, 8, 10, 16, 21 and 22.
constexpr u32 kTileBodyGroups = 0x61050Fu;

OrientedBox EntityBox(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  const Vec3 lo(e.m_localBoundsMin.x * t.scale.x, e.m_localBoundsMin.y * t.scale.y, e.m_localBoundsMin.z * t.scale.z);
  const Vec3 hi(e.m_localBoundsMax.x * t.scale.x, e.m_localBoundsMax.y * t.scale.y, e.m_localBoundsMax.z * t.scale.z);
  OrientedBox box;
  box.centre = t.position + t.rotation.Rotate((lo + hi) * 0.5f);
  box.halfExtents = Vec3(std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z)) * 0.5f;
  box.rotation = t.rotation;
  return box;
}

// The yaw about the vertical axis of a rotation (y up): the forward axis's heading.
f32 YawOf(const Quat& q) {
  const Vec3 f = q.Rotate(Vec3(1, 0, 0));
  return std::atan2(-f.z, f.x);
}

class GameTileCaches final : public NavTileCaches {
 public:
  bool IsReady(u32 mesh) override {
    NavigationSystem* nav = NavigationSystem::Get();
    return nav && mesh < NavTileCaches::kMeshCount && nav->Layer(static_cast<i32>(mesh)).Built();
  }
  void MarkTiles(u32 mesh, const Aabb& localBounds, const Matrix4& placement) override {
    NavigationSystem* nav = NavigationSystem::Get();
    if (nav && mesh < NavTileCaches::kMeshCount) nav->Layer(static_cast<i32>(mesh)).QueueTilesInBox(localBounds, placement);
  }
};
GameTileCaches s_tileCaches;

// A static obstacle that goes takes its obstacles out of both kinds.
NavigationHooks MakeHooks() {
  NavigationHooks hooks;
  hooks.staticObstacleGone = [](EngineEntity* entity) {
    if (NavigationSystem* nav = NavigationSystem::Get()) nav->RemoveEntityObstacles(entity ? entity->Handle() : 0, entity != nullptr);
  };
  return hooks;
}
const NavigationHooks s_hooks = MakeHooks();

// The landscape's queries as the navigation mesh reads them. The props' collision reaches the mesh as
// the static bodies the level's props make (the body fold of the collision hash covers them); the
// props keep no list of collision props with their own states yet, so that fold stays empty.
class GameLandscapeServices final : public NavLandscapeServices {
 public:
  const NavTerrain* Terrain() override {
    HeightFieldTerrain field;
    if (!LandscapeQueries::heightField || !LandscapeQueries::heightField(&field) || !field.heights ||
        field.sectorsX == 0 || field.sectorsZ == 0)
      return nullptr;
    m_terrain.sectorsX = static_cast<i32>(field.sectorsX);
    m_terrain.sectorsZ = static_cast<i32>(field.sectorsZ);
    m_terrain.spacing = field.spacing;
    m_terrain.minHeight = field.minHeight;
    m_terrain.maxHeight = field.maxHeight;
    m_terrain.heights = field.heights;
    return &m_terrain;
  }
  bool LandscapeLoaded() override {
    LandscapeExtent extent;
    return LandscapeQueries::extent && LandscapeQueries::extent(&extent);
  }
  void CollisionProps(Vector<NavHashProp>&) override {}

 private:
  NavTerrain m_terrain;
};
GameLandscapeServices s_landscape;

// The developer's two steps that make a level's stored mesh: build it from the level, then write it
// into the level's folder.
ConsoleCommand s_regenerate("AI.NavMesh.Regenerate", [](const CmdArgs&) {
  if (NavigationSystem* nav = NavigationSystem::Get()) {
    nav->Generate();
    nav->RebuildObstacles();
  }
});
ConsoleCommand s_save("AI.NavMesh.Save", [](const CmdArgs&) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav) return;
  const FilePath path = FilePath::Join(NavigationLevel::Instance().MapName(), "navmesh.rem");
  nav->Save(path.View());
});
}  // namespace

NavigationLevel& NavigationLevel::Instance() {
  static NavigationLevel level;
  return level;
}

void NavigationLevel::Install() {
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->SetLevelSource(&Instance());
  SetNavigationTileCaches(&s_tileCaches);
  NavigationHooks::Install(&s_hooks);
  if (!NavLandscapeServices::Get()) NavLandscapeServices::Install(&s_landscape);
}

void NavigationLevel::Uninstall() {
  if (NavLandscapeServices::Get() == &s_landscape) NavLandscapeServices::Install(nullptr);
  NavigationHooks::Install(nullptr);
  if (NavigationTileCaches() == &s_tileCaches) SetNavigationTileCaches(nullptr);
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->SetLevelSource(nullptr);
}

const NavTerrain* NavigationLevel::Terrain() {
  NavLandscapeServices* s = NavLandscapeServices::Get();
  return s ? s->Terrain() : nullptr;
}

bool NavigationLevel::LandscapeLoaded() {
  NavLandscapeServices* s = NavLandscapeServices::Get();
  return s && s->LandscapeLoaded();
}

bool NavigationLevel::GroundBound(Aabb& out) { return NavMeshBuildInputs::GroundBuildArea(out); }

void NavigationLevel::CollectAreaVolumes(NavGenerationData& data, bool) {
  EntityWorld* world = GameLogic::MainWorld();
  if (world && world->HasContainer()) {
    EntityContainer& container = world->Container();
    // Clips and area clip volumes of type 1 make ground costly, of type 5 keep spawns off it.
    auto clipArea = [](i32 type) { return type == 1 ? NAV_AREA_HIGH_COST : type == 5 ? NAV_AREA_NO_SPAWN : 0; };
    if (const Vector<EngineEntity*>* clips = container.GetEntitiesOfClass(Clip::s_class)) {
      for (EngineEntity* e : *clips) {
        const u8 area = static_cast<u8>(clipArea(static_cast<Clip*>(e)->m_clipType));
        if (area && !e->IsRemoved()) data.AddBoxVolume(EntityBox(*e), area);
      }
    }
    if (const Vector<EngineEntity*>* volumes = container.GetEntitiesOfClass(AreaClipVolume::s_class)) {
      for (EngineEntity* e : *volumes) {
        const AreaClipVolume* v = static_cast<AreaClipVolume*>(e);
        const u8 area = static_cast<u8>(clipArea(v->m_clipType));
        if (!area || e->IsRemoved()) continue;
        Vector<Vec3> outline;
        for (const PathPoint& p : v->TopOutline()) outline.PushBack(p.world);
        data.AddConvexVolume(outline.Data(), outline.Size(), v->m_height, area, NavGenerationData::kTopFromPoints, 0.0f);
      }
    }
  }
  for (u32 i = 0; i < ForbiddenArea::List::Count(); ++i)
    data.AddBoxVolume(EntityBox(*ForbiddenArea::List::At(i)), NAV_AREA_FORBIDDEN);
  for (u32 i = 0; i < SoftWallBox::List::Count(); ++i)
    data.AddBoxVolume(SoftWallBox::List::At(i)->Region(), NAV_AREA_NULL);
}

void NavigationLevel::CollectTileBodies(const f32* bmin, const f32* bmax, bool respectModifiers, i32 kind,
                                        NavGenerationData& data) {
  PhysicsWorld* world = GameLogic::LevelPhysics();
  if (!world) return;
  Vector<RigidObject*> bodies;
  world->CollectStaticObjectsInBox(Vec3(bmin[0], bmin[1], bmin[2]), Vec3(bmax[0], bmax[1], bmax[2]), kTileBodyGroups,
                                   bodies);
  Vector<u32> indices;
  Vector<Vec3> vertices;
  Vector<NavTrianglePart> parts;
  for (RigidObject* body : bodies) {
    EngineEntity* owner = static_cast<EngineEntity*>(body->owner);
    const NavMeshModifier* modifier = owner ? NavMeshModifierComponentType::Get(owner) : nullptr;
    const bool take = AcceptBodyForTile(body->secondaryFlags, !(body->flags & kObjectSensor),
                                        modifier ? &modifier->meshMask : nullptr, respectModifiers, kind);
    if (!take) continue;
    indices.Clear();
    vertices.Clear();
    parts.Clear();
    u32 largest = 0;
    const btCollisionObject* co = body->CollisionObject();
    if (!co) continue;
    Physics::ObjectToTriangles(indices, vertices, parts, largest, body, co->getCollisionShape());
    for (u32 i : indices) data.convexTriangles.PushBack(i);
    for (const Vec3& v : vertices) data.convexVertices.PushBack(v);
    for (const NavTrianglePart& p : parts) data.convexParts.PushBack(NavTriangleSpan{p.indexCount, p.vertexCount});
  }
}

void NavigationLevel::FindFloodSources(Vector<Vec3>& out) {
  // The generator, then every spawn spot that seeds the mesh (the spots add the flood-source
  // component themselves unless their tag keeps them out).
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !world->HasContainer()) return;
  NavMeshBuildInputs::FloodSeeds(*world, out);
  if (NavMeshFloodSourceComponent::s_typeId == ComponentKind::kUnregistered) return;
  const auto* storage = static_cast<const NavMeshFloodSourceComponentType::Storage*>(
      world->Storage(NavMeshFloodSourceComponent::s_typeId));
  if (!storage) return;
  for (const NavMeshFloodSourceComponent& c : storage->Records()) {
    if (!c.entity) continue;
    const Vec3 p = c.entity->GetTransform().position;
    if (!out.Contains(p)) out.PushBack(p);
  }
}

void NavigationLevel::CollectLinks(Vector<NavTileCacheMeshProcess::GroundLink>& ground, Vector<NavLinkRecord>& air) {
  for (u32 i = 0; i < NavigationHelper::List::Count(); ++i) {
    const NavigationHelper* h = NavigationHelper::List::At(i);
    if (!h->m_isPoint2Valid) continue;
    ground.PushBack(NavTileCacheMeshProcess::GroundLink{h->StartPoint(), Vec3(h->m_point2.x, h->m_point2.y, h->m_point2.z),
                                                        h->HalfWidth() * 2.0f});
  }
  for (u32 i = 0; i < AirNavigationHelper::List::Count(); ++i) {
    const NavOffMeshConnection c = AirNavigationHelper::List::At(i)->Connection();
    air.PushBack(NavLinkRecord{c.start, c.end, 1.0f, 1});
  }
}

u32 NavigationLevel::LevelContentHash() { return GameLogic::ComputeLevelContentHash(); }

u32 NavigationLevel::WorldCollisionHash() {
  Vector<NavHashBody> bodies;
  if (PhysicsWorld* world = GameLogic::LevelPhysics()) {
    Vector<RigidObject*> objects;
    world->CollectStaticObstacles(objects);
    for (RigidObject* o : objects) {
      const btCollisionObject* co = o->CollisionObject();
      if (!co) continue;
      const btTransform& t = co->getWorldTransform();
      const btQuaternion q = t.getRotation();
      NavHashBody b;
      b.rotation = Quat(q.x(), q.y(), q.z(), q.w());
      b.position = Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
      bodies.PushBack(b);
    }
  }
  Vector<NavHashProp> props;
  if (NavLandscapeServices* s = NavLandscapeServices::Get()) s->CollisionProps(props);
  return ComputeWorldCollisionHash(bodies.Data(), bodies.Size(), props.Data(), props.Size());
}

bool NavigationLevel::ObstacleBoxes(u32 entity, Vector<NavObstacleBox>& out) {
  EngineEntity* e = EntityIdTable::Get(entity);
  if (!e || !StaticObstacleComponentType::Get(e)) return false;
  if (!e->IsA(GateEntity::s_class)) {
    // The bodies marked as obstacles (flag 0x100), each by its shape's own box in its own frame, so
    // that the box is placed once.
    const RigidObjectComponent* rigid = e->GetRigidObject();
    if (!rigid) return true;
    Vector<RigidObject*> bodies;
    if (rigid->mainBody && (rigid->boneBodies.Empty() || rigid->boneBodies[0].body != rigid->mainBody))
      bodies.PushBack(rigid->mainBody);
    for (const RigidObjectComponent::BoneBody& b : rigid->boneBodies) {
      if (b.body) bodies.PushBack(b.body);
    }
    for (RigidObject* body : bodies) {
      const btCollisionObject* co = body->CollisionObject();
      if (!(body->secondaryFlags & 0x100u) || !co || !co->getCollisionShape()) continue;
      btVector3 lo, hi;
      co->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
      const btTransform& t = co->getWorldTransform();
      const btQuaternion q = t.getRotation();
      NavObstacleBox box;
      box.localMin = Vec3(lo.x(), lo.y(), lo.z());
      box.localMax = Vec3(hi.x(), hi.y(), hi.z());
      box.yawRadians = YawOf(Quat(q.x(), q.y(), q.z(), q.w()));
      box.translation = Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
      out.PushBack(box);
    }
    return true;
  }
  const GateEntity* gate = static_cast<const GateEntity*>(e);
  const GateObstacles& obstacles = gate->Obstacles();
  const Transform& t = e->GetTransform();
  for (u32 i = 0; i < obstacles.Boxes().Size(); ++i) {
    if (!(obstacles.Active() & (1u << (i % 32)))) continue;
    NavObstacleBox box;
    box.localMin = obstacles.Boxes()[i].minimum;
    box.localMax = obstacles.Boxes()[i].maximum;
    box.yawRadians = YawOf(t.rotation);
    box.translation = t.position;
    out.PushBack(box);
  }
  return true;
}

void NavigationLevel::ObstacleEntities(Vector<u32>& out) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || StaticObstacleComponent::s_typeId == ComponentKind::kUnregistered) return;
  const auto* storage =
      static_cast<const StaticObstacleComponentType::Storage*>(world->Storage(StaticObstacleComponent::s_typeId));
  if (!storage) return;
  for (const StaticObstacleComponent& c : storage->Records()) {
    if (c.entity) out.PushBack(c.entity->Handle());
  }
}

void NavigationLevel::RecordObstacle(u32 entity, const NavEntityObstacle& obstacle) {
  EngineEntity* e = EntityIdTable::Get(entity);
  StaticObstacleComponent* c = e ? StaticObstacleComponentType::Get(e) : nullptr;
  if (c) c->cells.PushBack((static_cast<u64>(static_cast<u32>(obstacle.kind)) << 32) | obstacle.ref);
}

void NavigationLevel::EntityObstacles(u32 entity, Vector<NavEntityObstacle>& out) {
  EngineEntity* e = EntityIdTable::Get(entity);
  StaticObstacleComponent* c = e ? StaticObstacleComponentType::Get(e) : nullptr;
  if (!c) return;
  for (u64 cell : c->cells) out.PushBack(NavEntityObstacle{static_cast<i32>(cell >> 32), static_cast<u32>(cell)});
  c->cells.Clear();
}

void NavigationLevel::QueueModifierTiles(i32 kind, NavMeshLayer&) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || NavMeshModifier::s_typeId == ComponentKind::kUnregistered) return;
  const auto* storage = static_cast<const NavMeshModifierComponentType::Storage*>(world->Storage(NavMeshModifier::s_typeId));
  if (!storage) return;
  for (NavMeshModifier* m : storage->Records()) m->InvalidateForMesh(static_cast<u32>(kind));
}
