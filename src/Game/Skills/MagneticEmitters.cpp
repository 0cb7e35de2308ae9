/*
 * Runs magnets frame by frame: `Update` ends traps that are over, brings each hold in line with
 * its emitter's `trapped` reference, then rebuilds the emitter lists of targets and derives their
 * pulls from them. A trap is recorded on both sides, as `trapped` on the emitter and `heldBy` on
 * the target, and the two are set and cleared by the trap and push handlers. Those handlers serve
 * local and received calls alike; the local path runs them first and then sends the call to
 * clients. Physics is reached through the function table in `GetMagneticServices`, whose answers
 * stand in the second half and keep their constraints and hold bodies in slot lists keyed by
 * entity handle. `Register` has to run before `Update` finds component storages to work on.
 */
#include "Game/Skills/MagneticEmitters.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Car/Car.h"
#include "Game/Skills/ProjectileShield.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/GameEntity/LevelContentDeclarations.h"
#include "Game/Network/NetworkSystem.h"

u32 MagneticEmitterComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind MagneticEmitterComponent::s_kind = MagneticEmitterComponentType::Describe("MagneticEmitterComponent");
u32 MagneticTargetComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind MagneticTargetComponent::s_kind = MagneticTargetComponentType::Describe("MagneticTargetComponent");

DURN_RTTI_CLASS(MagneticEntitySystem, EntityWorldSystem);

namespace {
// In degrees, applied before the conversion to radians. The limits keep the tangent positive and
// finite, from about 0.00017 to about 573, since the cone depth divides by it.
constexpr f32 kMinAngle = 0.01f, kMaxAngle = 89.9f;
constexpr f32 kDegToRad = 0.017453292f;
// The same value a new emitter's `trapped` starts with, so clearing a trap puts the field back to
// its initial state.
const Game::EntityReference kNone = {0, 0, -1};

// The middle of the local bounds, scaled, rotated and moved into the world. With bounds (0,0,0) to
// (2,4,2), scale 1, no rotation and position (10,0,0) it is (11,2,1), which differs from the
// entity's position.
Vec3 CentreOf(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  return t.position + t.rotation.Rotate((e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f * t.scale);
}

// Takes null, so the result of resolving a reference can be passed straight in.
bool Alive(const EngineEntity* e) { return e && !(e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }

// The order of a target's emitter list: the network id, or -1 for a reference by handle or of an
// older level.
i64 ListKey(const Game::EntityReference& r) {
  return r.kind == 0 && r.levelSerial == EntityList::LevelSerial() ? static_cast<i64>(r.index) : -1;
}

bool HasBody(EngineEntity& e) { return !GetMagneticServices().hasBody || GetMagneticServices().hasBody(e); }


template <class Storage>
Storage* StorageIn(EntityWorld& world, u32 typeId) {
  // A kind that is not registered has no id to look up; callers take null as nothing to do.
  if (typeId == ComponentKind::kUnregistered) return nullptr;
  return static_cast<Storage*>(world.Storage(typeId));
}

void SendCall(LevelContentCall call, const EngineEntity& emitter, i32 second, bool secondIsFloatBits) {
  // The message names the emitter by network id, so an emitter without one has its effect on this
  // machine only.
  if (!NamedCallSend::ServerSends() || emitter.NetworkId() == kNoNetworkId) return;
  BitStream m;
  m.WriteU8(NamedCallSend::kMessageId);
  m.WriteUInt32(GameRpcManager::RpcHash(StringView(LevelContentCallName(call))));
  m.WriteCompactIndex(static_cast<i32>(emitter.NetworkId()));
  // The strength travels as its raw 32 bits, so the receiver gets back the identical float; an
  // entity id goes as a compact index.
  if (secondIsFloatBits)
    m.WriteUInt32(static_cast<u32>(second));
  else
    m.WriteCompactIndex(second);
  NamedCallSend::ToClients(m, 32, true);
}

// Applies the trap here first, then tells the clients. A target without a network id is still
// caught or freed locally, but no call goes out.
void SendTrap(bool create, EngineEntity& emitter, EngineEntity& target) {
  const Game::EntityReference e = Game::MakeEntityReference(&emitter), t = Game::MakeEntityReference(&target);
  if (create)
    Magnets::OnCreateTrap(e, t);
  else
    Magnets::OnDestroyTrap(e, t);
  if (target.NetworkId() != kNoNetworkId)
    SendCall(create ? LevelContentCall::CreateTrap : LevelContentCall::DestroyTrap, emitter,
             static_cast<i32>(target.NetworkId()), false);
}
}  // namespace

MagneticServices& GetMagneticServices() {
  // Built on first use, with all its pointers null until something installs answers.
  static MagneticServices s_services;
  return s_services;
}

f32 MagneticConeDepth(f32 radius, f32 angle, f32 height) {
  // With radius 2 and 45 degrees the cone is 2 deep; under a height of 1.5 it is cut to 1.5. A
  // tangent of zero or less takes the height instead of dividing by it.
  const f32 t = std::tan(angle);
  return std::min(t > 0.0f ? radius / t : height, height);
}

f32 MagneticPullImpulse(f32 s, f32 height, f32 minPull, f32 maxPull) {
  // Falls off linearly with distance: height 10, distance 2.5, pull 1 to 5 gives a factor of 0.75
  // and an impulse of 4. At or beyond the height the minimum remains, not zero.
  const f32 b = height > 0.0f ? std::clamp((height - s) / height, 0.0f, 1.0f) : 0.0f;
  return std::max(0.0f, minPull + (maxPull - minPull) * b);
}

f32 MagneticPushImpulse(f32 l, f32 height, f32 minPush, f32 maxPush, f32 x) {
  // The strength scales only the part above the minimum: height 10, distance 4, push 2 to 12 and
  // strength 0.5 give 2 + 10 x 0.6 x 0.5 = 5. Strength 0 leaves the minimum push, and a negative
  // result is cut to 0.
  const f32 r = height > 0.0f ? std::clamp((height - l) / height, 0.0f, 1.0f) : 0.0f;
  return std::max(0.0f, minPush + (maxPush - minPush) * r * x);
}

MagneticEmitterComponent* MagneticEmitterComponent::InitFromDef(const ScriptTable& def, EngineEntity* entity) {
  ScriptTable t;
  // Tested before `GetOrAdd`, so a missing table, entity or storage leaves the entity without a
  // record.
  if (!entity || !def.GetTable("magnetic_emitter_settings", t) || !MagneticEmitterComponentType::StorageOf(entity))
    return nullptr;
  MagneticEmitterComponent* c = MagneticEmitterComponentType::GetOrAdd(entity);
  // Reads one number; an infinite or NaN value is replaced by the fallback, so it cannot spread
  // into the field and impulse formulas.
  const auto f = [&t](const char* key, f32 fallback) {
    f32 v = fallback;
    t.GetFloat(key, v);
    return std::isfinite(v) ? v : fallback;
  };
  // The key is spelled "hight" and must match the definitions. The floor of 0.01 keeps the height
  // positive for the fall-off formulas, which divide by it.
  c->height = std::max(f("hight", 0.0f), 0.01f);
  c->radius = std::max(f("radius", 0.0f), 0.0f);
  c->angle = std::clamp(f("angle", 45.0f), kMinAngle, kMaxAngle) * kDegToRad;
  // Needs the radius, the angle in radians and the height, so it comes after all three.
  c->coneDepth = MagneticConeDepth(c->radius, c->angle, c->height);
  // Raises the upper value to at least the lower, so the fall-off cannot grow with distance: 5 and
  // 3 in the definition become 5 and 5, a constant impulse.
  const auto range = [&f](const char* lo, const char* hi, f32& a, f32& b) {
    a = std::max(f(lo, 0.0f), 0.0f);
    b = std::max(f(hi, 0.0f), a);
  };
  range("min_push_impulse", "max_push_impulse", c->minPush, c->maxPush);
  range("min_pull_impulse", "max_pull_impulse", c->minPull, c->maxPull);
  range("min_push_impulse_for_trapped_target", "max_push_impulse_for_trapped_target", c->minPushTrapped,
        c->maxPushTrapped);
  // These three are not clamped. A trap mass of zero or less means the caught body's own mass is
  // used, a trap radius of zero or less catches nothing, and a trapped time of zero ends the trap
  // at the next check.
  c->trapMass = f("trap_mass", 0.0f);
  c->trapRadius = f("trap_radius", 0.0f);
  c->trappedTime = f("trapped_time", 0.0f);
  const char* bone = nullptr;
  c->emitterBone = 0;
  if (t.GetString("emitter_bone_name", bone) && bone && entity->m_renderModel) {
    const i32 b = entity->m_renderModel->FindBone(NameTable::Intern(bone));
    // Bone 0 stays in use when no name is given, there is no model, or the search yields zero or a
    // negative index.
    if (b > 0) c->emitterBone = b;
  }
  return c;
}

Vec3 MagneticEmitterComponent::EmitterPoint() const { return entity->BoneWorldMatrix(emitterBone).Translation(); }

Vec3 MagneticEmitterComponent::Axis() const {
  // The field extends against the bone's axis 2. Normalizing removes any scale in the bone matrix,
  // so lengths along the axis are in world units.
  return (entity->BoneWorldMatrix(emitterBone).Axis(2) * -1.0f).Normalized();
}

Vec3 MagneticEmitterComponent::HoldPoint(const EngineEntity& target) const {
  // Half the diagonal is the radius of the sphere around the target's box, so larger targets are
  // held further out whatever their rotation. A box of 2 x 3 x 6 at scale 1 has a diagonal of 7
  // and is held 3.6 from the emitter point.
  const Vec3 diag = (target.m_localBoundsMax - target.m_localBoundsMin) * target.GetTransform().scale;
  return EmitterPoint() + Axis() * (0.5f * diag.Length() + 0.1f);
}

namespace {
// The rotation taking the local y axis onto the unit direction `d`.
Quat YOnto(const Vec3& d) {
  const Vec3 y(0.0f, 1.0f, 0.0f);
  // Rounding can take the dot product of unit vectors slightly past 1, where `acos` gives NaN.
  const f32 c = std::clamp(Dot(y, d), -1.0f, 1.0f);
  const Vec3 axis = Cross(y, d);
  // Parallel vectors have no usable cross product: the same direction needs no turn, the opposite
  // one a half turn about x, which is perpendicular to y.
  if (axis.Length() < 1e-6f) return c > 0.0f ? Quat::Identity() : Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), 3.14159265f);
  return Quat::FromAxisAngle(axis.Normalized(), std::acos(c));
}
}  // namespace

bool MagneticEmitterComponent::FieldHolds(const EngineEntity& target, Vec3* contact) const {
  const Vec3 m = EmitterPoint();
  const Vec3 v = CentreOf(target) - m;
  // Set to the centre first, so the caller has a usable point when there is no contact test.
  if (contact) *contact = CentreOf(target);
  const Vec3 axis = Axis();
  // Measured straight from the emitter point to the centre, not along the axis. It picks the
  // shape: at cone depth 2, a centre 1.5 away is tested against the cone, one 3 away against the
  // cylinder.
  const bool beyondCone = v.Length() > coneDepth;
  if (GetMagneticServices().fieldTouches) {
    EngineEntity& t = const_cast<EngineEntity&>(target);
    // The cylinder runs from the emitter point over the full height, not just the part beyond the
    // cone, so its centre lies half the height along the axis.
    if (beyondCone)
      return GetMagneticServices().fieldTouches(t, QueryShape::Cylinder(m + axis * (0.5f * height), YOnto(axis), radius, height),
                                                contact);
    // The library's cone stands on its base with the apex up its y axis: the apex goes to the emitter.
    QueryShape cone;
    cone.kind = kQueryCone;
    cone.position = m + axis * (0.5f * coneDepth);
    cone.rotation = YOnto(axis * -1.0f);
    // The base radius that matches the depth. It equals the field radius unless the height cut the
    // cone short: radius 2, 45 degrees and height 1.5 give a depth and a base radius of 1.5.
    cone.params.size.radius = coneDepth * std::tan(angle);
    cone.params.size.height = coneDepth;
    return GetMagneticServices().fieldTouches(t, cone, contact);
  }
  // Without a contact test the centre is split into its distance along the axis and its distance
  // from it. At 45 degrees a centre 3 along and 2 aside is in the cone, as 2 <= 3; nothing behind
  // the emitter point counts.
  const f32 along = Dot(v, axis);
  const f32 radial = (v - axis * along).Length();
  if (beyondCone) return along >= 0.0f && along <= height && radial <= radius;
  return along >= 0.0f && radial <= along * std::tan(angle);
}

namespace Magnets {
MagneticEmitterComponent* GetEmitter(const EngineEntity* e) { return MagneticEmitterComponentType::Get(e); }
MagneticTargetComponent* GetTarget(const EngineEntity* e) { return MagneticTargetComponentType::Get(e); }

// May be called with nothing held: the service runs only while `holding` is set. `trapped`,
// `trapEnd` and the target's `heldBy` are left to the caller.
void ReleaseHold(MagneticEmitterComponent& emitter) {
  if (emitter.holding && GetMagneticServices().releaseHold) GetMagneticServices().releaseHold(emitter);
  emitter.holding = false;
  emitter.trappedHandle = kNoEntityHandle;
}

// An emitter has one hold, so the earlier one goes first. `holding` is set whatever the service
// managed to build, which keeps `Update` from building again each frame, and the handle lets it
// notice a change of target.
void MakeHold(MagneticEmitterComponent& emitter, EngineEntity& target) {
  ReleaseHold(emitter);
  const f32 mass = emitter.trapMass > 0.0f ? emitter.trapMass : 0.01f;
  if (GetMagneticServices().makeHold) GetMagneticServices().makeHold(emitter, target, mass);
  emitter.holding = true;
  emitter.trappedHandle = target.Handle();
}

void OnCreateTrap(const Game::EntityReference& e, const Game::EntityReference& t) {
  EngineEntity* emitterEntity = Game::ResolveEntityReference(e);
  EngineEntity* targetEntity = Game::ResolveEntityReference(t);
  // Both ends must resolve, be alive and carry their component before anything is written, so a
  // trap is not recorded on one side only.
  if (!Alive(emitterEntity) || !Alive(targetEntity)) return;
  MagneticEmitterComponent* emitter = GetEmitter(emitterEntity);
  MagneticTargetComponent* target = GetTarget(targetEntity);
  if (!emitter || !target) return;
  emitter->trapped = Game::MakeEntityReference(targetEntity);
  // Counted on this machine's game time; `Update` acts on it only for emitters that are not
  // replicas.
  emitter->trapEnd = g_FrameTimer.gameTime + emitter->trappedTime;
  MakeHold(*emitter, *targetEntity);
  target->heldBy = Game::MakeEntityReference(emitterEntity);
  if (!emitterEntity->IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::MagnetHolds);
  // A negative impulse asks the service to remove the constraint. From here the hold alone moves
  // the body, so the pulls must not keep working against it.
  for (const MagneticPull& p : target->pulls)
    if (GetMagneticServices().setPull) GetMagneticServices().setPull(*targetEntity, MagneticPull{p.emitter, -1.0f, 0.0f, Vec3()});
  target->pulls.Clear();
}

void OnDestroyTrap(const Game::EntityReference& e, const Game::EntityReference& t) {
  // Each side is cleared by itself, so when one entity is already gone the other is still freed.
  if (MagneticEmitterComponent* emitter = GetEmitter(Game::ResolveEntityReference(e))) {
    emitter->trapped = kNone;
    emitter->trapEnd = 0.0;
    ReleaseHold(*emitter);
  }
  if (MagneticTargetComponent* target = GetTarget(Game::ResolveEntityReference(t))) target->heldBy = Game::kNoEntityReference;
}

void OnForcePush(const Game::EntityReference& e, f32 x) {
  EngineEntity* emitterEntity = Game::ResolveEntityReference(e);
  MagneticEmitterComponent* emitter = GetEmitter(emitterEntity);
  // The strength can come from a received message, so a non-finite one is dropped before it
  // reaches an impulse.
  if (!Alive(emitterEntity) || !emitter || !std::isfinite(x)) return;
  auto* targets = StorageIn<MagneticTargetComponentType::Storage>(*emitterEntity->World(), MagneticTargetComponent::s_typeId);
  if (!targets) return;
  const MagneticServices& s = GetMagneticServices();
  const Vec3 m = emitter->EmitterPoint();
  for (MagneticTargetComponent* t : targets->Records()) {
    EngineEntity& target = *t->entity;
    Vec3 f;
    if (!Alive(&target) || !HasBody(target) || !emitter->FieldHolds(target, &f)) continue;
    const Vec3 l = f - m;
    // A push point on the emitter point gives no direction to push in.
    if (l.LengthSq() <= 1e-12f) continue;
    // Traced to the push point, not the target's centre.
    if (s.lineClear && !s.lineClear(*emitterEntity, target, m, f)) continue;
    f32 lo = emitter->minPush, hi = emitter->maxPush;
    // A held target is freed before it is pushed, even when another emitter holds it.
    if (EngineEntity* holder = Game::ResolveEntityReference(t->heldBy)) {
      MagneticEmitterComponent* holding = GetEmitter(holder);
      t->heldBy = Game::kNoEntityReference;
      if (holding) {
        holding->trapped = kNone;
        holding->trapEnd = 0.0;
        // Has to come before the impulse: the release overwrites the body's linear velocity with
        // the hold's, which would wipe out a push already applied.
        ReleaseHold(*holding);
      }
      // The first two tests keep entities without a car from counting as the same car, since null
      // would equal null.
      const bool sameCar = s.ownerCar && s.ownerCar(*holder) && s.ownerCar(*holder) == s.ownerCar(*emitterEntity);
      // The trapped range applies only when the pusher, or another emitter of its car, was the
      // holder; a target taken from someone else gets the ordinary range.
      if (holder == emitterEntity || sameCar) {
        lo = emitter->minPushTrapped;
        hi = emitter->maxPushTrapped;
      }
    }
    const f32 w = MagneticPushImpulse(l.Length(), emitter->height, lo, hi, x);
    // Acts at the push point, so a push off the centre of mass also turns the body.
    if (s.applyImpulse) s.applyImpulse(target, l.Normalized() * w, f);
    if (!emitterEntity->IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::MagnetPushes);
  }
}

void ForcePush(EngineEntity* emitter, f32 strength) {
  if (!emitter || emitter->IsReplica() || !GetEmitter(emitter)) return;
  OnForcePush(Game::MakeEntityReference(emitter), strength);
  u32 bits = 0;
  // Copies the bits unchanged; `ReceiveForcePush` copies them back.
  std::memcpy(&bits, &strength, 4);
  SendCall(LevelContentCall::ForcePushMagneticTargets, *emitter, static_cast<i32>(bits), true);
}

void UpdateEmitterList(EntityWorld& world, MagneticTargetComponent& t,
                       MagneticEmitterComponentType::Storage& emitters) {
  EngineEntity& target = *t.entity;
  // Lists are kept where the target is authoritative; a replica's is left as it is.
  if (target.IsReplica()) return;
  if (Game::ResolveEntityReference(t.heldBy) || (!HasBody(target) && !t.emitters.Empty())) {
    t.emitters.Clear();
    return;
  }
  // First pass: removes emitters that are gone, and looks for a catch. `i` stays put after an
  // erase, as the next entry moves into its place.
  for (u32 i = 0; i < t.emitters.Size();) {
    EngineEntity* e = Game::ResolveEntityReference(t.emitters[i]);
    if (!Alive(e) || !GetEmitter(e)) {
      t.emitters.Erase(i);
      continue;
    }
    MagneticEmitterComponent& em = *GetEmitter(e);
    // Measured from the target's position, not its box centre. The first listed emitter within its
    // trap radius decides and ends the refresh for this frame, so the list order settles which one
    // wins.
    if ((target.GetTransform().position - em.HoldPoint(target)).Length() < em.trapRadius) {
      // Only an authoritative emitter that is pulling and has nothing trapped may catch.
      if (!e->IsReplica() && em.pulling && !Game::ResolveEntityReference(em.trapped) && HasBody(target))
        SendTrap(true, *e, target);
      return;
    }
    ++i;
  }
  const MagneticServices& s = GetMagneticServices();
  for (MagneticEmitterComponent* em : emitters.Records()) {
    EngineEntity* e = em->entity;
    const Game::EntityReference ref = Game::MakeEntityReference(e);
    bool in = Alive(e) && em->pulling && !Game::ResolveEntityReference(em->trapped) && em->FieldHolds(target);
    // The trace runs last, only for emitters that passed the cheaper tests, and goes to the
    // target's centre.
    if (in && s.lineClear) in = s.lineClear(*e, target, em->EmitterPoint(), CentreOf(target));
    u32 at = t.emitters.Size();
    for (u32 i = 0; i < t.emitters.Size(); ++i)
      if (t.emitters[i].index == ref.index && t.emitters[i].kind == ref.kind) at = i;
    if (in && at == t.emitters.Size()) {
      // Sorted by network id.
      u32 place = 0;
      while (place < t.emitters.Size() && ListKey(t.emitters[place]) <= ListKey(ref)) ++place;
      // Grows the list by one, then shifts the tail up to open the place. With keys 3 and 9, a new
      // key 5 gets place 1 and the list becomes 3, 5, 9; equal keys go after those already there.
      t.emitters.PushBack(ref);
      for (u32 i = t.emitters.Size() - 1; i > place; --i) t.emitters[i] = t.emitters[i - 1];
      t.emitters[place] = ref;
    } else if (!in && at != t.emitters.Size()) {
      t.emitters.Erase(at);
    }
  }
  (void)world;
}

void UpdatePulls(MagneticTargetComponent& t) {
  EngineEntity& target = *t.entity;
  const MagneticServices& s = GetMagneticServices();
  // The service is told first, while the entry still holds the emitter's handle.
  auto drop = [&](u32 i) {
    if (s.setPull) s.setPull(target, MagneticPull{t.pulls[i].emitter, -1.0f, 0.0f, Vec3()});
    t.pulls.EraseSwap(i);
  };
  if (Game::ResolveEntityReference(t.heldBy) || (!HasBody(target) && !t.pulls.Empty())) {
    while (!t.pulls.Empty()) drop(t.pulls.Size() - 1);
    return;
  }
  // Drops pulls whose emitter is dead or has left the list. `i` does not advance after a drop,
  // because the swap puts an unchecked entry there.
  for (u32 i = 0; i < t.pulls.Size();) {
    EngineEntity* e = EntityIdTable::Get(t.pulls[i].emitter);
    bool listed = false;
    for (const Game::EntityReference& r : t.emitters) listed |= Game::ResolveEntityReference(r) == e;
    if (!Alive(e) || !listed)
      drop(i);
    else
      ++i;
  }
  const Vec3 c = CentreOf(target);
  for (const Game::EntityReference& r : t.emitters) {
    EngineEntity* e = Game::ResolveEntityReference(r);
    MagneticEmitterComponent* em = GetEmitter(e);
    if (!em) continue;
    const Vec3 p = em->HoldPoint(target);
    const f32 dist = (p - c).Length();
    u32 at = t.pulls.Size();
    for (u32 i = 0; i < t.pulls.Size(); ++i)
      if (t.pulls[i].emitter == e->Handle()) at = i;
    // With the centre on the hold point there is no direction to pull in, and dividing by the
    // distance would fail.
    if (dist <= 1e-6f) {
      if (at != t.pulls.Size()) drop(at);
      continue;
    }
    // Points from the target's centre to the hold point. At distance 4 with height 10 and pull 1
    // to 5 the impulse is 1 + 4 x 0.6 = 3.4; the distance passed on is capped at the height.
    MagneticPull pull{e->Handle(), MagneticPullImpulse(dist, em->height, em->minPull, em->maxPull),
                      std::min(dist, em->height), (p - c) * (1.0f / dist)};
    if (at == t.pulls.Size())
      t.pulls.PushBack(pull);
    else
      t.pulls[at] = pull;
    // Called each frame for new and existing pulls alike, so the constraint follows the moving
    // hold point.
    if (s.setPull) s.setPull(target, pull);
  }
}

void Update(EntityWorld& world) {
  auto* emitters = StorageIn<MagneticEmitterComponentType::Storage>(world, MagneticEmitterComponent::s_typeId);
  auto* targets = StorageIn<MagneticTargetComponentType::Storage>(world, MagneticTargetComponent::s_typeId);
  if (emitters) {
    const f64 now = g_FrameTimer.gameTime;
    // A trap ends when its time is over or its target lost its body; ends are collected first, as
    // they change the records.
    InlineVector<EntityHandle, 8> ends[2];
    for (MagneticEmitterComponent* em : emitters->Records()) {
      EngineEntity* target = Game::ResolveEntityReference(em->trapped);
      // A replica does not end a trap by its own clock; it waits for the "DestroyTrap" call.
      if (em->entity->IsReplica() || !target) continue;
      if (!HasBody(*target) || now >= em->trapEnd) {
        ends[0].PushBack(em->entity->Handle());
        ends[1].PushBack(target->Handle());
      }
    }
    for (u32 i = 0; i < ends[0].Size(); ++i) {
      // Looked up again by handle, so a pair with an entity that no longer exists is passed over.
      EngineEntity* e = EntityIdTable::Get(ends[0][i]);
      EngineEntity* t = EntityIdTable::Get(ends[1][i]);
      if (e && t) SendTrap(false, *e, *t);
    }
    // Runs for replicas too. It releases a hold whose target is gone or has changed, builds one
    // where `trapped` resolves but nothing is held, then moves it to the current hold point.
    for (MagneticEmitterComponent* em : emitters->Records()) {
      EngineEntity* target = Game::ResolveEntityReference(em->trapped);
      if (em->holding && (!target || target->Handle() != em->trappedHandle)) ReleaseHold(*em);
      if (target && !em->holding) MakeHold(*em, *target);
      if (em->holding && target && GetMagneticServices().moveHold) GetMagneticServices().moveHold(*em, em->HoldPoint(*target));
    }
  }
  if (!targets) return;
  for (MagneticTargetComponent* t : targets->Records()) {
    // The list must be refreshed before the pulls, which are derived from it.
    if (emitters) UpdateEmitterList(world, *t, *emitters);
    UpdatePulls(*t);
  }
}

namespace {
void AddTarget(EngineEntity& entity) {
  if (MagneticTargetComponentType::StorageOf(&entity)) MagneticTargetComponentType::GetOrAdd(&entity);
}
// The receivers call the handlers directly, not `SendTrap` or `ForcePush`, so a received call is
// not sent out again.
void ReceiveCreateTrap(const RpcCall& call) { OnCreateTrap(call.entities[0], call.entities[1]); }
void ReceiveDestroyTrap(const RpcCall& call) { OnDestroyTrap(call.entities[0], call.entities[1]); }
void ReceiveForcePush(const RpcCall& call) {
  f32 x = 0.0f;
  std::memcpy(&x, &call.u32s[0], 4);
  OnForcePush(call.entities[0], x);
}
}  // namespace

void Register() {
  InstallPhysicsAnswers();
  MagneticEmitterComponentType::Register();
  MagneticTargetComponentType::Register();
  DvBaseEntity::s_addMagneticTarget = &AddTarget;
  Rtti::RegisterClass(&MagneticEntitySystem::s_class);
  AddGameWorldSystemClass(&MagneticEntitySystem::s_class, GameWorldSystemPlace::MagneticEntity);
  LevelContentCallCell(LevelContentCall::CreateTrap).handler = &ReceiveCreateTrap;
  LevelContentCallCell(LevelContentCall::DestroyTrap).handler = &ReceiveDestroyTrap;
  LevelContentCallCell(LevelContentCall::ForcePushMagneticTargets).handler = &ReceiveForcePush;
}
}  // namespace Magnets

// [SECTION] the physics answers

namespace {
// The main body only while it exists in Bullet and is not being destroyed; null otherwise, which
// callers take as no body.
RigidObject* MainBodyOf(EngineEntity& e) {
  if (!e.HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObject* body = e.GetRigidObject()->mainBody;
  return body && body->body && !body->IsDestroyed() ? body : nullptr;
}

bool TargetHasBody(EngineEntity& target) { return MainBodyOf(target) != nullptr; }

// The field shape against the target's main body as it stands: touching or overlapping.
bool FieldTouchesBody(EngineEntity& target, const QueryShape& field, Vec3* contact) {
  const RigidObject* o = MainBodyOf(target);
  const btCollisionObject* co = o ? o->CollisionObject() : nullptr;
  if (!co) return false;
  // Takes the motion state's offset back out of Bullet's transform, giving the object's own pose
  // for the contact query.
  const Pose pose = FromBullet(co->getWorldTransform() * o->motionState.offset.inverse());
  QueryHit hit;
  // A positive `fraction` is a gap between the shapes. Zero means touching, and -0.3 means they
  // overlap by 0.3.
  if (!RigidObject::ClosestContact(hit, field, o, pose) || hit.fraction > 0.0f) return false;
  if (contact) {
    // The hit lies on the body; the field's side is one depth along the normal from it.
    const Vec3 fieldSide = hit.position + hit.normal * hit.fraction;
    const Vec3 centre = CentreOf(target);
    // The point is used only if it is finite and at least the overlap depth from the centre. With
    // a depth of 0.3, a point 0.5 away is kept and one 0.2 away is replaced by the centre.
    const bool finite = std::isfinite(fieldSide.x) && std::isfinite(fieldSide.y) && std::isfinite(fieldSide.z);
    *contact = finite && (fieldSide - centre).Length() >= -hit.fraction ? fieldSide : centre;
  }
  return true;
}

// Magnet traces pass the emitter, the target and every projectile shield.
class MagnetTraceFilter final : public TraceFilter {
 public:
  MagnetTraceFilter(const EngineEntity& emitter, const EngineEntity& target) : m_emitter(&emitter), m_target(&target) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // A hit without any entity is not skipped, so it blocks the line.
    const EngineEntity* e = resolved ? resolved : owner;
    return e == m_emitter || e == m_target || (e && e->IsA(ProjectileShield::s_class));
  }

 private:
  // Plain pointers suffice, as the filter lives only for the one trace in `MagnetLineClear`.
  const EngineEntity* m_emitter;
  const EngineEntity* m_target;
};

bool MagnetLineClear(EngineEntity& emitter, EngineEntity& target, const Vec3& from, const Vec3& to) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  // Relies on the physics world's user pointer being the query world. If any link is missing the
  // line counts as clear.
  PhysicsQueryWorld* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries) return true;
  MagnetTraceFilter filter(emitter, target);
  return !Physics::TraceLineAny(*queries, from, to, &filter, 0x20000007u, emitter.m_layerMask);
}

void MagnetImpulse(EngineEntity& target, const Vec3& impulse, const Vec3& point) {
  RigidObject* body = MainBodyOf(target);
  // Static and kinematic bodies are left alone.
  if (!body || !(body->flags & kObjectMoving) || (body->flags & kObjectKinematic)) return;
  if (!std::isfinite(impulse.x) || !std::isfinite(impulse.y) || !std::isfinite(impulse.z)) return;
  btRigidBody& rb = *body->body;
  // Bullet expects the point relative to the centre of mass, not in world space.
  const btVector3 rel = btVector3(point.x, point.y, point.z) - rb.getCenterOfMassPosition();
  rb.applyImpulse(btVector3(impulse.x, impulse.y, impulse.z), rel);
  // Wakes a sleeping body, which would otherwise not move on the impulse.
  rb.activate(true);
}

EngineEntity* MagnetOwnerCar(EngineEntity& e) { return GetOwnerCar(&e); }

// The pull constraints, one per target and emitter. A target body that goes takes its constraints with
// it (they hold the body).
struct PullSlot {
  EntityHandle target = kNoEntityHandle;
  EntityHandle emitter = kNoEntityHandle;
  MagnetConstraint* constraint = nullptr;
};
Vector<PullSlot>& PullSlots() {
  static Vector<PullSlot> s_slots;
  return s_slots;
}

// With `everyEmitter` set the `emitter` argument is ignored. The last slot fills the gap, so `i`
// stays to check it.
void DropPulls(EntityHandle target, EntityHandle emitter, bool everyEmitter) {
  Vector<PullSlot>& slots = PullSlots();
  for (u32 i = 0; i < slots.Size();) {
    if (slots[i].target == target && (everyEmitter || slots[i].emitter == emitter)) {
      OneRowConstraint* c = slots[i].constraint;
      Physics::DestroyOwnedConstraint(c);
      slots[i] = slots[slots.Size() - 1];
      slots.PopBack();
    } else {
      ++i;
    }
  }
}

void OnPulledBodyDestroyed(void* user) {
  // The user pointer carries the target's handle as a number, not an address, so nothing is
  // dereferenced while the body goes.
  DropPulls(static_cast<EntityHandle>(reinterpret_cast<uintptr_t>(user)), kNoEntityHandle, true);
}

void MagnetSetPull(EngineEntity& target, const MagneticPull& pull) {
  if (pull.impulse < 0.0f) {
    DropPulls(target.Handle(), pull.emitter, false);
    return;
  }
  RigidObject* body = MainBodyOf(target);
  if (!body || !body->world) return;
  const OneRowConstraintData data{Vec3(pull.impulse, pull.distance, 0.0f), pull.direction};
  // An existing constraint gets new data instead of being rebuilt, and the body is woken so that
  // it responds.
  for (PullSlot& slot : PullSlots())
    if (slot.target == target.Handle() && slot.emitter == pull.emitter) {
      slot.constraint->SetData(data.first, data.second);
      body->body->activate(true);
      return;
    }
  MagnetConstraint* c = Physics::CreateMagnetConstraint(body, data);
  if (!c) return;
  bool watched = false;
  // One callback serves all pulls of a target, since it drops them together. The search must
  // precede the push of the new slot, which would otherwise be found itself.
  for (const PullSlot& slot : PullSlots()) watched |= slot.target == target.Handle();
  if (!watched)
    body->AddDestroyCallback(&OnPulledBodyDestroyed, reinterpret_cast<void*>(static_cast<uintptr_t>(target.Handle())));
  PullSlots().PushBack(PullSlot{target.Handle(), pull.emitter, c});
  ModuleEffects::Count(ModuleEffects::Effect::MagnetPulls);
  body->body->activate(true);
}
// The holds: a kinematic sphere of radius 0.1 at the hold point, ball-jointed to the caught body at
// both centres of mass.
struct HoldSlot {
  EntityHandle emitter = kNoEntityHandle;
  RigidObject* hold = nullptr;
  Joint* joint = nullptr;
  RigidObject* target = nullptr;
};
Vector<HoldSlot>& HoldSlots() {
  static Vector<HoldSlot> s_slots;
  return s_slots;
}
// The pointer goes into the slot list, so it must not be kept past a change to that list.
HoldSlot* HoldOf(EntityHandle emitter) {
  for (HoldSlot& slot : HoldSlots())
    if (slot.emitter == emitter) return &slot;
  return nullptr;
}

void FreeHold(EntityHandle emitter, bool handOverVelocity) {
  Vector<HoldSlot>& slots = HoldSlots();
  for (u32 i = 0; i < slots.Size(); ++i) {
    if (slots[i].emitter != emitter) continue;
    // Copied out and removed from the list before anything is destroyed, so a callback during
    // destruction does not find this slot again.
    HoldSlot slot = slots[i];
    slots[i] = slots[slots.Size() - 1];
    slots.PopBack();
    // Lets a released body carry on at the hold's speed; only moving bodies that are not kinematic
    // take it.
    if (handOverVelocity && slot.target && slot.target->body && slot.hold && slot.hold->body &&
        (slot.target->flags & kObjectMoving) && !(slot.target->flags & kObjectKinematic))
      slot.target->body->setLinearVelocity(slot.hold->body->getLinearVelocity());
    // The joint goes before the hold body it is attached to.
    if (slot.joint) slot.joint->Destroy();
    if (slot.hold) slot.hold->Destroy();
    return;
  }
}

// The caught body goes: its hold (if it still has one) goes first.
void OnHeldBodyDestroyed(void* user) {
  const RigidObject* body = static_cast<const RigidObject*>(user);
  for (HoldSlot& slot : HoldSlots())
    if (slot.target == body) {
      // Cleared first, so that `FreeHold` does not touch the body being destroyed. The return
      // matters too, as `FreeHold` changes the list being walked.
      slot.target = nullptr;
      FreeHold(slot.emitter, false);
      return;
    }
}

void MagnetReleaseHold(MagneticEmitterComponent& emitter) { FreeHold(emitter.entity->Handle(), true); }

void MagnetMakeHold(MagneticEmitterComponent& emitter, EngineEntity& target, f32 mass) {
  // Clears any slot left for this emitter without handing over velocity, which keeps it to one
  // slot per emitter.
  FreeHold(emitter.entity->Handle(), false);
  RigidObject* body = MainBodyOf(target);
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  if (!body || !maker) return;
  // No trap mass of its own: the caught body's (0.01 at least).
  if (!(emitter.trapMass > 0.0f)) {
    // Replaces the passed mass. An inverse mass of 0.05 gives 20; an inverse of 0, Bullet's mark
    // for an immovable body, gives 0.01.
    const f32 inverse = body->body->getInvMass();
    mass = std::max(inverse > 0.0f ? 1.0f / inverse : 0.0f, 0.01f);
  }
  SolidSize size;
  size.radius = 0.1f;
  SolidDesc desc;
  desc.mass = mass;
  RigidObject* hold =
      maker->MakePrimitiveBody(SolidKind::Sphere, size, desc, ENTITY_PHYSICS_KINEMATIC, PhysicsBodyMaker::kMakerCollisionGroup);
  if (!hold) return;
  hold->owner = emitter.entity;
  hold->SetPose(Pose{emitter.HoldPoint(target), Quat::Identity()});
  Joint* joint = Physics::CreateBallJoint(hold, body, Vec3(0.0f, 0.0f, 0.0f), body->GetOffsetPose().position);
  HoldSlots().PushBack(HoldSlot{emitter.entity->Handle(), hold, joint, body});
  // Stops the body, so the motion it was caught with does not carry on against the joint.
  body->body->setLinearVelocity(btVector3(0, 0, 0));
  body->body->setAngularVelocity(btVector3(0, 0, 0));
  body->AddDestroyCallback(&OnHeldBodyDestroyed, body);
  body->body->activate(true);
}

void MagnetMoveHold(MagneticEmitterComponent& emitter, const Vec3& point) {
  // Does nothing when no hold could be made; a non-finite point leaves the hold where it is.
  if (HoldSlot* slot = HoldOf(emitter.entity->Handle()))
    if (slot->hold && std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
      slot->hold->MoveKinematic(Pose{point, Quat::Identity()});
}
}  // namespace

namespace Magnets {
void InstallPhysicsAnswers() {
  // The three hold functions share one slot list, so they are installed together or not at all;
  // the other answers fill in one by one where none is set.
  if (!GetMagneticServices().makeHold) {
    GetMagneticServices().makeHold = &MagnetMakeHold;
    GetMagneticServices().moveHold = &MagnetMoveHold;
    GetMagneticServices().releaseHold = &MagnetReleaseHold;
  }
  MagneticServices& s = GetMagneticServices();
  if (!s.hasBody) s.hasBody = &TargetHasBody;
  if (!s.fieldTouches) s.fieldTouches = &FieldTouchesBody;
  if (!s.lineClear) s.lineClear = &MagnetLineClear;
  if (!s.applyImpulse) s.applyImpulse = &MagnetImpulse;
  if (!s.ownerCar) s.ownerCar = &MagnetOwnerCar;
  if (!s.setPull) s.setPull = &MagnetSetPull;
}
}  // namespace Magnets

MagneticEntitySystem::MagneticEntitySystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
}

void MagneticEntitySystem::Update(const WorldSystemContext&) {
  // The world is null until `Initialize` has run.
  if (m_world) Magnets::Update(*m_world);
}
