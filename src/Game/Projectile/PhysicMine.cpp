/*
 * Runs a mine that moves as a physics body, from its launch to its explosion or its change into a
 * sticky bomb or turret. Spawn reads the definition and Launch then lays the launcher's values
 * over it, so that order matters. On the authority, Think asks the proximity fuse, checks the
 * lifetime, applies the magnetic pull and lures bots, while OnCollision handles touches; both may
 * end the mine through Detonate or BecomeStickyBomb. Detonate can first spawn the next stage of a
 * chain, with stageIndex and stageCount deciding where it stops. Replicas decide none of this:
 * they follow net states and the remote calls registered near the end.
 */
#include "Game/Projectile/PhysicMine.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/GameRpc.h"
#include "Engine/Entity/EntityList.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/ProximityFuse.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

DURN_RTTI_CLASS_RECYCLED(PhysicMine, Projectile, "PhysicMine");

namespace physicmine {
// Kilometres per hour to metres per second, 1 / 3.6: a key of 36 becomes 10.
constexpr f32 kKmh = 0.2777778f;

// A missing, unreadable or non-finite number gives the fallback, so no NaN from a definition gets
// into the clamps and comparisons of Spawn.
f32 Key(const ScriptTable* def, const char* key, f32 fallback) {
  f32 v = fallback;
  return def && def->GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
bool Flag(const ScriptTable* def, const char* key, bool fallback) {
  bool v = fallback;
  if (def) def->GetBool(key, v);
  return v;
}
// A key that is present but empty counts as absent.
bool Has(const ScriptTable* def, const char* key) {
  const char* v = nullptr;
  return def && def->GetString(key, v) && v && *v;
}
const char* Text(const ScriptTable* def, const char* key) {
  const char* v = nullptr;
  return def && def->GetString(key, v) && v ? v : "";
}
const char* NameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
f32 CVarFloat(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}
// The weapons' and the overlap queries' debug drawing, by their console switches.
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
bool OverlapsShown() {
  const CVar* v = CVar::Find(StringView("Game.VisualizeOverlaps"));
  return v && v->Int() != 0;
}
// The relationship is asked from the first entity towards the second; the callers pass the mine or
// projectile first.
bool Enemies(const EngineEntity* a, const EngineEntity* b) {
  return GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}
bool Friends(const EngineEntity* a, const EngineEntity* b) {
  return GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}

// What the magnetic pull is drawn to: the fuse's choice (live enemies that are no shield, the owner's
// car left out) that is a target and shares a layer with the mine.
class MagnetFilter final : public EntityQueryFilter, public SceneMeetFilter {
 public:
  explicit MagnetFilter(const PhysicMine& mine) : m_fuse(&mine, mine.GetOwnerHandle()), m_layers(mine.m_layerMask) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32 hitFlags) override {
    if (!hit || (hit->m_stateFlags & kEntityStateNotTargetable) || (hit->m_layerMask & m_layers) == 0) return true;
    return m_fuse.Reject(owner, hit, hitFlags);
  }
  bool Ignore(EngineEntity* owner) override { return Reject(nullptr, owner, 0); }

 private:
  ProximityFuseFilter m_fuse;
  u32 m_layers;
};
constexpr u32 kMagnetMask = 0x20000003u;
// The body flag the wheels' contacts pass over.
constexpr u32 kIgnoredByWheels = 0x40000u;
}  // namespace physicmine

// The hooks into the game's rules, cars and correction. Each may be unset, so every use in this
// file tests its hook first and goes without that feature when it is null.
PhysicMineServices& GetPhysicMineServices() {
  static PhysicMineServices services;
  return services;
}

// Decides whether a replica's body is eased towards the received placement or put there at once. A
// result whose blend is still false means the second, so every early return here is a snap.
PhysicMineCorrection DecidePhysicMineCorrection(const Vec3& bodyPosition, const Quat& bodyRotation,
                                                const Vec3& receivedPosition, const Quat& receivedRotation,
                                                bool allDirections, bool limitRotation, f32 snapRotation) {
  using namespace physicmine;
  PhysicMineCorrection c;
  const CVar* enabled = CVar::Find(StringView("Client.Correction.Enabled"));
  if (enabled && enabled->Int() == 0) return c;
  // Written as a negated comparison so that a NaN distance also snaps instead of blending.
  if (!(Distance(bodyPosition, receivedPosition) <= CVarFloat("Client.Correction.SnapDistance", 6.0f))) return c;
  if (allDirections) {
    // The rotation that takes the body's present orientation to the received one when applied on
    // the left.
    const Quat r = (receivedRotation * bodyRotation.Conjugate()).Normalized();
    if (limitRotation) {
      f32 angle = 2.0f * std::acos(std::clamp(r.w, -1.0f, 1.0f));
      // The angle comes out between 0 and two pi, so it is brought to the shorter way round before
      // the test. With w = -0.5 it is 4.19, which becomes -2.09, a turn of 2.09 radians the other
      // way.
      if (angle > 3.14159265f) angle -= 6.28318531f;
      if (std::fabs(angle) > snapRotation) return c;
    }
    c.rotationError = r;
  } else {
    // Only the direction of the local X axis is compared, the axis the mine spins about. A
    // difference in roll about it is not corrected.
    const Vec3 a = receivedRotation.Rotate(Vec3(1.0f, 0.0f, 0.0f, 0.0f));
    const Vec3 b = bodyRotation.Rotate(Vec3(1.0f, 0.0f, 0.0f, 0.0f));
    const f32 d = Dot(a, b);
    if (d < std::cos(snapRotation)) return c;
    const Vec3 axis = Cross(b, a);
    // Nearly parallel or opposite axes give a cross product too short to serve as a rotation axis.
    // The rotation error then keeps its default and only the rest is blended.
    if (std::fabs(std::fabs(d) - 1.0f) > 0.01f && axis.LengthSq() > 1e-12f)
      c.rotationError = Quat::FromAxisAngle(axis.Normalized(), std::acos(std::clamp(d, -1.0f, 1.0f)));
  }
  c.blend = true;
  // The time is held above zero even if the console variable is 0 or negative.
  c.time = std::max(CVarFloat("Client.Correction.InterpolationTime", 0.3f), 1.1754944e-38f);
  return c;
}

PhysicMine::PhysicMine() { SetClass(&s_class); }

PhysicMine::~PhysicMine() = default;

PhysicMine* AsPhysicMine(EngineEntity* entity) {
  return entity && entity->IsA(PhysicMine::s_class) ? static_cast<PhysicMine*>(entity) : nullptr;
}

// Turns the definition into fields, most of them with a neutral default and a clamp. It sets only
// what holds before a launch: Launch replaces the fuse radius with the launcher's value.
void PhysicMine::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  using namespace physicmine;
  Projectile::Spawn(transform, d, xmlNode);
  const f32 r = Key(d, "detonation_radius", 1.0f);
  proximityFuse.radius = r > 0.1f ? r : 0.1f;
  collisionDamping = std::clamp(Key(d, "collision_damping", 0.0f), 0.0f, 1.0f);
  reboundVelocityCoef = std::clamp(Key(d, "rebound_velocity_coef", 0.0f), 0.0f, 1.0f);
  angularAcceleration = std::clamp(Key(d, "angular_acceleration", 0.0f), -100.0f, 100.0f);
  explodeOnDetonation = Flag(d, "explode_on_detonation", true);
  explodeOnGoingAway = Flag(d, "explode_on_going_away", true);
  explodeOnEnemyContact = Flag(d, "explode_on_enemy_contact", true);
  explodeOnAllyCarContact = Flag(d, "explode_on_ally_car_contact", false);
  explodeOnCarContact = Flag(d, "explode_on_car_contact", false);
  dealsRamDamage = Flag(d, "deals_ram_damage", false);
  hasTurretDef = Has(d, "turret_def");
  hasStickyBombDef = Has(d, "sticky_bomb_def");
  friendlyFire = Flag(d, "friendly_fire", true);
  magneticRadius = std::max(Key(d, "magnetic_radius", 0.0f), 0.0f);
  magneticAcceleration = Key(d, "magnetic_acceleration", 0.0f);
  ignoredOnWheelCollision = Flag(d, "ignored_on_wheel_collision", false);
  blankExplode = Flag(d, "blank_explode", false);
  deathDissolveEffect = Flag(d, "death_dissolve_effect", true);
  nextExplodeBlastDamageMul = Key(d, "next_explode_blast_damage_mul", 0.0f);
  nextExplodeBlastRadiusMul = Key(d, "next_explode_blast_radius_mul", 0.0f);
  nextExplodeBlastImpulseMul = Key(d, "next_explode_blast_impulse_mul", 0.0f);
  nextExplodeSpeedMul = Key(d, "next_explode_speed_mul", 0.0f);
  nextExplodeProjectileTtl = Key(d, "next_explode_projectile_ttl", 0.0f);
  nextExplodeDetonationRadiusMul = Key(d, "next_explode_detonation_radius_mul", 0.0f);
  // The delay cannot exceed the lifetime known at this point: a delay of 5 with a lifetime of 3
  // gives 3. Until armTime neither a plain mine's fuse nor a contact sets it off.
  blastDelay = std::clamp(Key(d, "blast_delay", 0.0f), 0.0f, std::max(params.projectile_ttl, 0.0f));
  armTime = g_FrameTimer.gameTime + blastDelay;
  aggroRadius = Key(d, "aggro_radius", 0.0f);
  i32 count = 0;
  if (d) d->GetInt("aggro_max_target_count", count);
  aggroMaxTargetCount = count;
  contactDamageMinSpeed = Key(d, "contact_damage_min_speed", 0.0f) * kKmh;
  contactEffectMinSpeed = Key(d, "contact_effect_min_speed", 0.0f) * kKmh;
  const f32 timeout = Key(d, "contact_effect_timeout", 0.0f);
  // At least 0.01, so a missing, zero or negative key leaves no zero timeout.
  contactEffectTimeout = timeout > 0.01f ? timeout : 0.01f;
  clientCorrectionSnapRotation = Key(d, "client_correction_snap_rotation", 3.0f);
  clientCorrectionAllDirections = Flag(d, "client_correction_all_directions", false);
}

// Starts the motion and takes over the launcher's values after the base class has filled params,
// which the speed, spin and fuse radius are read from.
void PhysicMine::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) {
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  EngineEntity* owner = EntityIdTable::Get(m_ownerHandle);
  const Vec3 position = GetTransform().position;
  // Distances reported to the weapon are measured from the owner's centre at launch; without such
  // an owner, from where the mine appeared.
  launchOrigin = owner && owner->IsA(BaseEntity::s_class) ? owner->GetCenter() : position;
  lastPosition = position;
  SetLinearVelocity(Forward() * params.projectile_speed);
  spinRate = params.projectile_angular_speed;
  // The spin is about the mine's own X axis, turned into world space. OnPhysicsStep measures and
  // restores it about that same axis.
  SetAngularVelocity(GetTransform().rotation.Rotate(Vec3(1.0f, 0.0f, 0.0f, 0.0f)) * spinRate);
  proximityFuse.radius = std::max(params.projectile_detonation_radius, 0.1f);
  stageCount = std::max(launcher.blast_count, 1u);
  params.blast_count = stageCount;  // the next stages' blocks carry it on
  if (!IsReplica()) {
    ShotActions& tally = ShotActionTally();
    if (aggroRadius > 0.0f) ++tally.lureMines;
    if (stageCount > 1) ++tally.stagedMines;
    if (hasStickyBombDef) ++tally.stickMines;
  }
}

// Tells the launching weapon of a hit or a miss, and does nothing once that weapon is gone. The
// distance runs from launchOrigin to the target's centre, or to the mine when there is no target.
// A distance already decided for this very target takes its place.
void PhysicMine::ReportToWeapon(bool hit, EngineEntity* target) {
  EngineEntity* weapon = EntityIdTable::Get(weaponHandle);
  const ProjectileFeedback& f = GetProjectileFeedback();
  if (!weapon) return;
  f32 distance = Distance(launchOrigin, target ? target->GetCenter() : GetTransform().position);
  if (target && firstTargetDecided && distanceOverrideEntity == target->Handle()) distance = distanceOverride;
  if (hit && f.weaponHit)
    f.weaponHit(*weapon, target, this, distance, launcherFeedbackFlag, distanceOverrideEntity, distanceOverride, 1);
  else if (!hit && f.weaponMiss)
    f.weaponMiss(*weapon, launcherFeedbackFlag, this);
}

void PhysicMine::Think() {
  AnimatedEntity::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  // The animation still runs on a frame without game time, but the mine's logic does not: no fuse,
  // expiry or pull while the game stands still.
  if (dt == 0.0f || IsRemoved()) return;
  // True means the mine was removed during its own logic, so the trail below must not be touched
  // any more.
  if (!IsReplica() && ThinkAuthority(dt)) return;
  // Every side: the trail or work effect follows the mine and keeps playing.
  if (EffectEntity* fx = EffectEntity::FromHandle(trailEffect)) {
    const Vec3 v = GetLinearVelocity();
    fx->SetEmitterParams(Vec4(v.x, v.y, v.z, 0.0f));
    if (!fx->IsPlaying()) fx->Restart(false);
    if (fx->GetFirstUserParam() != 1.0f) fx->SetUserParam(0, 1.0f);
  }
  if (physicmine::DebugWeapons())
    DebugDrawQueue::ForScene(GetScene())
        .Add(DebugDrawQueue::Sphere(GetCenter(), proximityFuse.radius, 0xFFFF0000u), g_FrameTimer.gameTime);
}

// One frame of decisions, in order of priority: fuse, expiry, then pull and lure for a mine that
// goes on. Returns true once the mine is removed.
bool PhysicMine::ThinkAuthority(f32 dt) {
  const f64 now = g_FrameTimer.gameTime;
  const Vec3 velocity = GetLinearVelocity();
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  // A mine that turns into a sticky bomb asks its fuse from the start, with no regard to armTime
  // or explodeOnDetonation. Others ask only when armed.
  const bool ask = hasStickyBombDef || (explodeOnDetonation && now >= armTime);
  Vec3 point, direction;
  // The fuse gets the motion of this frame, so it can judge the path and not just the present
  // position.
  if (ask && CheckProximityFuse(proximityFuse, *this, m_ownerHandle, velocity * dt, bodies ? bodies->World() : nullptr,
                                &point, &direction, explodeOnGoingAway)) {
    if (hasStickyBombDef) {
      BecomeStickyBomb(point, direction);
    } else {
      ReportToWeapon(true, nullptr);
      Detonate(point, direction, true, true);
    }
    // Not simply true: the sticky bomb may find no surface and Detonate may refuse when nested too
    // deep. The mine then lives on, and the fuse is asked again next frame.
    return IsRemoved();
  }
  if (now >= expiryTime) {
    ReportToWeapon(false, nullptr);
    // A mine at rest, up to 0.5 of speed, bursts with a downward direction. A faster one passes a
    // zero direction.
    const Vec3 down = velocity.Length() <= 0.5f ? Vec3(0.0f, -1.0f, 0.0f, 0.0f) : Vec3();
    Detonate(GetTransform().position, down, false, false);
    return IsRemoved();
  }
  MagneticPull(dt);
  // The path is summed from frame to frame only for definitions that change values with distance.
  // Bends count in full: 3 out and 3 back make 6.
  if (params.blast_radius_inc_distance > 0.0f || params.param_change_fly_dist > 0.0f) {
    const Vec3 p = GetTransform().position;
    distanceTravelled += Distance(p, lastPosition);
    lastPosition = p;
  }
  Aggro();
  return false;
}

// Keeps the spin within the global limit and drives it back up to spinRate when the definition
// gives an angular acceleration. A mine without a body is left alone.
void PhysicMine::OnPhysicsStep() {
  RigidObjectComponent* rigid = GetRigidObject();
  RigidObject* body = rigid ? rigid->mainBody : nullptr;
  if (!body) return;
  Vec3 w = GetAngularVelocity();
  const f32 cap = car_maxAngularSpeed.value.f;
  const f32 w2 = Dot(w, w);
  if (w2 > cap * cap) {
    // Scaling keeps the axis and shortens only the length: with a cap of 10, a spin of 20 is
    // multiplied by 0.5. The children get the same spin so that they do not turn apart from the
    // mine.
    w = w2 > 1e-12f ? w * (cap / std::sqrt(w2)) : Vec3();
    SetAngularVelocity(w);
    for (EngineEntity* c = FirstChild(); c; c = c->NextSibling()) c->SetAngularVelocity(w);
  }
  if (angularAcceleration == 0.0f) return;
  const Vec3 axis = GetTransform().rotation.Rotate(Vec3(1.0f, 0.0f, 0.0f, 0.0f));
  const f32 spin = Dot(w, axis);
  // Multiplying by spinRate makes one test serve both directions. With a spinRate of -20 and a
  // spin of -5 the product is 300, so the mine is too slow and is driven on; at -25 it is -100 and
  // nothing is added. An acceleration of the opposite sign is ignored, so this never brakes.
  if ((spinRate - spin) * spinRate > 0.0f && angularAcceleration * spinRate > 0.0f) {
    const Vec3 factor = PhysicsObjectInterface::GetAngularFactor(body);
    const Vec3 push = axis * (angularAcceleration * GetMass());
    // A zero in the body's angular factor keeps the push off that world axis, so a locked axis
    // stays locked.
    SetAngularVelocity(w + Vec3(push.x * factor.x, push.y * factor.y, push.z * factor.z, 0.0f));
  }
}

// Bends the velocity towards the nearest accepted target each frame. The work is the authority's;
// replicas see the outcome in the velocities they receive.
void PhysicMine::MagneticPull(f32 dt) {
  using namespace physicmine;
  if (!(magneticRadius > 0.0f) || magneticAcceleration == 0.0f || IsRemoved() || IsDetonated() || IsReplica()) return;
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  const PhysicsWorld* world = bodies ? bodies->World() : nullptr;
  if (!world) return;
  const Vec3 at = GetTransform().position;
  const Vec3 motion = GetLinearVelocity() * dt;
  MagnetFilter filter(*this);
  Vec3 toward;
  bool found = false;
  // A frame's motion longer than the radius could leap over a target, so the whole path is swept.
  // At 240 per second and a frame of 1/60 the mine moves 4, so with a radius of 3 it sweeps and
  // with 5 it uses the overlap.
  if (motion.Length() > magneticRadius) {
    const QueryShape sphere = QueryShape::Sphere(at, magneticRadius);
    QueryHit hit;
    // Cars draw the mine through their parts' hit boxes.
    if (SceneQueries::SweepClosest(&hit, nullptr, world, sphere, motion, kMagnetMask, m_layerMask, &filter)) {
      toward = hit.position - at;
      found = true;
    }
  } else {
    // Reused from frame to frame: the pull allocates nothing once warm.
    static Vector<EntityContact> contacts;
    CollectContacts(contacts, world, QuerySphere{at, magneticRadius}, kMagnetMask, &filter);
    // Picks the contact point nearest the mine by squared distance, which orders points as the
    // distance does. The first contact is taken whatever its distance.
    f32 best = 0.0f;
    for (const EntityContact& c : contacts) {
      const f32 d = (c.point - at).LengthSq();
      if (!found || d < best) {
        best = d;
        toward = c.point - at;
        found = true;
      }
    }
  }
  if (OverlapsShown())
    DebugDrawQueue::ForScene(GetScene())
        .Add(DebugDrawQueue::Sphere(at, magneticRadius, 0xFF00FF00u), g_FrameTimer.gameTime);
  // A target point practically at the mine's own position gives no direction to normalise, so the
  // pull rests for this frame.
  if (!found || !(std::fabs(toward.x) >= 0.001f || std::fabs(toward.y) >= 0.001f || std::fabs(toward.z) >= 0.001f))
    return;
  const Vec3 unit = toward.Normalized();
  const Vec3 push = unit * (magneticAcceleration < 0.0f ? -1.0f : 1.0f);
  // The gain is acceleration times frame time, so it does not depend on the frame rate: 30 over
  // 1/60 adds 0.5. A negative acceleration pushes the mine away.
  SetLinearVelocity(GetLinearVelocity() + unit * (magneticAcceleration * dt));
  if (DebugWeapons())
    DebugDrawQueue::ForScene(GetScene()).Add(DebugDrawQueue::Arrow(at, at + push, 0xFFFFFF00u), g_FrameTimer.gameTime);
}

// Makes hostile bots within aggroRadius target this mine, nearest first, until aggroMaxTargetCount
// is used up. A maximum of zero or below sets no limit. It runs every frame the mine lives on.
void PhysicMine::Aggro() {
  const PhysicMineServices& s = GetPhysicMineServices();
  if (aggroRadius == 0.0f || !s.forEachAiCar || !s.aiSetTarget) return;
  if (aggroMaxTargetCount > 0 && aggroCount >= aggroMaxTargetCount) return;
  struct Near {
    EngineEntity* car;
    f32 distance;
  };
  // The nearest bots are drawn first; more than fit here are seldom within one mine's reach.
  struct Pass {
    PhysicMine* mine;
    const PhysicMineServices* s;
    Near found[32];
    u32 n = 0;
  } pass{this, &s, {}, 0};
  s.forEachAiCar(
      *this,
      [](EngineEntity& car, void* context) {
        Pass& p = *static_cast<Pass*>(context);
        PhysicMine& m = *p.mine;
        // Cars that are removed, share no layer with the mine or are not its enemies are passed
        // over before the distance is worked out.
        if (car.IsRemoved() || (car.m_layerMask & m.m_layerMask) == 0 || !physicmine::Enemies(&m, &car)) return true;
        const f32 d = Distance(car.GetTransform().position, m.GetTransform().position);
        if (!(d <= m.aggroRadius)) return true;
        // A bot that holds on to its target is left out here, before the list, so it takes no
        // place from one that can be lured.
        if (p.s->aiKeepsTarget && p.s->aiKeepsTarget(car, m)) return true;
        if (p.n < 32) {
          p.found[p.n++] = {&car, d};
        } else {
          // Full: the farthest listed makes way for a nearer one.
          Near* far = std::max_element(p.found, p.found + p.n,
                                       [](const Near& a, const Near& b) { return a.distance < b.distance; });
          if (d < far->distance) *far = {&car, d};
        }
        return true;
      },
      &pass);
  std::sort(pass.found, pass.found + pass.n, [](const Near& a, const Near& b) { return a.distance < b.distance; });
  u32 keep = pass.n;
  // What is left of the allowance: with a maximum of 5 and 3 already lured, only the 2 nearest of
  // 4 found are taken. The early return above keeps the difference positive, so the cast cannot
  // wrap.
  if (aggroMaxTargetCount > 0) keep = std::min(keep, static_cast<u32>(aggroMaxTargetCount - aggroCount));
  for (u32 i = 0; i < keep; ++i) s.aiSetTarget(*pass.found[i].car, *this);
  // The sum runs over the mine's whole life and is not lowered here when a bot turns to something
  // else.
  aggroCount += static_cast<i32>(keep);
  ShotActionTally().mineLures += keep;
}

// Handles a touch in a fixed order: bounce on both sides of the network, then correction, ram
// damage, and last what the mine turns into. With a turret definition it tries to become a turret,
// else with a sticky bomb definition it tries to stick, else it may explode.
void PhysicMine::OnCollision(const ContactEvent& event, u32 side, u32 otherSide) {
  using namespace physicmine;
  Projectile::OnCollision(event, side, otherSide);
  if (event.state == ContactRecord::END || IsRemoved()) return;
  // The event lists two bodies and side tells which one is this mine, so the other entity stands
  // in the opposite slot.
  EngineEntity* other = EntityIdTable::Get(side == 0 ? event.second : event.first);
  if (!other || other->IsRemoved()) return;
  const f64 now = g_FrameTimer.gameTime;
  const bool impact = event.state == ContactRecord::BEGIN;
  // Taken before the bounce changes it: the ram speed and the blast direction below need the
  // velocity the mine came in with.
  const Vec3 v = GetLinearVelocity();
  if (impact) {
    const Vec3 n = event.data.sides[side & 1].normal;
    // Mirrors the velocity about the contact normal and scales it, above a speed of 2 only. With v
    // = (3, -4, 0), n = (0, 1, 0) and a coefficient of 0.5 the mirrored (3, 4, 0) becomes (1.5, 2,
    // 0).
    if (reboundVelocityCoef > 0.0f && v.LengthSq() > 4.0f)
      SetLinearVelocity((v - n * (2.0f * Dot(n, v))) * reboundVelocityCoef);
    // The velocity is read anew because the rebound may just have changed it, so the two effects
    // multiply. A damping of 0.25 keeps three quarters.
    if (collisionDamping != 0.0f) SetLinearVelocity(GetLinearVelocity() * (1.0f - collisionDamping));
  }
  // Replicas only tighten their correction: the rest is the authority's, which tells the clients.
  if (IsReplica()) {
    StartPreciseCorrection();
    return;
  }
  SendStartPreciseCorrection();
  // Ram damage is dealt on first touch only, at most once in 0.1 seconds, not to friends, and from
  // a minimum relative speed on. Between two mines only the one on side 0 deals it, so a pair does
  // not count twice.
  if (dealsRamDamage && impact && now - lastRamTime > 0.1 && !Friends(this, other) &&
      (v - other->GetLinearVelocity()).Length() >= contactDamageMinSpeed && !(other->IsA(s_class) && side != 0)) {
    lastRamTime = now;
    Projectile::DoContactDamage(event, side, 0);
  }
  const bool hostile = Enemies(this, other);
  const PhysicMineServices& s = GetPhysicMineServices();
  // The owner's own car does not count as a car here, so a mine touching its launcher is not set
  // off by the car rules.
  const bool carOther = s.isCar && s.isCar(*other) && other->Handle() != m_ownerHandle;
  const Vec3 point = event.data.sides[(side ^ 1) & 1].point;
  if (!hasTurretDef && !hasStickyBombDef) {
    // Each contact rule has its own switch, and any one is enough once the mine is armed. A touch
    // before armTime is lost for that event but does not use the mine up.
    if (now >= armTime && ((explodeOnEnemyContact && hostile) || (explodeOnAllyCarContact && Friends(this, other) && carOther) ||
                           (explodeOnCarContact && carOther))) {
      ReportToWeapon(true, hostile ? other : nullptr);
      Detonate(point, v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(), true, false);
    }
    return;
  }
  if (!hasTurretDef) {
    // The normal is reversed because BecomeStickyBomb traces along the vector it is given to find
    // the surface. No arming time applies here.
    if (hostile || carOther) BecomeStickyBomb(point, event.data.sides[side & 1].normal * -1.0f);
    return;
  }
  // Lasting contact can report many times a second, so placing a turret is tried at most every
  // half second.
  if (now < nextTurretAttemptTime) return;
  ++turretAttempts;
  nextTurretAttemptTime = now + 0.5;
  // The last argument turns true on the tenth attempt. After that attempt the mine is removed
  // whether or not a turret stands, at the earliest 4.5 seconds after the first.
  const bool placed = s.spawnTurret && s.spawnTurret(*this, point, v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(),
                                                      v.Length(), turretAttempts >= 10);
  if (placed || turretAttempts > 9) Remove();
}

// Looks for a surface from point along normal and has the game place the bomb there. Every failure
// returns without changing the mine, so a later fuse report or contact can try again.
void PhysicMine::BecomeStickyBomb(const Vec3& point, const Vec3& normal) {
  const char* name = physicmine::Text(Def() ? Def()->scriptTable : nullptr, "sticky_bomb_def");
  const PhysicMineServices& s = GetPhysicMineServices();
  if (!*name || !s.spawnStickyBomb) return;
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  PhysicsWorld* physics = bodies ? bodies->World() : nullptr;
  auto* world = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!world) return;
  struct IgnoreOwner final : TraceFilter {
    EngineEntity* owner;
    bool ShouldSkip(EngineEntity* o, EngineEntity* r, u32) override {
      // The second entity is preferred when given, else the first. The owner and entities already
      // removed are passed over, so the bomb does not stick to them.
      EngineEntity* e = r ? r : o;
      return e && (e == owner || e->IsRemoved());
    }
  } filter;
  filter.owner = EntityIdTable::Get(m_ownerHandle);
  TraceHit hit;
  Physics::TraceLine(hit, *world, point, point + normal, &filter, 0x20008007u, m_layerMask);
  // A fraction of 1 means the trace met nothing. A hit without a living entity is refused too,
  // since the bomb is attached to one.
  if (hit.fraction >= 1.0f || !hit.owner || hit.owner->IsRemoved()) return;
  if (s.spawnStickyBomb(*this, name, *hit.owner, hit.point, normal)) {
    ++ShotActionTally().mineStickyBombs;
    // The mine goes only after the bomb has been placed, so a refusal does not lose both.
    Remove();
  }
}

// The lifetime is replaced outright, while the fuse radius is scaled from this stage's own: 2 with
// a key of 0.5 gives 3, and a key of 0 leaves it. As each stage starts from the last one's block,
// the scaling adds up along the chain.
ProjectileParams PhysicMine::NextStageParams() const {
  ProjectileParams p = params;
  p.projectile_ttl = nextExplodeProjectileTtl;
  p.projectile_detonation_radius *= 1.0f + nextExplodeDetonationRadiusMul;
  return p;
}

// Ends this stage on the authority: blank effect, next stage, blow effect, then the base class's
// detonation. The next stage comes before the base call because SpawnPhysicMine still reads this
// mine's transform, owner and definition.
void PhysicMine::Detonate(const Vec3& position, const Vec3& direction, bool importantHit, bool proximity) {
  if (IsReplica()) return;
  // Deeper nesting does nothing at all: the mine stays.
  if (DetonationDepth::Current() >= kMaxDetonationDepth) return;
  // A blank mine only shows its death effect.
  if (blankExplode) {
    // The flag set below keeps the death effect from being sent again if a blank mine is told to
    // detonate twice.
    if (deathDissolveEffect && !m_detonated) SendDeathEffect(position, direction);
    m_detonated = true;
  }
  // With a count of 3, stages 0 and 1 each spawn a successor and stage 2 does not. The latch is
  // set before the spawn, so a failed or repeated attempt does not start a second chain.
  if (!m_nextStageSpawned && stageIndex + 1 < stageCount) {
    m_nextStageSpawned = true;
    ShotModifiers next;
    // The keys are changes relative to 1: 0 keeps a value, -0.25 leaves 75 percent, 1 doubles it.
    next.speedFactor = 1.0f + nextExplodeSpeedMul;
    next.damageFactor = next.blastDamageFactor = 1.0f + nextExplodeBlastDamageMul;
    next.blastRadiusFactor = 1.0f + nextExplodeBlastRadiusMul;
    next.blastImpulseFactor = 1.0f + nextExplodeBlastImpulseMul;
    next.weaponHandle = weaponHandle;
    if (PhysicMine* stage = SpawnPhysicMine(*this, position, direction, NextStageParams(), next, kNoNetworkId)) {
      // Without the raised index the new mine would not know its place in the chain, and the test
      // above would not end it. The clients are told only after the stage exists, since the
      // message carries its network id.
      stage->stageIndex = stageIndex + 1;
      SendNextExplode(position, direction, stage->NetworkId());
      ++ShotActionTally().mineStages;
    }
  }
  if (!IsRemoved()) {
    BlowEffectParams blow;
    blow.center = GetTransform().position;
    blow.velocity = GetLinearVelocity();
    PlayEntityBlowEffect(this, blow);
  }
  Projectile::Detonate(position, direction, importantHit, proximity);
}

// The order and widths must match ReadNetState exactly, as the stream carries no field names.
// Positions and velocities use different packings, so they cannot be swapped for one another.
void PhysicMine::WriteNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  const Transform& t = GetTransform();
  s.WriteDelta64(ShortVec3::Pack(Vec3(t.position.x, t.position.y, t.position.z, 0.0f)));
  s.WriteUInt32(PackQuaternion32(t.rotation));
  const Vec3 v = GetLinearVelocity(), w = GetAngularVelocity();
  s.WriteDelta64(ShortVec3ex::Pack(Vec3(v.x, v.y, v.z, 0.0f)));
  s.WriteDelta64(ShortVec3ex::Pack(Vec3(w.x, w.y, w.z, 0.0f)));
  const RigidObjectComponent* rigid = GetRigidObject();
  s.WriteBool(PhysicsObjectInterface::IsAwake(rigid ? rigid->mainBody : nullptr));
  // Replicas run OnPhysicsStep too and need the spin it aims at, which the present angular
  // velocity does not tell.
  s.WriteFloat(spinRate);
}

// Reads all fields, then checks them, and only then changes the mine, so a refused state leaves
// the placement as it was. A refusal also marks the stream as failed.
bool PhysicMine::ReadNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  const u64 position = s.Read64();
  const u32 rotation = s.ReadUInt32();
  const u64 linear = s.Read64(), angular = s.Read64();
  const bool awake = s.ReadBool();
  const f32 spin = s.ReadFloat();
  if (s.failed) return false;
  const Vec3 p = ShortVec3::Unpack(position), v = ShortVec3ex::Unpack(linear), w = ShortVec3ex::Unpack(angular);
  const Quat q = UnpackQuaternion32(rotation);
  if (!p.IsValid() || !q.IsUnit() || !v.IsValid() || !w.IsValid() || !std::isfinite(spin)) {
    CORE_LOG(LOG_WARNING, "PhysicMine '%s': net state with a broken placement refused.", physicmine::NameOf(*this));
    s.failed = true;
    return false;
  }
  const Transform& t = GetTransform();
  const PhysicMineServices& services = GetPhysicMineServices();
  const PhysicMineCorrection c = DecidePhysicMineCorrection(t.position, t.rotation, p, q, clientCorrectionAllDirections,
                                                            true, clientCorrectionSnapRotation);
  // The hook gets differences, received minus present, and spreads them over the given time.
  // Without the hook, or when the error is too large to blend, the received state is set directly.
  if (c.blend && services.blendCorrection) {
    services.blendCorrection(*this, p - t.position, c.rotationError, v - GetLinearVelocity(), w - GetAngularVelocity(),
                             c.time);
  } else {
    Transform placed = t;
    placed.position = p;
    placed.rotation = q;
    SetTransform(placed);
    SetLinearVelocity(v);
    SetAngularVelocity(w);
  }
  // Comes after the placement and velocities, so the sender's awake state has the last word.
  if (RigidObjectComponent* rigid = GetRigidObject()) PhysicsObjectInterface::SetAwake(rigid->mainBody, awake);
  spinRate = spin;
  this->placed = true;
  ++ShotActionTally().mineNetStates;
  return true;
}

namespace physicmine {
// Passes over the projectile's own bodies.
class IgnoreSelf final : public SceneMeetFilter {
 public:
  explicit IgnoreSelf(const EngineEntity* self) : m_self(self) {}
  bool Ignore(EngineEntity* owner) override { return owner && owner == m_self; }

 private:
  const EngineEntity* m_self;
};

}  // namespace physicmine

// Gives the direction a new mine should face: when an enemy lies ahead within range, the flight
// direction mirrored off its surface, otherwise d unchanged. Hit head on, d = (0, 0, 1) with a
// normal of (0, 0, -1) becomes (0, 0, -1), back the way it came.
Vec3 PhysicMineFacing(const Projectile& projectile, const Vec3& from, const Vec3& d, f32 range) {
  using namespace physicmine;
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  const PhysicsWorld* world = bodies ? bodies->World() : nullptr;
  if (!world || !(range > 0.0f) || !from.IsValid()) return d;
  // The sweep is as wide as the projectile, with a small minimum so that a zero radius still gives
  // a sphere.
  const QueryShape sphere = QueryShape::Sphere(from, std::max(projectile.projectileRadius, 0.01f));
  IgnoreSelf ignore(&projectile);
  QueryHit hit;
  SceneMeet met;
  // A car is met through its parts' hit boxes and answers as itself.
  EngineEntity* other =
      SceneQueries::SweepClosest(&hit, &met, world, sphere, d * range, kMagnetMask, projectile.m_layerMask, &ignore)
          ? met.owner
          : nullptr;
  if (!other || other->IsRemoved() || !Enemies(&projectile, other)) return d;
  const Vec3 n = hit.normal;
  const Vec3 r = d - n * (2.0f * Dot(d, n));
  // A mirrored vector that is too short or not finite is discarded in favour of the direction
  // given.
  return r.LengthSq() > 1e-12f && r.IsValid() ? r.Normalized() : d;
}

// Spawns the mine named by the projectile's "physic_mine_def", both for a first launch and for the
// later stages of a chain, where the mine itself is the projectile. Each refusal returns null, and
// those due to the definition or the spawn are logged.
PhysicMine* SpawnPhysicMine(Projectile& projectile, const Vec3& position, const Vec3& direction,
                            const ProjectileParams& params, const ShotModifiers& shot, u32 networkId) {
  using namespace physicmine;
  const char* projectileName = NameOf(projectile);
  const char* name = Text(projectile.Def() ? projectile.Def()->scriptTable : nullptr, "physic_mine_def");
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  if (!def) {
    CORE_LOG(LOG_ERROR, "Projectile::SpawnPhysicMine: %s: 'physic_mine_def' is invalid or was not specified.",
             projectileName);
    return nullptr;
  }
  bool isMine = false;
  // Checked before spawning, so a definition of another class creates no entity at all.
  for (const ClassDescriptor* c = def->classRecord; c && !isMine; c = c->parent) isMine = c == &PhysicMine::s_class;
  if (!isMine) {
    CORE_LOG(LOG_ERROR, "Projectile::SpawnPhysicMine: %s: 'physic_mine_def' must be of type 'PhysicMine'.",
             projectileName);
    return nullptr;
  }
  Vec3 d = direction;
  // A missing or broken direction becomes straight down, which keeps the normalisation and the
  // sweep below valid.
  if (d.LengthSq() <= 1e-12f || !d.IsValid()) d = Vec3(0.0f, -1.0f, 0.0f, 0.0f);
  d = d.Normalized();
  d = PhysicMineFacing(projectile, position, d, params.max_range);
  Transform at = projectile.GetTransform();
  at.position = position;
  at.rotation = LookAlongDirection(d, 0.99f);
  if (!at.position.IsValid()) return nullptr;
  Projectile* spawned = Projectile::SpawnFromLauncher(def, params, shot, &projectile, projectile.GetOwnerHandle(),
                                                      projectile.shotTag, at, networkId, 0, 1, 0);
  PhysicMine* mine = AsPhysicMine(spawned);
  if (!mine) {
    CORE_LOG(LOG_ERROR, "Projectile::SpawnPhysicMine: %s: failed to spawn PhysicMine.", projectileName);
    // An entity that came out as another class is removed, or it would stay in the world with
    // nobody holding it.
    if (spawned && !spawned->IsRemoved()) spawned->Remove();
    return nullptr;
  }
  return mine;
}

// [SECTION] remote calls

namespace physicmine {
constexpr const char* kPreciseCall = "PhysicMineStartPrecisePhysicsCorrection";
constexpr const char* kNextCall = "EmitNextExplode";
constexpr const char* kDeathCall = "PhysicMineEmitDeathEffect";

// Message 164 to every client: the call's hash, the mine's network id, then `payload`.
template <typename Payload>
void SendToClients(const PhysicMine& mine, const char* name, Payload payload) {
  GameEntityServices* services = FindGameEntityServices(mine.World());
  // A mine without a network id cannot be found by the clients, so no message is built for it.
  if (!services || !services->sendToClients || mine.NetworkId() == kNoNetworkId) return;
  BitStream message;
  message.WriteU8(kEntityRemoteCallMessage);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView(name)));
  message.WriteUInt32(mine.NetworkId());
  payload(message);
  services->sendToClients(services->sendContext, message);
}

// Asks for 192 bits, six floats, before reading. On false the outputs may already be written, so
// callers must drop them.
bool ReadPoint(BitStream& in, Vec3* position, Vec3* direction) {
  if (in.BitsLeftToRead() < 6 * 32) return false;
  *position = in.ReadVec3();
  *direction = in.ReadVec3();
  return position->IsValid() && direction->IsValid();
}

void OnPrecise(const RpcCall& call) {
  if (PhysicMine* m = AsPhysicMine(call.target)) m->StartPreciseCorrection();
}
void OnNextExplode(const RpcCall& call) {
  PhysicMine* m = AsPhysicMine(call.target);
  if (!m || !call.rest) return;
  Vec3 position, direction;
  // ReadPoint must come first, as the 17 bits asked for are those left for the index after the two
  // points.
  if (!ReadPoint(*call.rest, &position, &direction) || call.rest->BitsLeftToRead() < 17) {
    CORE_LOG(LOG_WARNING, "EmitNextExplode: a short or non-finite record dropped.");
    return;
  }
  const i32 id = call.rest->ReadCompactIndex();
  m->OnNextExplode(position, direction, id);
}
void OnDeathEffect(const RpcCall& call) {
  PhysicMine* m = AsPhysicMine(call.target);
  if (!m || !call.rest) return;
  Vec3 position, direction;
  if (!ReadPoint(*call.rest, &position, &direction)) {
    CORE_LOG(LOG_WARNING, "PhysicMineEmitDeathEffect: a short or non-finite record dropped.");
    return;
  }
  m->PlayDeathEffect(position, direction);
}
// The cells are defined ahead of the registrations that take them. The class name given below
// limits each call to mines, and the handlers still check the cast themselves.
RpcHandlerCell s_preciseCell{&OnPrecise};
RpcHandlerCell s_nextCell{&OnNextExplode};
RpcHandlerCell s_deathCell{&OnDeathEffect};
GameRpcRegistration s_preciseCall(kPreciseCall, RpcSide::ToClient, "N", "PhysicMine", &s_preciseCell);
GameRpcRegistration s_nextCall(kNextCall, RpcSide::ToClient, "NR", "PhysicMine", &s_nextCell);
GameRpcRegistration s_deathCall(kDeathCall, RpcSide::ToClient, "NR", "PhysicMine", &s_deathCell);
}  // namespace physicmine

void PhysicMine::StartPreciseCorrection() {
  const PhysicMineServices& s = GetPhysicMineServices();
  if (s.preciseCorrection) s.preciseCorrection(*this, 0.5f);
}

// The authority starts its own correction and then tells the clients. The message has no payload:
// the mine's id says all.
void PhysicMine::SendStartPreciseCorrection() {
  StartPreciseCorrection();
  physicmine::SendToClients(*this, physicmine::kPreciseCall, [](BitStream&) {});
}

void PhysicMine::SendNextExplode(const Vec3& position, const Vec3& direction, u32 nextNetworkId) {
  physicmine::SendToClients(*this, physicmine::kNextCall, [&](BitStream& m) {
    m.WriteVec3(position);
    m.WriteVec3(direction);
    // A stage without a network id travels as -1, which OnNextExplode drops.
    m.WriteCompactIndex(nextNetworkId == kNoNetworkId ? -1 : static_cast<i32>(nextNetworkId));
  });
}

void PhysicMine::SendDeathEffect(const Vec3& position, const Vec3& direction) {
  PlayDeathEffect(position, direction);
  physicmine::SendToClients(*this, physicmine::kDeathCall, [&](BitStream& m) {
    m.WriteVec3(position);
    m.WriteVec3(direction);
  });
}

// The client's half of SendNextExplode. It shares the latch with Detonate, so a message that comes
// twice gives one copy.
void PhysicMine::OnNextExplode(const Vec3& position, const Vec3& direction, i32 networkId) {
  // The server spawned the stage itself; a client spawns its copy once, under the server's id, and
  // never over an entity that already holds that id.
  if (!IsReplica() || m_nextStageSpawned || networkId < 0) return;
  if (EntityList::GetByNetworkId(static_cast<u32>(networkId))) {
    CORE_LOG(LOG_WARNING, "EmitNextExplode: network id %d is taken; dropped.", networkId);
    return;
  }
  m_nextStageSpawned = true;
  // The copy takes this mine's values without the stage factors. Detonate returns at once on a
  // replica, and the copy's motion follows the net states it receives.
  if (PhysicMine* next = SpawnPhysicMine(*this, position, direction, params, ShotModifiers{},
                                         static_cast<u32>(networkId))) {
    // Set by hand here as on the server, so the copy holds the same place in the chain.
    next->stageIndex = stageIndex + 1;
    ++ShotActionTally().mineReplicaStages;
  }
}

// Plays the blow effect and leaves a wreck, on the authority and on clients alike; only the
// counters are for replicas.
void PhysicMine::PlayDeathEffect(const Vec3& position, const Vec3& direction) {
  BlowEffectParams blow;
  blow.center = position;
  blow.direction = direction.LengthSq() > 1e-12f ? direction.Normalized() : Vec3();
  blow.velocity = GetLinearVelocity();
  PlayEntityBlowEffect(this, blow);
  if (IsReplica()) ++ShotActionTally().mineDeathEffects;
  // SpawnWreck must stay on the left: with the test for a replica first, the authority would get
  // no wreck.
  if (SpawnWreck() && IsReplica()) ++ShotActionTally().mineWrecks;
}

// Makes a separate physical copy of the mine's look that moves on with its velocities and then
// fades. Null when services, definition, body maker, clone or body is lacking.
BaseEntity* PhysicMine::SpawnWreck() {
  GameEntityServices* services = FindGameEntityServices(World());
  const EntityDef* def = Def();
  if (!services || !def || !BaseEntity::BodyMaker()) return nullptr;
  BaseEntity* wreck = CloneVisual(*this);
  if (!wreck) return nullptr;
  // The bounds are copied before the body is created, so the clone has the mine's extent by then.
  wreck->m_localBoundsMin = m_localBoundsMin;
  wreck->m_localBoundsMax = m_localBoundsMax;
  if (!wreck->CreateBodyFromDefSolid(*def, ENTITY_PHYSICS_DYNAMIC, PhysicsBodyMaker::kMakerCollisionGroup)) {
    // A clone without a body would hang in the air and never reach the fade list, so it is
    // removed.
    wreck->Remove();
    return nullptr;
  }
  wreck->SetLinearVelocity(GetLinearVelocity());
  wreck->SetAngularVelocity(GetAngularVelocity());
  if (ignoredOnWheelCollision) wreck->GetRigidObject()->mainBody->flags |= physicmine::kIgnoredByWheels;
  // From here on the fade list looks after the wreck; the mine keeps no reference to it.
  services->fades.Add(wreck, AutoRemoveList::FadeDissolveBurn, -1.0f, -1.0f);
  return wreck;
}

// Makes sure the mine has a body, as its motion depends on one. When the definition gives none,
// the error is logged and a dynamic sphere is used instead.
void PhysicMine::InitPhysics() {
  BaseEntity::InitPhysics();
  RigidObjectComponent* rigid = GetRigidObject();
  if (!rigid->mainBody && BaseEntity::BodyMaker()) {
    CORE_LOG(LOG_ERROR, "'%s' this class of projectile desired to use with physics", physicmine::NameOf(*this));
    if (!CreateSolidBody(SolidKind::Sphere, ENTITY_PHYSICS_DYNAMIC, PhysicsBodyMaker::kMakerCollisionGroup)) return;
  }
  if (!rigid->mainBody) return;
  if (ignoredOnWheelCollision) rigid->mainBody->flags |= physicmine::kIgnoredByWheels;
  // Reached only with a body. ReleasePhysics tests for the same body before it takes the mine off
  // again, so the two stay in balance.
  EntityPhysicsPrePostUpdateComponent::Add(this);
}

void PhysicMine::ReleasePhysics() {
  // Must precede the base call, which releases the body that this test looks at; otherwise the
  // mine would stay registered for updates.
  if (m_rigidObject && m_rigidObject->mainBody) EntityPhysicsPrePostUpdateComponent::Remove(this);
  Projectile::ReleasePhysics();
}
