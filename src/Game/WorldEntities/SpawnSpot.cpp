/*
 * Works out where a vehicle can be placed at a map spot, whether something stands there, and
 * whether players or the active camera can see it. Spawn settles the tag and the area radius; the
 * queries then work from the stored transform. Two searches try up to 16 points and pass over
 * blocked ones: GetRandomSpawnTransform keeps a round margin free around a point, while
 * GetRandomAreaSpawnPos fits the box of one particular car. Random headings and the camera
 * interval draw from the shared generator, so calling those queries shifts its later values. A
 * table at the end exposes some of the queries to scripts.
 */
#include "Game/WorldEntities/SpawnSpot.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Geometry/GeometryTests.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/WorldEntities/NavigationMarkers.h"

DURN_RTTI_CLASS(SpawnSpot, BaseEntity);

namespace spawn_spot {
const PropertyRow kRows[] = {
    {"spawn_dir", PropertyRow::kLevelAttribute, nullptr, "m_dirType", DURN_FIELD(SpawnSpot, m_dirType), PropertyKind::Int},
    {"area_radius", PropertyRow::kLevelAttribute, nullptr, "m_areaRadius", DURN_FIELD(SpawnSpot, m_areaRadius),
     PropertyKind::Float},
};

// The world is Y up and looks along -Z; the rotations built here count on both.
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kForward(0.0f, 0.0f, -1.0f);

// Null while no body maker is set or it has no world. Callers differ on that: IsBusy answers
// false, the camera test answers visible, the ground drop fails and the overlap tests are skipped.
const PhysicsWorld* PhysicsOf() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

// Killed cars and breakables do not make a spot busy; anything else does.
class BusyFilter final : public EntityQueryFilter {
 public:
  // True takes the hit out of the query. A hit with no entity at all stays in and so makes the
  // spot busy. Without the isCar hook a car gets only the breakable test.
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    EngineEntity* e = owner ? owner : hit;
    if (!e) return false;
    if (Gameplay().isCar && Gameplay().isCar(e)) return (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0;
    return e->IsA(Breakable::s_class);
  }
};

// Whether a candidate lies within reach of a car in view (half its scaled box diagonal + margin).
struct Reach {
  Vec3 candidate;
  f32 margin = 0.0f;
  bool rejected = false;
};
// Visits one car and returns false once the candidate is rejected. A car whose scaled box is 3 x 2
// x 6 m has a diagonal of 7 m, so with a margin of 8 its reach is 3.5 + 8 = 11.5 m. The test is
// strict: a candidate exactly 11.5 m away passes.
bool CheckCar(EngineEntity* car, void* context) {
  Reach& r = *static_cast<Reach*>(context);
  // Only cars with layer bit 0 set count; others cannot reject a candidate.
  if (!(car->m_layerMask & 1u)) return true;
  const Vec3 s = car->GetTransform().scale;
  const Vec3 d = car->m_localBoundsMax - car->m_localBoundsMin;
  const Vec3 scaled(d.x * s.x, d.y * s.y, d.z * s.z);
  const f32 reach = 0.5f * std::sqrt(scaled.x * scaled.x + scaled.y * scaled.y + scaled.z * scaled.z) + r.margin;
  const Vec3 off = r.candidate - car->GetTransform().position;
  if (off.x * off.x + off.y * off.y + off.z * off.z < reach * reach) r.rejected = true;
  return !r.rejected;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr u32 kGroundMask = 14;
constexpr f32 kGroundReach = 3.0f;

// The ground under `point` along `up` (from 3 m above to 3 m below): its point and a rotation whose up
// axis is the ground's normal and whose forward is `rotation`'s projected onto the ground.
bool DropOntoGround(const Vec3& point, const Vec3& up, const Quat& rotation, Vec3* ground, Quat* turned,
                    Vec3* normal) {
  const PhysicsWorld* physics = PhysicsOf();
  if (!physics) return false;
  QueryHit hit;
  if (!PhysicsWorld::RayTestClosest(&hit, physics, point + up * kGroundReach, point - up * kGroundReach, kGroundMask,
                                    0xFFFFFFFFu, nullptr))
    return false;
  const Vec3 n = hit.normal;
  // The cross product removes the part of the forward along the normal, which keeps the heading on
  // a slope. On flat ground, forward (0, 0, -1) and normal (0, 1, 0) give right (1, 0, 0) and
  // third (0, 0, 1), the backward axis, so the result is the identity.
  Vec3 right = Cross(rotation.Rotate(kForward), n);
  const f32 len2 = right.x * right.x + right.y * right.y + right.z * right.z;
  // A forward parallel to the normal has no heading on the ground; the guard avoids dividing by a
  // length near zero.
  right = len2 > 1e-12f ? right * (1.0f / std::sqrt(len2)) : Vec3(0.0f, 0.0f, 0.0f);
  const Vec3 third = Cross(right, n);
  const Matrix4 basis(Vec4(right.x, right.y, right.z, 0.0f), Vec4(n.x, n.y, n.z, 0.0f),
                      Vec4(third.x, third.y, third.z, 0.0f), Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  *ground = hit.position;
  *turned = Quat::FromMatrix(basis);
  *normal = n;
  return true;
}
}  // namespace spawn_spot

using namespace spawn_spot;

const PropertyTable SpawnSpot::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

SpawnSpotType ParseSpawnSpotType(const char* tag) {
  // The order must follow SpawnSpotType, because the index plus one is the enum value: "mob" is at
  // index 3 and gives SPAWN_SPOT_MOB, 4. Zero is left for no tag or an unknown one.
  static const char* const kTags[] = {"player", "player_start", "player_start_only", "mob",
                                      "boss",   "cargo",        "player_presentation", "decoration"};
  if (!tag) return SPAWN_SPOT_ANY;
  for (u32 i = 0; i < sizeof(kTags) / sizeof(kTags[0]); ++i)
    if (std::strcmp(tag, kTags[i]) == 0) return static_cast<SpawnSpotType>(i + 1);
  return SPAWN_SPOT_ANY;
}

SpawnSpot::SpawnSpot() { SetThinkEnabled(false); }

void SpawnSpot::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // An invalid definition table is treated like a missing one, which leaves a spot without area or
  // tag.
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  m_spawnArea = false;
  const char* tag = nullptr;
  if (t) {
    t->GetBool("spawn_area", m_spawnArea);
    t->GetString("tag", tag);
  }
  m_type = ParseSpawnSpotType(tag);
  // Cargo, presentation and decoration spots never hold a driving agent.
  if (m_type != SPAWN_SPOT_CARGO && m_type != SPAWN_SPOT_PLAYER_PRESENTATION && m_type != SPAWN_SPOT_DECORATION)
    if (NavMeshFloodSourceComponent* source = NavMeshFloodSourceComponentType::GetOrAdd(this)) source->entity = this;
  // GetAreaSpawnTransform passes the radius on without looking at m_spawnArea, so a spot without
  // area must hold 0 here rather than the default of 15 m.
  if (!m_spawnArea) m_areaRadius = 0.0f;
  if (EngineFlags::EditorMode() && t) t->GetFloat("editor_radius", editorRadius);
  if (!HasValidPlacement()) {
    const StringView n = GetName();
    CORE_LOG(LOG_ERROR, "SpawnSpot '%.*s': its position or scale is not usable; the spot is skipped",
             static_cast<int>(n.len), n.ptr);
  }
}

bool SpawnSpot::HasValidPlacement() const {
  const Transform& t = GetTransform();
  // The absolute value lets mirrored scales through, while zero fails the lower bound. NaN fails
  // both comparisons, so it needs no test of its own.
  const auto scaleOk = [](f32 v) { return std::fabs(v) >= 1e-6f && std::fabs(v) <= 1e6f; };
  return Finite(t.position) && scaleOk(t.scale.x) && scaleOk(t.scale.y) && scaleOk(t.scale.z);
}

void SpawnSpot::Remove() {
  // The purge needs the world and the handle, so both are read before the base removal runs.
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  BaseEntity::Remove();
}

Vec3 SpawnSpot::GetSpawnDir() const {
  if (m_dirType == DIR_OWN) return GetTransform().rotation.Rotate(kForward);
  if (m_dirType == DIR_RANDOM) {
    // Maps the 32-bit draw onto [0, 2π): a raw value of 2^30 is a quarter turn and gives (1, 0,
    // 0). The direction lies in the horizontal plane. Every call draws again, so two calls on the
    // same spot give unrelated headings; keep the result where one heading must hold.
    const f64 angle = static_cast<f64>(SharedRandom::NextRaw()) * (2.0 * M_PI / 4294967296.0);
    return Vec3(static_cast<f32>(std::sin(angle)), 0.0f, static_cast<f32>(std::cos(angle)));
  }
  return kForward;
}

Transform SpawnSpot::GetSpawnTransform() const {
  // A spot with an unusable position is skipped by its callers; it answers its transform as stored.
  const Vec3 position = GetTransform().position;
  Transform out;
  out.position = position;
  out.rotation = Quat::FromMatrix(Matrix4::FromDirection(GetSpawnDir()));
  out.scale = Vec3(1.0f, 1.0f, 1.0f);
  return out;
}

bool SpawnSpot::IsBusy() const {
  BusyFilter filter;
  const PhysicsWorld* physics = PhysicsOf();
  // With a radius of 8 m and the centre 4 m up, the sphere covers about 6.9 m around the spot at
  // its own height (the root of 64 - 16). Without physics no spot is busy.
  return physics && OverlapSphereAny(physics, QuerySphere{GetTransform().position + kUp * kBusyLift, kBusyRadius}, false,
                          kBusyMask, &filter);
}

bool SpawnSpot::GetAreaSpawnTransform(Transform& out, bool checkOverlap) const {
  // The search changes its argument even when it fails, so it works on a copy and `out` is written
  // only on success.
  Transform t = GetSpawnTransform();
  if (!GetRandomSpawnTransform(t, World(), m_areaRadius, kAreaMargin, checkOverlap)) return false;
  out = t;
  return true;
}

Vec3 SpawnSpot::GetAreaSpawnPos() const {
  if (!m_spawnArea) return GetTransform().position;
  Transform t;
  // A point that was found lies 0.75 m above the spot's height, while the fallback is the bare
  // spot position. The caller cannot tell from the value that the search failed.
  return GetAreaSpawnTransform(t, true) ? t.position : GetTransform().position;
}

bool SpawnSpot::IsVisibleForPlayers() const {
  if (IsRemoved()) return false;
  GameEntityServices* services = FindGameEntityServices(World());
  if (!services) return false;
  if (!Gameplay().playerEntity) return false;
  for (i32 slot = 0; slot < 32; ++slot) {
    const EngineEntity* car = Gameplay().playerEntity(slot);
    // Empty slots and entities that are not cars are passed over; without the isCar hook that is
    // every slot, and the answer is false.
    if (!car || !(Gameplay().isCar && Gameplay().isCar(car))) continue;
    if (services->visibility.CheckVisible(car->Handle(), Handle(), kSightMaxAge, g_FrameTimer.gameTime) ==
        VisibilityClear)
      return true;
  }
  return false;
}

bool (*SpawnSpot::s_activeCameraPosition)(Vec3* out) = nullptr;

bool SpawnSpot::IsVisibleForActiveCamera() {
  const f64 now = g_FrameTimer.realTime;
  if (now < m_nextCameraCheck) return m_cameraVisible;
  // The next time is set before the camera is read, so a missing camera also waits out the
  // interval and costs one draw. A check at 10.0 s allows the next between 10.5 and 10.6 s; the
  // random part keeps spots first asked together from casting their rays together for good.
  m_nextCameraCheck = now + kCameraCheckSeconds + static_cast<f64>(SharedRandom::NextRaw()) * (0.1 / 4294967296.0);
  Vec3 eye;
  if (!s_activeCameraPosition || !s_activeCameraPosition(&eye) || !Finite(eye)) {
    m_cameraVisible = false;
    return false;
  }
  const Transform& t = GetTransform();
  const Vec3 local = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  // The box centre is scaled, rotated and moved into the world; the extra metre is along the
  // world's up, whatever the spot's tilt.
  const Vec3 target =
      t.rotation.Rotate(Vec3(local.x * t.scale.x, local.y * t.scale.y, local.z * t.scale.z)) + t.position + kUp;
  const PhysicsWorld* physics = PhysicsOf();
  // Any hit between the eye and the target hides the spot. Without physics nothing can block the
  // view, so the spot counts as visible.
  m_cameraVisible = !physics || !PhysicsWorld::RayTestAny(physics, eye, target, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
  return m_cameraVisible;
}

bool SpawnSpot::GetRandomSpawnTransform(Transform& transform, const EntityWorld* world, f32 radius, f32 margin,
                                        bool checkOverlap, bool snapToGround) {
  if (!Finite(transform.position)) return false;
  Vec3 ground, normal;
  Quat turned;
  // A miss here is no failure: the search goes on around the given centre. A hit is written to the
  // caller's transform at once and stays there even if all attempts fail.
  if (snapToGround &&
      DropOntoGround(transform.position + transform.rotation.Rotate(Vec3(0.0f, kSpawnLift * transform.scale.y, 0.0f)),
                     transform.rotation.Rotate(kUp), transform.rotation, &ground, &turned, &normal)) {
    transform.position = ground;
    transform.rotation = turned;
    transform.scale = Vec3(1.0f, 1.0f, 1.0f);
  }
  // Centre and up are taken after the first drop, so on a slope the later rays run along the
  // ground's normal rather than the original up.
  const Vec3 centre = transform.position;
  const Vec3 up = transform.rotation.Rotate(kUp);
  NavigationSystem* navigation = NavigationSystem::Get();
  for (u32 attempt = 0; attempt < kRandomAttempts; ++attempt) {
    // Without a navigation system each attempt tests the centre itself. A failed mesh query also
    // falls back to the centre and uses up an attempt.
    Vec4 point(centre, 1.0f);
    if (navigation && !navigation->FindRandomPointAround(NAVMESH_MEDIUM, Vec4(centre, 1.0f), radius, point, false)) {
      CORE_LOG(LOG_ERROR, "GetRandomSpawnTransform: Failed to find point on navmesh.");
      point = Vec4(centre, 1.0f);
    }
    // The height is the centre's, not the mesh's.
    Vec3 candidate(point.x, centre.y + kSpawnLift, point.z);
    if (!Finite(candidate)) candidate = Vec3(centre.x, centre.y + kSpawnLift, centre.z);
    Quat rotation = transform.rotation;
    Vec3 scale = transform.scale;
    if (snapToGround) {
      if (!DropOntoGround(candidate, up, transform.rotation, &ground, &turned, &normal)) continue;
      // With a vertical up and a centre height of 10, the candidate starts at 10.75 and the ray
      // runs from 13.75 to 7.75. Flat ground at 9 puts the result at 9.75.
      candidate = ground + normal * kSpawnLift;
      rotation = turned;
      scale = Vec3(1.0f, 1.0f, 1.0f);
    }
    Reach reach{candidate, margin, false};
    // The distance test needs no physics, so it holds even where the overlap test below cannot
    // run.
    if (Gameplay().forEachCar) Gameplay().forEachCar(world, &CheckCar, &reach);
    if (reach.rejected) continue;
    const PhysicsWorld* physics = PhysicsOf();
    // No BusyFilter is given, so killed cars and breakables are not excused here as they are in
    // IsBusy.
    if (checkOverlap && physics && OverlapSphereAny(physics, QuerySphere{candidate, margin}, false, kBusyMask, nullptr))
      continue;
    transform.position = candidate;
    transform.rotation = rotation;
    transform.scale = scale;
    return true;
  }
  return false;
}

namespace spawn_spot {
// An oriented box against the other cars of the world that share a layer bit with the placed one.
struct AreaBox {
  const EngineEntity* car;
  Aabb local;
  Matrix4 frame;
  bool blocked = false;
};
// Compares one car's box with the box being placed and returns false once they overlap. The placed
// car is skipped, since it must not block itself.
bool CheckCarBox(EngineEntity* other, void* context) {
  AreaBox& box = *static_cast<AreaBox*>(context);
  if (other == box.car || !(other->m_layerMask & box.car->m_layerMask)) return true;
  const Transform& t = other->GetTransform();
  const Vec3 c = (other->m_localBoundsMin + other->m_localBoundsMax) * 0.5f;
  const Vec3 h = (other->m_localBoundsMax - other->m_localBoundsMin) * 0.5f;
  // Half extents take the absolute scale so that they stay positive, while the centre keeps the
  // sign. Bounds of -1 to 3 at scale -2 have centre 1 and half size 2, which become -2 and 4: the
  // range -6 to 2, as mirroring demands.
  const Vec3 s(std::fabs(t.scale.x), std::fabs(t.scale.y), std::fabs(t.scale.z));
  const Vec3 half(h.x * s.x, h.y * s.y, h.z * s.z);
  const Vec3 centre = t.position + t.rotation.Rotate(Vec3(c.x * t.scale.x, c.y * t.scale.y, c.z * t.scale.z));
  const Aabb otherLocal{Vec3(-half.x, -half.y, -half.z), half};
  // The extents already hold the scale, so the frame carries only rotation and position; scaling
  // here too would apply it twice.
  const Matrix4 otherFrame = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), t.rotation, centre);
  if (OrientedBoxesOverlap(box.local, box.frame, otherLocal, otherFrame)) box.blocked = true;
  return !box.blocked;
}
}  // namespace spawn_spot

bool SpawnSpot::GetRandomAreaSpawnPos(const EngineEntity& car, Vec3& out) const {
  const Vec3 spot = GetTransform().position;
  if (!m_spawnArea) {
    out = spot;
    return true;
  }
  if (!Finite(spot)) return false;
  const Vec3 half = (car.m_localBoundsMax - car.m_localBoundsMin) * 0.5f;
  // Taken once before the loop, so under the random rule all attempts test the same heading.
  const Quat rotation = Quat::FromMatrix(Matrix4::FromDirection(GetSpawnDir()));
  // From the car's origin to its box centre, turned to the heading. The tests use the box centre,
  // while the caller gets the origin.
  const Vec3 offset = rotation.Rotate((car.m_localBoundsMin + car.m_localBoundsMax) * 0.5f);
  // A box 2 m high gives a lift of 1.75 m; if it is centred on the origin, its underside ends up
  // 0.75 m above the point.
  const f32 lift = half.y + kSpawnLift;
  if (!Finite(half) || !Finite(offset)) return false;
  NavigationSystem* navigation = NavigationSystem::Get();
  const PhysicsWorld* physics = PhysicsOf();
  AreaBox box{&car, Aabb{Vec3(-half.x, -half.y, -half.z), half}, Matrix4()};
  for (u32 attempt = 0; attempt < kRandomAttempts; ++attempt) {
    // The spot itself is the fallback when the mesh yields no usable point. Here the height is the
    // mesh point's own, unlike in GetRandomSpawnTransform.
    Vec3 q = spot;
    if (navigation) {
      Vec4 point(spot, 1.0f);
      if (navigation->FindRandomPointAround(NAVMESH_MEDIUM, Vec4(spot, 1.0f), m_areaRadius, point, false) &&
          std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
        q = Vec3(point.x, point.y, point.z);
      else
        CORE_LOG(LOG_ERROR,
                 "GetRandomAreaSpawnPos: Failed to find random point on navmesh around %.3f %.3f %.3f with radius %.2f",
                 spot.x, spot.y, spot.z, m_areaRadius);
    }
    const Vec3 candidate(q.x, q.y + lift, q.z);
    box.frame = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), rotation, candidate + offset);
    // The flag is shared by all attempts; left set, one blocked point would fail those after it.
    box.blocked = false;
    if (Gameplay().forEachCar) Gameplay().forEachCar(World(), &CheckCarBox, &box);
    if (box.blocked) continue;
    if (physics) {
      QueryShape shape;
      shape.kind = kQueryBox;
      shape.position = candidate + offset;
      shape.rotation = rotation;
      shape.params.halfExtents = half;
      if (PhysicsWorld::OverlapShapeAny(physics, shape, kBusyMask, 0xFFFFFFFFu, nullptr)) continue;
    }
    out = candidate;
    return true;
  }
  return false;
}

namespace spawn_spot {
// Null when the first argument yields no spot; the methods then push no result.
SpawnSpot* Self(ScriptMethodArgs& a) { return static_cast<SpawnSpot*>(a.GetObject(0, SpawnSpot::s_class)); }
const ScriptMethodDesc kMethods[] = {
    {"GetSpawnDir",
     [](ScriptMethodArgs& a) {
       if (SpawnSpot* s = Self(a)) a.PushVec3(s->GetSpawnDir());
     }},
    {"IsBusy",
     [](ScriptMethodArgs& a) {
       if (SpawnSpot* s = Self(a)) a.PushBool(s->IsBusy());
     }},
    {"GetAreaSpawnPos",
     [](ScriptMethodArgs& a) {
       if (SpawnSpot* s = Self(a)) a.PushVec3(s->GetAreaSpawnPos());
     }},
    {"IsVisibleForPlayers",
     [](ScriptMethodArgs& a) {
       if (SpawnSpot* s = Self(a)) a.PushBool(s->IsVisibleForPlayers());
     }},
    {"IsVisibleForActiveCamera",
     [](ScriptMethodArgs& a) {
       if (SpawnSpot* s = Self(a)) a.PushBool(s->IsVisibleForActiveCamera());
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_methods(&SpawnSpot::s_class, kMethods);
}  // namespace spawn_spot
