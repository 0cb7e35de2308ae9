/*
 * Turns direct hits and blast waves into pushes on physics bodies, and into rumble and haptics
 * when the local player's entity or something attached below it is struck. ApplyHitImpulse handles
 * one struck entity and pushes the first body found going up its parents; ApplyBlastImpulse
 * collects what a sphere touches, folds car parts into their car and pushes each result by a
 * falloff. Both scale the push with ImpulseFactor, which also feeds a car's perk and so must run
 * once per push. Characters get no body impulse here: a hit leaves them out and a blast passes
 * them to the presentation services.
 */
#include "Game/Combat/HitImpulses.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/StringView.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Combat/HitPresentationKeys.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

using namespace hitkeys;

namespace hitimpulses {
// Rumble runs from 0.2 to 1: an impulse of 500 gives 500 * 0.001 = 0.5 and so 0.2 + 0.8 * 0.5 =
// 0.6, and from 1000 on it is full.
constexpr f32 kMinRumble = 0.2f, kRumbleSpan = 0.8f, kImpulseToRumble = 0.001f;
constexpr u32 kHapticHit = 3, kHapticBlast = 4;
constexpr u32 kBlastWaveDebugColour = 0xff0000ffu;

HitPresentationServices& S() { return HitPresentationServices::Get(); }
btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

RigidObject* BodyOf(EngineEntity* e) { return MainBodyOf(e); }
// Bullet takes the point relative to the centre of mass, hence the subtraction; the offset is what
// makes an off-centre push turn the body. Bodies that are null, static or kinematic are passed
// over silently.
void ImpulseAt(const RigidObject* o, const Vec3& impulse, const Vec3& point) {
  if (!IsDynamicBody(o)) return;
  o->body->applyImpulse(Bt(impulse), Bt(point) - o->body->getCenterOfMassPosition());
}
// Bullet does not wake a sleeping body when an impulse is applied, so without this call the push
// would wait until something else woke it. The two DISABLE states are left as they are, and
// zeroing the timer restarts the countdown to sleep.
void Wake(const RigidObject* o) {
  btCollisionObject* co = o ? o->CollisionObject() : nullptr;
  if (!co) return;
  const int state = co->getActivationState();
  if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) co->setActivationState(ACTIVE_TAG);
  co->setDeactivationTime(0.0f);
}

// `a` is `b` or one of its ancestors.
bool SelfOrAncestor(const EngineEntity* a, const EngineEntity* b) {
  for (const EngineEntity* p = b; p; p = p->Parent())
    if (p == a) return true;
  return false;
}
// True along one line of parents only: two siblings under the same parent are not related.
bool Related(const EngineEntity* a, const EngineEntity* b) { return a && b && (SelfOrAncestor(a, b) || SelfOrAncestor(b, a)); }

u32 LayerOf(const EngineEntity* e) { return e ? e->m_layerMask : 1; }

// The impulse factor of what is pushed, feeding a car's impulse-charged perk on the way.
f32 ImpulseFactor(EngineEntity* e, f32 impulse, bool hit) {
  // Returning here gives a shield no push, and no perk is fed either.
  if (IsProjectileShield(e)) return 0.0f;
  // A hit may land on a part, so its car is looked up; a blast arrives with parts already folded,
  // so only the entity itself is tested. The hit resistance likewise applies to hits alone.
  if (EngineEntity* car = hit ? GetHitCar(e) : (AsCar(e) ? e : nullptr)) {
    // The perk is fed the impulse as passed in, before the factor below is applied.
    S().FeedImpulsePerk(car, impulse);
    const Car& c = *static_cast<Car*>(car);
    return hit ? c.Params().hitImpulseResistance * c.m_incomingImpulseMultiplier : c.m_incomingImpulseMultiplier;
  }
  // A drone's own share of the push, held to [0, 1] where its definition is read.
  if (e && e->IsA(Quadrocopter::s_class)) return static_cast<const Quadrocopter*>(e)->ImpulseScale();
  return 1.0f;
}

// The DAMAGE rumble at `rumble` and the haptic request at `haptic`.
void Rumble(EngineEntity* e, f32 rumble, f32 haptic, u32 kind, const Vec3& at, EngineEntity* subject, u32 sound) {
  HitPresentationServices& s = S();
  // The setting gates only the rumble; the haptic request goes out regardless.
  if (s.RumbleEnabled()) s.Rumble(LayerOf(e), rumble);
  const f32 strength = haptic;
  HapticRequest h;
  h.kind = kind;
  h.layer = LayerOf(e);
  h.position = at;
  h.strength = strength;
  h.entity = subject;
  h.soundName = sound;
  s.Haptic(h);
}

// With no relationship table nobody counts as a friend, so a wave then spares no one for
// friendship.
bool FriendOfGroup(const EngineEntity* e, u32 group) {
  if (!e || !e->IsA(BaseEntity::s_class) || !RelationshipTable::Get()) return false;
  return RelationshipTable::Get()->AreGroupsFriends(static_cast<const BaseEntity*>(e)->RelationshipGroup(), i32(group));
}
}  // namespace hitimpulses

using namespace hitimpulses;

RigidObject* MainBodyOf(EngineEntity* e) {
  const RigidObjectComponent* r = e ? FindEngineComponent<RigidObjectComponent>(e) : nullptr;
  return r && r->mainBody && !r->mainBody->IsDestroyed() ? r->mainBody : nullptr;
}
// An inverse mass of 0 is Bullet's mark for infinite mass, which no impulse can move.
bool IsDynamicBody(const RigidObject* o) {
  return o && o->body && !(o->flags & kObjectKinematic) && !o->body->isStaticOrKinematicObject() &&
         o->body->getInvMass() != 0.0f;
}

EngineEntity* GetHitCar(EngineEntity* entity) {
  if (AsCar(entity)) return entity;
  if (CarPart* part = AsCarPart(entity)) return part->FindParentCar();
  return nullptr;
}

bool IsProjectileShield(const EngineEntity* entity) { return entity && entity->IsA(ProjectileShield::s_class); }

// The definition's own sound wins; otherwise the surface and the impact type choose one. A surface
// of -1, or no impact type, gives 0.
u32 DamageRumbleSoundName(const ScriptTable& def, i32 surfaceIndex) {
  const char* own = nullptr;
  if (def.GetString(kPresentationKeys[kDamageRumbleSound], own) && own && own[0])
    return NameTable::Intern(StringView(own));
  const char* impact = nullptr;
  if (surfaceIndex == -1 || !def.GetString(kPresentationKeys[kImpactType], impact) || !impact || !impact[0]) return 0;
  return S().SurfaceRumbleSound(surfaceIndex, NameTable::Intern(StringView(impact)));
}

namespace {
// The cabin perk hears of the impulses a car receives where its state is decided.
void NoteCarImpulse(Car& car, f32 impulse) {
  if (!car.IsReplica()) CarPerkImpulseHook(car, impulse);
}
}  // namespace

// The factor is taken before a body is looked for, so a struck car's perk is fed even when nothing
// can be pushed. Zero impulse leaves early, with at most a rumble.
void ApplyHitImpulse(const ScriptTable& def, EngineEntity* hitEntity, f32 impulse, const Vec3& hitPosition,
                     const Vec3& direction, bool skipRumble, i32 surfaceIndex) {
  HitPresentationServices& s = S();
  EngineEntity* me = s.LocalPlayerEntity();
  if (impulse == 0.0f) {
    // A hit without force is still felt by the local player, at the 0.2 floor for both rumble and
    // haptic.
    if (!skipRumble && hitEntity && me && SelfOrAncestor(me, hitEntity))
      Rumble(hitEntity, kMinRumble, kMinRumble, kHapticHit, hitPosition, hitEntity, DamageRumbleSoundName(def, surfaceIndex));
    return;
  }
  if (!hitEntity || AsCharacter(hitEntity)) return;
  const f32 f = ImpulseFactor(hitEntity, impulse, true);
  EngineEntity* owner = hitEntity;
  RigidObject* body = nullptr;
  // Climbs until an entity with a live main body turns up, so a part without one passes the push
  // to its parent. Afterwards `owner` is the entity that holds `body`, or null if the chain ran
  // out.
  for (; owner && !(body = BodyOf(owner)); owner = owner->Parent()) {
  }
  if (!body) return;
  const f32 g = f * impulse;
  ImpulseAt(body, direction * g, hitPosition);
  if (Car* car = AsCar(owner); car && !(car->m_stateFlags & ENTITY_DEAD) && !car->IsRemoved()) {
    const Vec3 push = direction * (2.0f * g);
    // The first argument is normalised, so the size of the push reaches the car only through the
    // cross product.
    s.AccumulateCarHit(car, push.Normalized(), Cross(push, hitPosition - car->GetPhysicsCMassPos()));
    NoteCarImpulse(*car, impulse);
  }
  if (!skipRumble && me && SelfOrAncestor(me, owner)) {
    // A factor of 0.5 and an impulse of 800 give t = 0.4: rumble 0.2 + 0.8 * 0.4 = 0.52, haptic
    // 0.4.
    const f32 t = std::clamp(f * impulse * kImpulseToRumble, 0.0f, 1.0f);
    Rumble(owner, kMinRumble + kRumbleSpan * t, t, kHapticHit, hitPosition, hitEntity, DamageRumbleSoundName(def, surfaceIndex));
  }
  const char* sweepDef = nullptr;
  f32 sweep = 0.0f;
  // An extra shove for one named definition only, compared with the struck entity rather than with
  // the body's owner. The finite test keeps a bad value out of the body's velocity.
  if (def.GetString(kPresentationKeys[kSweepDef], sweepDef) && sweepDef && hitEntity->Def() &&
      std::strcmp(sweepDef, NameTable::GetText(hitEntity->Def()->nameId)) == 0 &&
      def.GetFloat(kPresentationKeys[kSweepImpulse], sweep) && sweep != 0.0f && std::isfinite(sweep) &&
      IsDynamicBody(body)) {
    const Vec3 away = (hitEntity->GetTransform().position - hitPosition).Normalized();
    // Impulse times inverse mass is a change of velocity: 20 on a 10 kg body adds 2. The linear
    // factor keeps locked axes still, and no spin is added because the velocity is set directly.
    const btVector3 dv = Bt(away * sweep) * body->body->getLinearFactor() * body->body->getInvMass();
    body->body->setLinearVelocity(body->body->getLinearVelocity() + dv);
  }
  Wake(body);
}

// Grows with the size of the separation, whatever its sign. For radius 4, a separation of 1 leaves
// 3 inside and gives 1.25 - 0.75 = 0.5; 0 gives 0.25, and from 3 on the result is 1. The negated
// test also turns a NaN radius into 0.
f32 BlastWaveFalloff(f32 radius, f32 separation) {
  if (!(radius > 0.0f)) return 0.0f;
  const f32 inside = std::clamp(radius - std::fabs(separation), 0.0f, radius);
  return std::clamp(1.25f - inside / radius, 0.0f, 1.0f);
}

namespace hitimpulses {
class WaveFilter final : public QueryIgnoreFilter {
 public:
  // Keeps a reference, so the wave must outlive the filter.
  explicit WaveFilter(const BlastWave& w) : m_wave(w) {}
  bool Ignore(void* object) override {
    EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(object));
    if (!e) return true;
    if (m_wave.skipped && e == m_wave.skipped) return true;
    if (m_wave.pushFriends || !FriendOfGroup(e, m_wave.relationshipGroup)) return false;
    // Friends are spared, except those on the shooter's own parent line, which the wave still
    // pushes.
    return !(m_wave.shooter && Related(m_wave.shooter, e));
  }

 private:
  const BlastWave& m_wave;
};

struct WaveHit {
  EngineEntity* entity;
  Vec3 normal, point;
  f32 separation;
};

// Holds one entry per entity, however many of its bodies the sphere touches, so nobody is pushed
// twice by one wave.
class WaveCollector final : public QueryHitVisitor {
 public:
  void Visit(const QueryHit& hit) override {
    EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(hit.object));
    if (!e) return;
    EngineEntity* subject = e;
    if (AsCarPart(e)) subject = GetCarOrSelf(e);
    for (u32 i = 0; i < count; ++i)
      if (items[i].entity == subject) {
        // Parts fold into their car: its nearest point wins.
        if (hit.fraction < items[i].separation) items[i] = {subject, hit.normal, hit.position, hit.fraction};
        return;
      }
    // Tested after the merge loop, so a full list can still take a nearer point for an entity it
    // already holds.
    if (count == kBlastWaveMaxEntities || !BodyOf(subject)) return;
    items[count++] = {subject, hit.normal, hit.position, hit.fraction};
  }
  // Taken from the temporary memory scope open at construction, so a scope must exist before the
  // collector and outlast it.
  WaveHit* items = static_cast<WaveHit*>(
      TempMemoryScope::Allocator()->Allocate(sizeof(WaveHit) * kBlastWaveMaxEntities, alignof(WaveHit)));
  u32 count = 0;
};
}  // namespace hitimpulses

// Returns how many entities were collected, including those whose factor came out as 0. The
// negated tests refuse NaN as well as 0 and less.
u32 ApplyBlastImpulse(const BlastWave& wave) {
  if (!(wave.impulse > 0.0f) || !(wave.radius > 0.0f)) return 0;
  HitPresentationServices& s = S();
  const PhysicsWorld* world = s.LevelPhysics();
  if (!world) return 0;
  // Must come before the collector, whose array is allocated from it.
  TempMemoryScope scope;
  const QueryShape sphere = QueryShape::Sphere(wave.centre, wave.radius);
  WaveFilter filter(wave);
  WaveCollector hits;
  PhysicsWorld::CollectContacts(world, sphere, kBlastWaveMask, wave.layer, &filter, hits);
  EngineEntity* me = s.LocalPlayerEntity();
  // With cl_debugWeapons each push shows for the frame as a line from the centre to where it struck.
  static const CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  // The variable is looked up on the first call only, but its value is read for each wave.
  const bool debug = debugWeapons && debugWeapons->Int() != 0;
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  for (u32 i = 0; i < hits.count; ++i) {
    const WaveHit& h = hits.items[i];
    const f32 k = BlastWaveFalloff(wave.radius, h.separation);
    // Pushes against the contact normal with a slight lift. The sum is not normalised, so a normal
    // pointing straight down gives a length of 1.1.
    const Vec3 d = WorldAxes::Up * 0.1f - h.normal;
    const f32 g = ImpulseFactor(h.entity, wave.impulse, false);
    RigidObject* body = BodyOf(h.entity);
    // Characters are scaled by their own impulse value instead of the wave's, and removed ones get
    // no reaction.
    if (AsCharacter(h.entity)) {
      if (!h.entity->IsRemoved())
        s.CharacterBlastReaction(h.entity, d, wave.shooter, wave.characterReaction, h.point, g * k * wave.characterImpulse);
    } else {
      ImpulseAt(body, d * (g * k * wave.impulse), h.point);
      // The car hears the impulse after falloff but without its own factor.
      if (Car* car = AsCar(h.entity); car && !(car->m_stateFlags & ENTITY_DEAD) && !car->IsRemoved())
        NoteCarImpulse(*car, k * wave.impulse);
    }
    // Without an excluded entity Related is false, so nothing is held back.
    if (me && SelfOrAncestor(me, h.entity) && !Related(h.entity, wave.rumbleExcluded)) {
      const f32 r = std::clamp(g * wave.impulse * k * 0.001f, 0.0f, 1.0f);
      Rumble(h.entity, kMinRumble + kRumbleSpan * r, r, kHapticBlast, h.point, h.entity, 0);
    }
    Wake(body);
    if (debug && feedback.debugTimedLine) feedback.debugTimedLine(wave.centre, h.point, kBlastWaveDebugColour, 0.0f);
  }
  return hits.count;
}
