// Where a deployed unit stands: the attachment point of the current slot, else a spot ahead of the
// car worked around what stands in the way, on ground that is neither too steep nor damageable, with
// room above it; and whether a drone has room to rise to its flight height.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Car/Car.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/Projectile/StickyBomb.h"

// Steepest ground in degrees. The placement test compares the cosine of this angle with the
// vertical part of the ground normal, so a larger angle gives a smaller cosine and admits steeper
// ground.
CVar Game_Deployment_MaxSlopeAngle("Game.Deployment.MaxSlopeAngle", CVAR_FLOAT, "55");
CVar Game_Deployment_IgnoreModulePitch("Game.Deployment.IgnoreModulePitch", "0", 0, 1);

namespace {
constexpr u32 kPlacementMask = 0x0001050Fu;
constexpr u32 kDroneSpaceMask = 0x2000000Fu;
// How far ahead of the owner the reversed ray starts. It has to exceed the distance from the owner
// to the far side of the car's box, or the ray would start inside and EnterBox would return the
// start point.
constexpr f32 kCandidateReach = 100.0f;
constexpr f32 kProbeRise = 3.0f;
constexpr f32 kGroundAbove = 3.0f;
constexpr f32 kGroundBelow = 6.0f;
constexpr f32 kClearanceRadius = 0.8f;
constexpr f32 kClearanceHeight = 1.0f;
constexpr u32 kWorkAroundPasses = 4;
constexpr f32 kDroneRise = 1.1f;
constexpr f32 kDroneSkin = 0.255f;
constexpr f32 kDroneMinRadius = 0.1f;
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kForward(0.0f, 0.0f, -1.0f);

PhysicsWorld* World() {
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  return bodies ? bodies->World() : nullptr;
}

// Walks up the parent chain starting with the entity itself, so the root counts as within itself.
// A null root matches nothing.
bool Within(const EngineEntity* e, const EngineEntity* root) {
  for (; e; e = e->Parent())
    if (e == root) return true;
  return false;
}

// What the placement queries leave out: the ignored entity and what sits on it, sticky bombs when
// asked, breakables below the level, and (drone space) drones and shields.
class PlacementFilter final : public TraceFilter, public QueryIgnoreFilter {
 public:
  PlacementFilter(const EngineEntity* ignored, i32 breakableLevel, bool stickyBombs, bool droneSpace)
      : m_ignored(ignored), m_breakableLevel(breakableLevel), m_stickyBombs(stickyBombs), m_droneSpace(droneSpace) {}
  // A hit without an entity is kept, so plain world geometry still blocks.
  bool Skips(const EngineEntity* e) const {
    if (!e) return false;
    if (Within(e, m_ignored)) return true;
    if (m_stickyBombs && e->IsA(StickyBomb::s_class)) return true;
    if (e->IsA(Breakable::s_class) &&
        static_cast<i32>(static_cast<const Breakable*>(e)->m_resistanceLevel) < m_breakableLevel)
      return true;
    return m_droneSpace && (e->IsA(Quadrocopter::s_class) || e->IsA(ProjectileShield::s_class));
  }
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override { return Skips(resolved ? resolved : owner); }
  bool Ignore(void* object) override { return Skips(Physics::OwnerOfBody(static_cast<const RigidObject*>(object))); }

 private:
  const EngineEntity* m_ignored;
  i32 m_breakableLevel;
  bool m_stickyBombs;
  bool m_droneSpace;
};

// Without a physics world this reports no hit, which reads as a clear path. ComputeDeployTransform
// still refuses the spot then, because its ground trace needs a hit.
bool Trace(const Vec3& from, const Vec3& to, PlacementFilter& filter, u32 layers, TraceHit& hit) {
  PhysicsWorld* physics = World();
  auto* world = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  hit = TraceHit{};
  if (!world) return false;
  Physics::TraceLine(hit, *world, from, to, &filter, kPlacementMask, layers);
  return hit.fraction < 1.0f;
}

// With `cl_debugWeapons` the placement's traces and its clearance sphere show in yellow.
constexpr u32 kPlacementDebugColour = 0xFFFFFF00u;
bool DebugPlacement() {
  static const CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  return debug && debug->Int() != 0;
}
void DebugLine(const EngineEntity& owner, const Vec3& from, const Vec3& to) {
  if (DebugPlacement())
    DebugDrawQueue::ForScene(owner.GetScene()).Add(DebugDrawQueue::Line(from, to, kPlacementDebugColour), g_FrameTimer.gameTime);
}
void DebugSphere(const EngineEntity& owner, const Vec3& centre, f32 radius) {
  if (DebugPlacement())
    DebugDrawQueue::ForScene(owner.GetScene())
        .Add(DebugDrawQueue::Sphere(centre, radius, kPlacementDebugColour), g_FrameTimer.gameTime);
}

bool Overlaps(const QueryShape& shape, u32 mask, u32 layers, PlacementFilter& filter) {
  PhysicsWorld* physics = World();
  return physics && PhysicsWorld::OverlapShapeAny(physics, shape, mask, layers, &filter);
}

f32 HorizontalDistSq(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// Where a ray from `from` along `dir` first enters the box (from its far side: the ray starts outside).
bool EnterBox(const Vec3& from, const Vec3& dir, const Vec3& lo, const Vec3& hi, Vec3* out) {
  // Slab test: each axis narrows the stretch of the ray that lies inside the box, and an empty
  // stretch is a miss. As tMin starts at 0, a ray starting inside returns its own start. With z
  // from -2 to 2, a ray from z = -100 along +z gets 98 and 102, so it enters at z = -2.
  f32 tMin = 0.0f, tMax = 1e30f;
  const f32 o[3] = {from.x, from.y, from.z}, d[3] = {dir.x, dir.y, dir.z};
  const f32 a[3] = {lo.x, lo.y, lo.z}, b[3] = {hi.x, hi.y, hi.z};
  for (u32 i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces would divide by almost zero. It either lies between
    // them, and the axis sets no limit, or it misses the box.
    if (std::fabs(d[i]) < 1e-12f) {
      if (o[i] < a[i] || o[i] > b[i]) return false;
      continue;
    }
    f32 t0 = (a[i] - o[i]) / d[i], t1 = (b[i] - o[i]) / d[i];
    if (t0 > t1) std::swap(t0, t1);
    tMin = std::max(tMin, t0);
    tMax = std::min(tMax, t1);
    if (tMin > tMax) return false;
  }
  *out = from + dir * tMin;
  return true;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// Tries the current slot's attachment point first. Otherwise it picks a candidate ahead of the
// car, proves a route to it, then tests the ground and the clearance there. With a null `out` the
// same tests run and the transform is not built.
bool DeployerLogic::ComputeDeployTransform(Transform* out) const {
  Car* car = FindCar();
  if (!car || !m_owner) return false;
  const Transform& own = m_owner->GetTransform();
  if (currentSlot >= 0 && static_cast<u32>(currentSlot) < slots.Size()) {
    const i32 dummy = slots[static_cast<u32>(currentSlot)].dummy;
    if (dummy >= 0) {
      // Units leave from the attachment point, whatever stands around it.
      if (out) {
        const Matrix4 m = m_owner->BoneWorldMatrix(dummy);
        *out = own;
        // Position and rotation come from the bone, while the scale stays the owner's.
        out->position = m.Translation();
        out->rotation = Quat::FromMatrix(m).Normalized();
      }
      return true;
    }
  }
  const Transform& carT = car->GetTransform();
  const Vec3 forward = own.rotation.Rotate(kForward);
  // The point of the car's box the owner's forward ray leaves it at, then the spawn offset beyond.
  const Vec3 localFrom = carT.InverseTransformPoint(own.position);
  const Vec3 localDir = carT.rotation.InverseRotate(forward);
  // Stays in use when the ray misses the box: the spawn offset is then counted from the owner's
  // own position.
  Vec3 boxPoint = localFrom;
  // The ray is cast backwards from far ahead, so the point where it enters the box is where the
  // forward ray leaves it. For an unrotated, unscaled car whose box ends at z = -2, with the owner
  // at its centre facing -z, an offset of 5 puts the candidate at z = -7.
  EnterBox(localFrom + localDir * kCandidateReach, localDir * -1.0f, car->LocalBoundsMin(), car->LocalBoundsMax(),
           &boxPoint);
  Vec3 candidate = carT.TransformPoint(boxPoint) + forward * spawnOffset;
  // Levels the candidate with the owner. Its horizontal distance still comes from the pitched
  // direction, so a tilted owner places nearer.
  if (Game_Deployment_IgnoreModulePitch.Int() != 0) candidate.y = own.position.y;

  const u32 layers = m_owner->m_layerMask;
  // Ignoring the whole car also leaves out whatever is attached to it, which would otherwise stop
  // a trace that begins at the owner.
  PlacementFilter filter(car, ignoreBreakableLevel, ignoreStickyBombs, false);
  TraceHit hit;
  DebugLine(*m_owner, own.position, candidate);
  if (Trace(own.position, candidate, filter, layers, hit)) {
    const Vec3 firstDir = (candidate - own.position).Normalized();
    // The current segment runs from s to h, and n is the surface normal at h. Each pass replaces
    // all three with the probe it chose.
    Vec3 s = own.position, h = hit.point, n = hit.normal;
    bool done = false;
    for (u32 pass = 0; pass < kWorkAroundPasses && !done; ++pass) {
      // True when the last segment was level, so the next probe goes up or down; otherwise the
      // probe runs level towards the candidate. Take an owner at height 1, a candidate 7 ahead and
      // an upright wall at 4: pass one rises from the halfway point 2 to height 4, and pass two
      // runs level to 7 and ends the search.
      const bool vertical = std::fabs(s.y - h.y) < 1e-6f;
      bool ended = false;
      f32 bestDistSq = -1.0f;
      Vec3 bestStart, bestHit, bestNormal;
      // The segment's end is tried first, then its midpoint, which stands back from the obstacle
      // and may have room where the end has none.
      for (f32 f : {1.0f, 0.5f}) {
        const Vec3 p = s + (h - s) * f;
        const Vec3 t = vertical ? Vec3(p.x, candidate.y + kProbeRise, p.z) : Vec3(candidate.x, p.y, candidate.z);
        const Vec3 dir = t - p;
        if (dir.LengthSq() < 0.01f) continue;
        // From the hit point a probe must lead away from the surface, or it would run along or
        // into what was just hit. The midpoint needs no such test.
        if (f == 1.0f && !(Dot(dir.Normalized(), n) > 0.01f)) continue;
        TraceHit probe;
        DebugLine(*m_owner, p, t);
        if (!Trace(p, t, filter, layers, probe)) {
          s = p;
          h = t;
          n = vertical ? firstDir : kUp;
          ended = true;
          break;
        }
        const f32 along = (probe.point - p).LengthSq();
        // With both probes blocked, the one that got farther becomes the next segment.
        if (along > bestDistSq) {
          bestDistSq = along;
          bestStart = p;
          bestHit = probe.point;
          bestNormal = probe.normal;
        }
      }
      if (!ended) {
        // Also catches the -1 left when both probes were skipped. Less than 0.1 of progress means
        // the way is closed.
        if (bestDistSq < 0.01f) return false;
        s = bestStart;
        h = bestHit;
        n = bestNormal;
      }
      done = HorizontalDistSq(h, candidate) <= 0.01f;
    }
    // The passes ran out before the route came within 0.1 of the candidate horizontally. The route
    // is a reachability test alone: the candidate itself is not moved by it.
    if (HorizontalDistSq(h, candidate) > 0.01f) return false;
  }

  TraceHit ground;
  DebugLine(*m_owner, candidate + kUp * kGroundAbove, candidate - kUp * kGroundBelow);
  // Ground must lie between 3 above and 6 below the candidate. The unit takes its height from this
  // hit, not from the candidate.
  if (!Trace(candidate + kUp * kGroundAbove, candidate - kUp * kGroundBelow, filter, layers, ground)) return false;
  // The parents are checked too, so a part without the flag is refused when it belongs to
  // something damageable.
  for (const EngineEntity* e = ground.owner; e; e = e->Parent())
    if (e->m_setupFlags & kEntityDamageable) return false;
  // Rounds down to three decimals before the comparison. At 55 degrees the cosine is about 0.5736,
  // so a normal of 0.5739 becomes 0.573 and fails, while 0.574 passes.
  const f32 up = std::floor(ground.normal.y * 1000.0f) / 1000.0f;
  if (up < std::cos(Game_Deployment_MaxSlopeAngle.Float() * 3.14159265358979f / 180.0f)) return false;
  DebugSphere(*m_owner, ground.point + ground.normal * kClearanceHeight, kClearanceRadius);
  // The centre sits 1.0 off the ground along its normal with a radius of 0.8, which leaves a gap
  // of 0.2 so that flat ground does not count as an obstacle.
  if (Overlaps(QueryShape::Sphere(ground.point + ground.normal * kClearanceHeight, kClearanceRadius), kPlacementMask, layers, filter))
    return false;
  if (!out) return true;
  const Vec3 normal = ground.normal;
  Vec3 side = Cross(forward, normal);
  // The cross product vanishes when both directions coincide, and normalizing it would give no
  // usable axis.
  if (side.LengthSq() < 1e-6f) {
    // Facing straight along the normal: any axis across it will do.
    const Vec3 ref = std::fabs(normal.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
    side = Cross(ref, normal);
  }
  side = side.Normalized();
  if (!Finite(ground.point)) return false;
  *out = own;
  out->position = ground.point;
  // The unit stands along the ground normal and keeps the owner's heading. Facing -z on level
  // ground gives side +x, up +y and a third row of +z, the opposite of forward, which is the
  // unrotated pose.
  out->rotation = Quat::FromRows(side, normal, Cross(side, normal)).Normalized();
  return true;
}

// Tests the space in three steps: the starting volume, a sphere swept up to the flight height, and
// the footprint at the top. Without a physics world nothing counts as blocked.
bool DeployerLogic::IsDroneSpaceBlocked() const {
  if (kind != kDeployDrone || !m_owner) return false;
  const Transform& own = m_owner->GetTransform();
  const Vec3 ownerUp = own.rotation.Rotate(kUp);
  // Rises along the owner's up axis, a tenth beyond the flight height: 10 at scale 1 gives 11.
  const Vec3 rise = ownerUp * (flyHeight * kDroneRise * own.scale.y);
  const u32 layers = m_owner->m_layerMask;
  // Here the owner and what sits on it are left out, not the whole car as in the placement test.
  PlacementFilter filter(m_owner, ignoreBreakableLevel, ignoreStickyBombs, true);
  const Vec3 lo = m_owner->LocalBoundsMin(), hi = m_owner->LocalBoundsMax();
  const Vec3 boxCentre = own.TransformPoint((lo + hi) * 0.5f);
  f32 r;
  Vec3 start;
  if (predeployRadius < 0.0f) {
    r = 0.5f * std::max(hi.x - lo.x, hi.z - lo.z) * own.scale.y;
    // Lifts a sphere taller than the box until its underside is level with the box's. A box 2 wide
    // and 1 high gives r = 1 and a lift of 0.5.
    start = boxCentre + ownerUp * std::max(r - 0.5f * (hi.y - lo.y) * own.scale.y, 0.0f);
  } else {
    r = predeployRadius * own.scale.y;
    Transform placed;
    // With no valid placement the test goes on from the owner's own position.
    if (!ComputeDeployTransform(&placed)) placed = own;
    start = placed.position + ownerUp * r;
  }
  // Shrinks the volume so that surfaces it merely touches do not block it, with a floor for small
  // units: 1 becomes 0.745, and 0.3 becomes 0.1.
  const f32 testRadius = std::max(r - kDroneSkin, kDroneMinRadius);
  if (predeployRadius >= 0.0f) {
    // One obstructed attachment point blocks the answer for the whole deployer, whichever slot is
    // current.
    for (const DeploymentSlot& s : slots) {
      if (s.dummy < 0) continue;
      const Vec3 at = m_owner->BoneWorldMatrix(s.dummy).Translation() + ownerUp * (predeployRadius * own.scale.y);
      if (Overlaps(QueryShape::Sphere(at, testRadius), kDroneSpaceMask, layers, filter)) return true;
    }
  } else {
    QueryShape box;
    box.kind = kQueryBox;
    box.position = start;
    box.rotation = own.rotation;
    box.params.halfExtents = Vec3(testRadius, testRadius, testRadius);
    if (Overlaps(box, kDroneSpaceMask, layers, filter)) return true;
  }
  const Vec3 top = (predeployRadius < 0.0f ? boxCentre : start) + rise;
  PhysicsWorld* physics = World();
  if (physics && PhysicsWorld::SweepAny(physics, QueryShape::Sphere(start, testRadius), top - start, kDroneSpaceMask, layers, &filter))
    return true;
  if (droneFootprint > 0.0f && Overlaps(QueryShape::Sphere(top, droneFootprint * own.scale.y), kDroneSpaceMask, layers, filter))
    return true;
  return false;
}

namespace {
const ScriptTable* DeployTable(const EntityDef* def) {
  return def && def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
}
f32 DeployFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  // A value that is not finite gives the fallback, as a missing key does.
  return std::isfinite(v) ? v : fallback;
}
}  // namespace

void DeployerLogic::CreatePreview() {
  if (EngineEntity* old = previewEntity >= 0 ? EntityIdTable::Get(static_cast<EntityHandle>(previewEntity)) : nullptr)
    old->Remove();
  // Cleared before the early returns, so a failure further down leaves no handle to the removed
  // entity.
  previewEntity = -1;
  const ScriptTable* t = DeployTable(deployDef);
  const char* model = nullptr;
  if (!t || !t->GetString("preview_model", model) || !model || !*model || !m_owner) return;
  EntityWorld* world = m_owner->World();
  if (!world || !world->HasContainer()) return;
  // Only a picture: no body for the placement traces to hit, nothing to replicate.
  EngineEntity* preview = world->Container().CreateEntity(
      &PlainEntityDef(), BaseEntity::s_class, Guid(), 0, m_owner->m_layerMask, nullptr, Transform::Identity(),
      ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  if (!preview) return;
  preview->SetModelNow(NameTable::Intern(StringView(model)), SkinRequest{});
  preview->SetHidden(true);
  preview->SetOpacity(DeployFloat(t, "preview_model_opacity", 1.0f));
  // The handle is kept instead of a pointer, and UpdatePreview looks it up again on each call.
  previewEntity = static_cast<i32>(preview->Handle());
}

void DeployerLogic::UpdatePreview(bool tensionHeld) {
  Car* car = FindCar();
  EngineEntity* preview = previewEntity >= 0 ? EntityIdTable::Get(static_cast<EntityHandle>(previewEntity)) : nullptr;
  if (!m_owner || !car || !preview || preview->IsRemoved()) return;
  // The component is looked up first, so the record is made once per preview and later calls skip
  // this block.
  if (isElectricPole && !ElectricPoleComponent::GetComponent(preview) && preview->IsA(BaseEntity::s_class)) {
    const ScriptTable* t = DeployTable(deployDef);
    if (m_owner->IsA(BaseEntity::s_class))
      static_cast<BaseEntity*>(preview)->SetRelationshipGroup(static_cast<BaseEntity*>(m_owner)->RelationshipGroup());
    if (ElectricPoleComponent* pole = ElectricPoleComponent::Create(*preview, t, false)) {
      // It shows the reach of the beam and hurts nothing.
      pole->owner = car->Handle();
      pole->beamDamage = 0.0f;
      pole->damageTick = 1.0f;
      pole->beamSpell = nullptr;
      pole->secondarySpell = nullptr;
      pole->workSound = 0;
      pole->previewPoleThickness = std::max(DeployFloat(t, "electric_pole_preview_pole_thickness", 1.0f), 0.1f);
      pole->previewLineThickness = std::max(DeployFloat(t, "electric_pole_preivew_line_thickness", 1.0f), 0.1f);
      pole->previewOpacity = std::clamp(DeployFloat(t, "electric_pole_preview_opacity", 1.0f), 0.0f, 1.0f);
      pole->beamRange = std::max(DeployFloat(t, "electric_pole_beam_range", 1.0f), 0.0f);
      pole->SetState(ElectricPoleComponent::kPreview);
      pole->ComputeMultipliers(1.0f, poleDamageSum, poleRangeSum);
    }
  }
  // Released, the preview hides whatever the placement says: the test runs only while it is held.
  Transform at;
  const bool placed = tensionHeld && ComputeDeployTransform(&at);
  if (placed) {
    Transform moved = preview->GetTransform();
    // The preview takes over the position alone and keeps its own rotation and scale.
    moved.position = at.position;
    preview->SetTransform(moved);
  }
  const bool show = placed && (m_owner->m_sceneFlags & ENTITY_SCENE_HIDDEN) == 0;
  // Calls SetHidden just when the visibility changes, not on every update.
  if (((preview->m_sceneFlags & ENTITY_SCENE_HIDDEN) == 0) != show) preview->SetHidden(!show);
}
