/*
 * Keeps a vertical damage column standing where the car aims. On the authority, each Think decides
 * whether the column stands, moves its foot towards the aim hit and drops it to the ground,
 * collects what the cylinder touches and damages each target on that target's own timer. The
 * target list lives from frame to frame so that these timers carry over, and it empties whenever
 * the column goes down. Replicas skip that work and take the foot, the aim hit and the active flag
 * from the net state.
 */
#include "Game/Entity/FamilyTally.h"
#include "Game/Weapons/SkyRayWeapon.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(SkyRayWeapon, Weapon, "SkyRayWeapon");

SkyRayWeapon* AsSkyRayWeapon(EngineEntity* entity) {
  return entity && entity->IsA(SkyRayWeapon::s_class) ? static_cast<SkyRayWeapon*>(entity) : nullptr;
}

// The step length is measured on the ground plane, but the height moves by the same fraction. With
// speed 10, dt 0.1 and a horizontal distance of 4, f is 0.25: the foot goes 1 unit across and a
// quarter of the height difference. A negative speed, or a horizontal distance below 0.01, lands
// on the aim hit at once, which also avoids dividing by zero.
Vec3 SkyRayStep(const Vec3& foot, const Vec3& aimHit, f32 speed, f32 dt, bool first) {
  if (first) return aimHit;
  const Vec3 d = aimHit - foot;
  const f32 h2 = d.x * d.x + d.z * d.z;
  const f32 f = speed < 0.0f || h2 < 0.0001f ? 1.0f : std::min(1.0f, speed * dt / std::sqrt(h2));
  return foot + d * f;
}

// Carries timers over by handle. A newcomer starts at 0 and is therefore hit in its first frame;
// an entity that drops out of the list loses its timer, so it counts as a newcomer when it
// returns.
void SkyRayRebuildTargets(const Vector<SkyRayTarget>& old, Vector<SkyRayTarget>& hits) {
  for (SkyRayTarget& t : hits) {
    t.timer = 0.0f;
    for (const SkyRayTarget& o : old)
      if (o.handle == t.handle) {
        t.timer = o.timer;
        break;
      }
  }
}

// Gives at most one hit per call and carries the overshoot into the next period. With a period of
// 0.5 and dt 0.2, a timer at 0 hits and drops to 0.3, then 0.1, then -0.1; the next call hits and
// leaves 0.2, not 0.3, so the average rate holds. The clamp to 0 drops hits missed in a frame
// longer than the period.
bool SkyRayTimerStep(f32& timer, f32 dt) {
  bool hit = false;
  if (timer <= 0.0f) {
    hit = true;
    timer = std::max(timer + SkyRayWeapon::kHitPeriod, 0.0f);
  }
  timer -= dt;
  return hit;
}

namespace {
// The aim and the ground under it: the ground (group 2) and the vehicle clips the maps' floors are.
constexpr u32 kAimQuery = 0x20008007u | kVehicleClipGroupBit, kGroundQuery = 4u | kVehicleClipGroupBit,
              kColumnQuery = 0x20000003u;
constexpr u32 kSkyRayDamageFlag = 0x400u;
// A met shape's surface flags: 0x40 resistant, 0x1000 weak point.
constexpr u32 kSurfaceFlagA = 1u << 6, kSurfaceFlagB = 1u << 12;
constexpr u32 kDebugAim = 0xffffff00u, kDebugColumn = 0xffff4f4fu;

bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}

// The column's outline: its two rims and four upright edges.
void DrawColumn(DebugDrawQueue& queue, const Vec3& foot, f32 radius, f32 height, f64 now) {
  constexpr u32 kSides = 16;
  const Vec3 up(0, height, 0);
  for (u32 i = 0; i < kSides; ++i) {
    const f32 a = 6.2831853f * static_cast<f32>(i) / kSides, b = 6.2831853f * static_cast<f32>(i + 1) / kSides;
    const Vec3 p = foot + Vec3(std::cos(a) * radius, 0, std::sin(a) * radius);
    const Vec3 q = foot + Vec3(std::cos(b) * radius, 0, std::sin(b) * radius);
    queue.Add(DebugDrawQueue::Line(p, q, kDebugColumn), now);
    queue.Add(DebugDrawQueue::Line(p + up, q + up, kDebugColumn), now);
    if (i % (kSides / 4) == 0) queue.Add(DebugDrawQueue::Line(p, p + up, kDebugColumn), now);
  }
}

// The car a target belongs to: a car itself, a car part's nearest car above it, else none.
Car* TargetCar(EngineEntity* e) {
  if (Car* car = AsCar(e)) return car;
  // An entity that is neither a car nor a car part gets no car, even when it is parented to one.
  if (!AsCarPart(e)) return nullptr;
  for (EngineEntity* p = e->Parent(); p; p = p->Parent())
    if (Car* car = AsCar(p)) return car;
  return nullptr;
}

// Whether an entity the column touches is a target: not removed or dead, not the car's tree, no friend
// (unless it takes friendly fire).
bool ColumnTarget(const EngineEntity* e, const Car* car) {
  if ((e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0 || WeaponTargeting::InEntityTree(e, car)) return false;
  // Without an owner car there is no group to compare, so the friend test is skipped.
  if (car && e->IsA(BaseEntity::s_class) && (e->m_setupFlags & kEntityFriendlyFireResist) == 0 &&
      RelationshipTable::Get()->AreGroupsFriends(car->RelationshipGroup(),
                                                 static_cast<const BaseEntity*>(e)->RelationshipGroup()))
    return false;
  return true;
}
}  // namespace

void SkyRayWeapon::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  if (d && d->IsTable()) {
    f32 v = m_radius;
    // A radius of 0 is accepted, but Think then skips the query and the column finds no targets.
    if (d->GetFloat("cylinder_radius", v) && std::isfinite(v) && v >= 0.0f) m_radius = v;
    v = m_areaSpeed;
    // Negative values are kept on purpose: SkyRayStep reads them as an immediate jump to the aim
    // hit.
    if (d->GetFloat("area_speed", v) && std::isfinite(v)) m_areaSpeed = v;
  }
}

// False means the column cannot stand this frame, and the foot keeps its last position. The aim
// hit may already be new by then, because it is stored before the ground is searched.
bool SkyRayWeapon::UpdateTargetPoint(bool first, f32 dt) {
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!queries) return false;
  const Vec3 from = FirePoint();
  WeaponTargeting::CarTreeTraceFilter filter(OwnerCar());
  TraceHit aim;
  Physics::TraceLine(aim, *queries, from, GetAimPoint(), &filter, kAimQuery, m_layerMask);
  if (aim.fraction >= 1.0f && !aim.owner) return false;
  m_aimHit = aim.point;
  const Vec3 candidate = SkyRayStep(m_areaPoint, m_aimHit, m_areaSpeed, dt, first);
  TraceHit ground;
  // The ray starts 1000 units above the candidate and runs down to 1000 below it, so the foot
  // rests on the highest matching surface there, whatever height the step gave.
  Physics::TraceLine(ground, *queries, candidate + Vec3(0, 1000, 0), candidate - Vec3(0, 1000, 0), nullptr,
                     kGroundQuery, m_layerMask);
  if (ground.fraction >= 1.0f && !ground.owner) return false;
  m_areaPoint = ground.point;
  return true;
}

void SkyRayWeapon::DamageTargets(f32 dt) {
  Car* car = OwnerCar();
  WeaponServices& services = GetWeaponServices();
  for (SkyRayTarget& t : m_targets) {
    // Damage dealt to an earlier target can affect later ones, so each handle is looked up just
    // before use.
    EngineEntity* e = EntityIdTable::Get(t.handle);
    if (!e || !e->IsA(BaseEntity::s_class)) continue;
    // The timer runs even for targets without a health component; those are only left out at the
    // final call.
    if (!SkyRayTimerStep(t.timer, dt)) continue;
    const Car* targetCar = TargetCar(e);
    const bool leviathan = targetCar && targetCar->m_carClass == 1;
    f32 amount = m_params.damage;
    if (car && services.sawDamageFactor) {
      // The car's factor and the leviathan coefficient multiply: damage 20 with factor 1.5 and
      // coefficient 0.5 gives 15. A factor that is not finite is ignored.
      const f32 factor = services.sawDamageFactor(*car, m_params.directDamageType, false, leviathan);
      if (std::isfinite(factor)) amount *= factor;
    }
    if (leviathan) amount *= m_params.leviathanDamageCoef;
    // The surface flags travel in the damage kind: a weak point sets bit 23, a resistant surface
    // bit 18.
    const u32 kind = m_params.directDamageType | kSkyRayDamageFlag | (t.flagB ? 1u << 23 : 0u) |
                     (t.flagA ? 1u << 18 : 0u);
    DamageInfo request(this, car, amount, kind);
    request.position = WeaponTargeting::BoundsCentre(*e);
    request.direction = Vec3(0, -1, 0);
    if (HealthComponentType::Get(e)) HealthComponent::ApplyDamageToEntity(e, request);
  }
}

void SkyRayWeapon::Think() {
  Weapon::Think();
  if (IsReplica()) return;
  const f32 dt = g_FrameTimer.gameDelta;
  // Read before m_active is overwritten; the change from false to true marks a new shot and makes
  // the foot start right on the aim hit.
  const bool wasActive = m_active;
  Car* car = OwnerCar();
  // UpdateTargetPoint has side effects and stands last, so the foot moves only when every other
  // condition already holds.
  m_active = car && FireRequested() && HasAmmo() && !IsOverheated() && !IsCoolingDown() && !IsPartBlocked() &&
             !IsFireRestricted() && UpdateTargetPoint(!wasActive, dt);
  m_firing = m_active;
  // The battle's tally and the weapon's own count take each time the column stands up as its shot.
  if (m_active && !wasActive) {
    FamilyTally::CountShot(TallyFamily());
    ++m_shotsFired;
  }
  if (!m_active) {
    // Dropping the list also drops the timers, so a column that stands up again hits at once.
    m_targets.Clear();
    return;
  }
  m_scratch.Clear();
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  if (const PhysicsWorld* world = maker ? maker->World() : nullptr) {
    // The column stands on its foot, kHeight tall, and takes whatever its round side touches.
    const Vec3 centre(m_areaPoint.x, m_areaPoint.y + 0.5f * kHeight, m_areaPoint.z);
    // Bodies and the hit boxes of cars' parts, each owner once (one entity is one target, hit once
    // an interval however many of its shapes stand in the column), with the surface flags of the
    // first shape met.
    struct Owners final : SceneMeetVisitor {
      // The two lists run in parallel: flags at index i belong to the owner at index i, so both
      // must grow together.
      Vector<EngineEntity*>* out;
      Vector<u32>* flags;
      void Visit(const SceneMeet& m) override {
        if (!m.owner) return;
        for (EngineEntity* e : *out)
          if (e == m.owner) return;
        out->PushBack(m.owner);
        flags->PushBack(m.flags);
      }
    } owners;
    owners.out = &m_found;
    owners.flags = &m_foundFlags;
    m_found.Clear();
    m_foundFlags.Clear();
    if (std::isfinite(m_radius) && m_radius > 0.0f && centre.IsValid())
      SceneQueries::CollectShapePairs(world, QueryShape::Cylinder(centre, Quat::Identity(), m_radius, kHeight),
                                      kColumnQuery, m_layerMask, nullptr, owners);
    for (u32 i = 0; i < m_found.Size(); ++i)
      if (ColumnTarget(m_found[i], car))
        m_scratch.PushBack(SkyRayTarget{m_found[i]->Handle(), 0.0f, (m_foundFlags[i] & kSurfaceFlagA) != 0,
                                        (m_foundFlags[i] & kSurfaceFlagB) != 0});
  }
  // The order matters: timers are copied from the old list into the new one, the new list takes
  // its place, and only then does DamageTargets advance the timers. Without a physics world the
  // new list is empty and nothing is damaged.
  SkyRayRebuildTargets(m_targets, m_scratch);
  m_targets.Swap(m_scratch);
  DamageTargets(dt);
  // Reported every frame the column stands, whether or not it touches a target.
  if (car && GetWeaponServices().carWeaponUsed) GetWeaponServices().carWeaponUsed(*car);
  if (DebugWeapons()) {
    DebugDrawQueue& queue = DebugDrawQueue::ForScene(GetScene());
    const f64 now = g_FrameTimer.gameTime;
    queue.Add(DebugDrawQueue::Arrow(FirePoint(), m_aimHit, kDebugAim), now);
    DrawColumn(queue, m_areaPoint, m_radius, kHeight, now);
  }
}

// The first fire bone gives the origin; a weapon without fire bones uses its own position.
Vec3 SkyRayWeapon::FirePoint() const {
  return m_fireBones.Empty() ? GetTransform().position : BoneWorldMatrix(m_fireBones[0].bone).Translation();
}

void SkyRayWeapon::OnDestroyed(const DamageInfo& killingDamage) {
  m_targets.Clear();
  m_active = false;
  m_firing = false;
  Weapon::OnDestroyed(killingDamage);
}

void SkyRayWeapon::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  // ReadNetState must read in this same order: foot, aim hit, active flag.
  s.WriteDelta64(ShortVec3::Pack(Vec3(m_areaPoint.x, m_areaPoint.y, m_areaPoint.z, 0.0f)));
  s.WriteDelta64(ShortVec3::Pack(Vec3(m_aimHit.x, m_aimHit.y, m_aimHit.z, 0.0f)));
  s.WriteBool(m_active);
}

bool SkyRayWeapon::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  // Everything is read into locals and stored only after the stream and both points pass, so a
  // refused state leaves this class's fields as they were.
  const Vec3 area = s.ReadNormalizedVec(), aim = s.ReadNormalizedVec();
  const bool active = s.ReadBool();
  if (s.failed) return false;
  if (!area.IsValid() || !aim.IsValid()) {
    CORE_LOG(LOG_WARNING, "SkyRayWeapon: net state with a broken point refused.");
    s.failed = true;
    return false;
  }
  m_areaPoint = area;
  m_aimHit = aim;
  m_active = active;
  return true;
}
