// The physics skills' shared logic: owners, the common refresh, counters, charges, heat, the damage
// freeze and the work effect; the push that the skills apply and send to the clients.
#include "Game/Skills/PhysicsCarSkillLogic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"

namespace {
// Flags are read as floats that the modifiers may have changed, so they are compared with this
// margin instead of exact zero.
constexpr f32 kFlagEpsilon = 1.1920929e-7f;

// One NaN or infinite component makes the whole vector unusable. Both the local push and the
// network reader apply this test before a vector can reach Bullet.
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A car keeps its body inside its vehicle physics, other entities in a rigid object component, so
// a car never falls through to the component lookup. A gap anywhere in either chain gives null,
// which ApplyPhysicsSkillPush turns into false.
btRigidBody* BodyOf(EngineEntity& entity) {
  if (Car* car = AsCar(&entity)) {
    IVehiclePhysics* v = car->Vehicle();
    return v && v->body ? v->body->body : nullptr;
  }
  if (!entity.HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObjectComponent* rigid = entity.GetRigidObject();
  return rigid && rigid->mainBody ? rigid->mainBody->body : nullptr;
}

bool Destroyed(const EngineEntity& e) { return (e.m_stateFlags & ENTITY_REMOVED) != 0; }
}  // namespace

PhysicsSkillKind PhysicsSkillKindFromName(StringView name) {
  // The array index is the enum value, so this order must match PhysicsSkillKind and the table
  // names below: "Jetpack" at index 2 pairs with "physics_jetpack".
  static const char* const kNames[kPhysicsSkillKinds] = {"PhysicsModifiers", "Dash", "Jetpack", "Hopping"};
  for (u32 i = 0; i < kPhysicsSkillKinds; ++i)
    if (name == StringView(kNames[i])) return static_cast<PhysicsSkillKind>(i);
  return PhysicsSkillKind::Invalid;
}

const char* PhysicsSkillTableName(PhysicsSkillKind kind) {
  static const char* const kTables[kPhysicsSkillKinds] = {"physics_modifiers", "physics_dash", "physics_jetpack",
                                                          "physics_hopping"};
  // Invalid is 4 and fails the range test; a negative value would wrap to a large unsigned one and
  // fail it too.
  const u32 i = static_cast<u32>(kind);
  return i < kPhysicsSkillKinds ? kTables[i] : nullptr;
}

// Keeps the distance from now while changing clocks: wire 105 at server time 100 and local time 40
// gives 45, still 5 s ahead. Zero is let through unshifted, or an unset timer would become -60
// here.
f64 PhysicsSkillLocalTime(f32 wire, f64 serverTime, f64 localTime) {
  return wire == 0.0f ? 0.0 : static_cast<f64>(wire) - serverTime + localTime;
}

// ---- values ----

f32 PhysicsCarSkillLogic::ReadValueFor(const Car& car, u32 itemDef, const ScriptTable& table, const char* key,
                                       f32 fallback) {
  f32 v = fallback;
  bool b = false;
  // A number has priority; a key without one is tried as a bool and turned into 1 or 0, so flags
  // share the numeric path through the modifiers.
  if (!table.GetFloat(key, v) && table.GetBool(key, b)) v = b ? 1.0f : 0.0f;
  const CarModifierTarget target{itemDef, -1, car.GetMovementType()};
  // The modifiers run whether or not the table had the key.
  car.m_modifiers.Apply(v, StringView(key), target);
  return v;
}

f32 PhysicsCarSkillLogic::ReadValue(const Car& car, const CarPart& owner, const ScriptTable& table, const char* key,
                                    f32 fallback) {
  return ReadValueFor(car, owner.Def() ? owner.Def()->nameId : 0u, table, key, fallback);
}

bool PhysicsCarSkillLogic::ReadFlag(const Car& car, const CarPart& owner, const ScriptTable& table, const char* key) {
  return std::fabs(ReadValue(car, owner, table, key, 0.0f)) > kFlagEpsilon;
}

IVehiclePhysics* PhysicsCarSkillLogic::VehicleOf(const Car* c) { return c ? c->Vehicle() : nullptr; }

// The logic stores only a handle and looks the car up on each call, so callers must be ready for
// null at any time.
Car* PhysicsCarSkillLogic::ResolveCar() const {
  Car* c = AsCar(EntityIdTable::Get(car));
  return c && !c->IsRemoved() ? c : nullptr;
}

// An owner entry can outlive its part, since nothing here removes it. Dead entries and an index
// past the end both give null, and the loops over the owners skip them.
CarPart* PhysicsCarSkillLogic::LiveOwner(u32 index) const {
  if (index >= owners.Size()) return nullptr;
  CarPart* part = AsCarPart(EntityIdTable::Get(owners[index].part));
  return part && !Destroyed(*part) ? part : nullptr;
}

bool PhysicsCarSkillLogic::OwnerTable(const CarPart& owner, ScriptTable* out) const {
  const char* name = PhysicsSkillTableName(kind);
  const EntityDef* def = owner.Def();
  return name && def && def->scriptTable && def->scriptTable->GetTable(name, *out);
}

// ---- owners ----

void PhysicsCarSkillLogic::AddOwner(EngineEntity& part, i32 group) {
  CORE_CHECK(!Destroyed(part));
  if (IsOwner(part.Handle())) return;
  owners.PushBack(PhysicsSkillOwner{group, part.Handle()});
  // Group 3 sets bit 0x8, the numbering that UpdateCounters expects in the held fire mask.
  groupMask |= 1u << (static_cast<u32>(group) & 31u);
}

bool PhysicsCarSkillLogic::IsOwner(EntityHandle part) const {
  for (const PhysicsSkillOwner& o : owners)
    if (o.part == part) return true;
  return false;
}

void PhysicsCarSkillLogic::RemoveOwner(EntityHandle part) {
  for (u32 i = 0; i < owners.Size(); ++i) {
    if (owners[i].part != part) continue;
    // Copied before the erase, because afterwards slot i holds another owner or lies past the end.
    const i32 group = owners[i].group;
    owners.EraseSwap(i);
    bool shared = false;
    for (const PhysicsSkillOwner& o : owners) shared |= o.group == group;
    if (!shared) groupMask &= ~(1u << (static_cast<u32>(group) & 31u));
    return;
  }
}

// ---- refresh ----

void PhysicsCarSkillLogic::Refresh(const PhysicsSkillRefreshArgs& args) {
  // These values start over so that the maxima below come from the present owners. If none defines
  // a clip, clipCapacity stays 0 and ConsumeCharge works on ammo alone.
  cooldown = 0.0f;
  ammoRefillTime = 0.0f;
  ammoCapacity = -1;
  clipCapacity = 0;
  clip = 0;
  Car* c = ResolveCar();
  for (u32 i = 0; c && i < owners.Size(); ++i) {
    const CarPart* owner = LiveOwner(i);
    if (!owner || !owner->Def() || !owner->Def()->scriptTable) continue;
    const ScriptTable& def = *owner->Def()->scriptTable;
    // A key the owner lacks keeps the value so far (its preset), so an absent "ammo" stays unlimited.
    auto maxOf = [&](f32& field, const char* key) { field = std::max(field, ReadValue(*c, *owner, def, key, field)); };
    auto maxOfInt = [&](i32& field, const char* key) {
      // Integers take the float path through the modifiers and are truncated toward zero, so a
      // modified 2.9 counts as 2.
      field = std::max(field, static_cast<i32>(ReadValue(*c, *owner, def, key, static_cast<f32>(field))));
    };
    maxOf(cooldown, "cooldown");
    maxOf(onDamageTimeout, "on_damage_timeout");
    maxOfInt(clipCapacity, "clip_capacity");
    // Unlike the helpers above, the refill times fall back to 0 and drop negative results, so a
    // modifier cannot pull them below 0.
    ammoRefillTime = std::max(ammoRefillTime, std::max(ReadValue(*c, *owner, def, "ammo_refill_time", 0.0f), 0.0f));
    clipRefillTime = std::max(clipRefillTime, std::max(ReadValue(*c, *owner, def, "clip_refill_time", 0.0f), 0.0f));
    maxOfInt(ammoCapacity, "ammo");
    maxOfInt(minOwners, "min_owners_for_work");
    maxOf(heatDecreaseTimeout, "heat_dec_timeout");
    maxOf(heatIncrease, "heat_inc");
    maxOf(heatMax, "heat_max");
    maxOf(heatDecrease, "heat_dec");
    freezeCooldownOnDamage |= ReadFlag(*c, *owner, def, "need_freeze_cooldown_on_damage");
  }
  // The loop runs only while no live effect exists, so repeated refreshes do not stack effects.
  // The first owner that names one supplies it for all owners; a failed spawn ends the search.
  for (u32 i = 0; c && i < owners.Size() && !EffectEntity::FromHandle(workEffect); ++i) {
    const CarPart* owner = LiveOwner(i);
    const char* fx = nullptr;
    if (!owner || !owner->Def() || !owner->Def()->scriptTable ||
        !owner->Def()->scriptTable->GetString("physics_skill_work_fx", fx) || !fx || !fx[0] || !c->World())
      continue;
    EffectEntity* effect = EffectEntity::Spawn(NameTable::Intern(StringView(fx)), *c->World(), c->m_layerMask, false, c, 0);
    if (!effect) break;
    // The effect is left stopped but kept by handle; UpdateWorkEffect starts it once IsWorking
    // turns true.
    effect->Play();
    effect->SetEmitting(false, 0.0f);
    effect->Stop();
    workEffect = effect->Handle();
  }
  // One positive value is enough to switch heat on. Without it AddHeat returns at once and
  // UpdateCounters leaves the heat alone.
  hasHeat = heatIncrease > 0.0f || heatMax > 0.0f || heatDecrease > 0.0f;
  if (args.reset) {
    ammo = ammoCapacity;
    if (ammoRefillTime > 0.0f || clipRefillTime > 0.0f) clip = clipCapacity;
  }
  // The count spans more than this logic: with a minimum of 3, one owner here and two elsewhere
  // are enough. A logic without any owner of its own still fails.
  notEnoughOwners = owners.Empty() || static_cast<i32>(args.ownerCount) < minOwners;
}

// ---- counters ----

void PhysicsCarSkillLogic::UpdateCounters() {
  Car* c = ResolveCar();
  if (!c) return;
  IVehiclePhysics* v = c->Vehicle();
  // A dead, wrecked or bodiless car reads as not firing, but its timers below keep running.
  const bool blocked = (c->m_stateFlags & ENTITY_DEAD) != 0 || c->m_wreck || !v || !v->body || !v->body->body;
  u32 held = c->m_controlState.fireMask;
  // 0xFE sets bits 1 to 7, so firing everything holds groups 1 to 7 and leaves group 0 out.
  if (c->m_controlState.fireAll) held |= 0xFEu;
  active = !blocked && (held & groupMask) != 0;
  if (!c->IsReplica()) {
    const f64 now = g_FrameTimer.gameTime;
    if (refilling && now >= refillEnd) {
      refilling = false;
      if (ammoRefillTime > 0.0f) clip = clipCapacity;
      // With only clip_refill_time set, charges come back one per period: a clip of 1 out of 3
      // goes to 2 and restarts the timer, then goes to 3 and stops.
      if (clipRefillTime > 0.0f) {
        ++clip;
        if (clip != clipCapacity) {
          refilling = true;
          refillEnd = now + clipRefillTime;
        }
      }
    }
    if (refilling) {
      // Falls from 1 to 0 as the refill runs: 1 s left of 4 s gives 0.25.
      const f32 left = static_cast<f32>(std::max(refillEnd - now, 0.0));
      refillProgress = left / (ammoRefillTime > 0.0f ? ammoRefillTime : clipRefillTime);
    }
    if (hasHeat) {
      // Overheating is a latch, released only when the heat is down to 0 and not as soon as it
      // drops below the maximum. The test precedes the decrease, so heat that reaches 0 in this
      // update releases the latch in the next one.
      if (overheated && heat <= 0.0f) overheated = false;
      if (now >= heatDecreaseStart) heat = std::max(heat - g_FrameTimer.gameDelta * heatDecrease, 0.0f);
    }
    if (onDamageTimeout > 0.0f) {
      if (now >= cooldownEnd) {
        damageFreeze = false;
        frozenCooldown = 0.0f;
      } else if (freezeCooldownOnDamage) {
        // The frozen rest shrinks only after the damage timeout has passed. With 4 s frozen and a
        // 2 s timeout the end lies 6 s ahead; the minimum stays 4 until less than 4 s remain, then
        // follows the clock down.
        frozenCooldown = std::min(frozenCooldown, static_cast<f32>(std::max(cooldownEnd - now, 0.0)));
      }
    }
  }
  // Outside the authority block, so replicas show the effect as well.
  UpdateWorkEffect();
}

// Without a clip each use takes one from ammo, and a negative ammo never counts down. With a clip
// the use takes from the clip, and ammo is only tested for zero to decide whether a refill may
// start.
bool PhysicsCarSkillLogic::ConsumeCharge() {
  if (clipCapacity == 0) {
    if (ammo == 0) return false;
    if (ammo > 0) --ammo;
    return true;
  }
  if (clip == 0) return false;
  const i32 before = clip--;
  // A whole-clip refill waits until the last charge is spent (before == 1), while a per-charge
  // refill starts at any use. A refill already running is not restarted.
  if (!refilling && (before == 1 || clipRefillTime > 0.0f) && ammo != 0) {
    refillEnd = g_FrameTimer.gameTime + (clipRefillTime > 0.0f ? clipRefillTime : ammoRefillTime);
    refillProgress = 1.0f;
    refilling = true;
  }
  return true;
}

void PhysicsCarSkillLogic::AddHeat(f32 timeout, f32 amount) {
  if (!hasHeat) return;
  // A negative amount cools, but never below 0.
  heat = std::max(heat + amount * heatIncrease, 0.0f);
  // At time 50 with a timeout of 2, cooling starts no earlier than 52.1. The maximum keeps a later
  // start set by an earlier call.
  heatDecreaseStart = std::max(heatDecreaseStart, g_FrameTimer.gameTime + timeout + 0.1);
  if (heat >= heatMax) overheated = true;
}

void PhysicsCarSkillLogic::OnDamage() {
  if (onDamageTimeout <= 0.0f) return;
  const f64 now = g_FrameTimer.gameTime;
  // No cooldown is running, so the damage itself starts one of the timeout's length.
  if (now >= cooldownEnd) {
    cooldownEnd = now + onDamageTimeout;
  } else if (damageFreeze) {
    // A further hit restarts the timeout but adds the frozen rest only once: 2 s plus 4 s is again
    // 6 s from now, however many hits came before.
    cooldownEnd = now + onDamageTimeout + frozenCooldown;
  } else if (freezeCooldownOnDamage) {
    // The rest must be taken before cooldownEnd is overwritten. With 4 s left and a 2 s timeout,
    // the new end is 6 s from now.
    frozenCooldown = static_cast<f32>(std::max(cooldownEnd - now, 0.0));
    cooldownEnd = now + frozenCooldown + onDamageTimeout;
  } else {
    return;
  }
  damageFreeze = true;
}

void PhysicsCarSkillLogic::UpdateWorkEffect() {
  Car* c = ResolveCar();
  EffectEntity* effect = c ? EffectEntity::FromHandle(workEffect) : nullptr;
  if (!effect) return;
  if (IsWorking()) {
    // Started only on the change to working; size and placement below are renewed on every call so
    // the effect follows the car.
    if (!effect->IsPlaying()) {
      effect->Play();
      effect->SetEmitting(true, 0.0f);
    }
    Vec3 lo, hi;
    c->GetCameraBounds(lo, hi);
    const Vec3 size = hi - lo;
    effect->SetUserParam(0, 0.1f * size.x);
    effect->SetUserParam(1, 0.1f * size.y);
    effect->SetUserParam(2, 0.1f * size.z);
    const Transform& t = c->GetTransform();
    const Vec3 centre = (lo + hi) * 0.5f;
    Transform place = t;
    // The bounds are in the car's local space, so their centre is scaled, then rotated, then moved
    // to the world position.
    place.position = t.rotation.Rotate(Vec3(centre.x * t.scale.x, centre.y * t.scale.y, centre.z * t.scale.z)) + t.position;
    place.scale = Vec3(1, 1, 1);
    effect->SetTransform(place);
  } else if (effect->IsPlaying()) {
    effect->Stop();
  }
}

// ---- pushes ----

bool ApplyPhysicsSkillPush(EngineEntity& target, const Vec3& vector, const Vec3& point, u32 kind, bool atPoint) {
  // A kind above 2 must be refused here, since the switch below would treat it as a velocity
  // change.
  if (!Finite(vector) || !Finite(point) || (vector.x == 0.0f && vector.y == 0.0f && vector.z == 0.0f) || kind > 2)
    return false;
  btRigidBody* body = BodyOf(target);
  if (!body || body->isStaticOrKinematicObject()) return false;
  const btVector3 v(vector.x, vector.y, vector.z);
  // Bullet takes the application point as an offset from the centre of mass, not as a world
  // position.
  const btVector3 rel = atPoint ? btVector3(point.x, point.y, point.z) - body->getCenterOfMassPosition() : btVector3(0, 0, 0);
  // Bullet does not move a sleeping body, so it is woken before the push.
  body->activate(true);
  switch (kind) {
    case 0:
      if (atPoint)
        body->applyForce(v, rel);
      else
        body->applyCentralForce(v);
      break;
    case 1:
      if (atPoint)
        body->applyImpulse(v, rel);
      else
        body->applyCentralImpulse(v);
      break;
    default:
      // An impulse of mass times v changes the linear velocity by v and adds the spin from the
      // offset: mass 1000 and a change of 2 need 2000. Without a point the velocity is set
      // directly and no spin arises.
      if (atPoint && body->getInvMass() > 0.0f)
        body->applyImpulse(v / body->getInvMass(), rel);
      else
        body->setLinearVelocity(body->getLinearVelocity() + v);
      break;
  }
  return true;
}

// Field order and widths must match ReadPhysicsSkillAction, which starts after the message id and
// the hash.
void WritePhysicsSkillAction(BitStream& message, const PhysicsSkillAction& a) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("PhysicsCarSkillLogicAction")));
  message.WriteCompactIndex(static_cast<i32>(a.networkId));
  for (f32 f : {a.vector.x, a.vector.y, a.vector.z, a.point.x, a.point.y, a.point.z}) message.WriteFloat(f);
  message.WriteUInt32(a.kind);
  message.WriteBool(a.atPoint);
}

bool ReadPhysicsSkillAction(BitStream& s, PhysicsSkillAction* out) {
  PhysicsSkillAction a;
  const i32 id = s.ReadCompactIndex();
  f32 f[6];
  for (f32& x : f) x = s.ReadFloat();
  a.kind = s.ReadUInt32Value();
  a.atPoint = s.ReadBool();
  // All fields are read first and checked once. The output is written only at the very end, so a
  // dropped call leaves it untouched.
  if (!s.m_allReadOk || id < 0) {
    CORE_LOG(LOG_ERROR, "PhysicsCarSkillLogicAction: short or malformed call; dropped");
    return false;
  }
  a.networkId = static_cast<u32>(id);
  a.vector = Vec3(f[0], f[1], f[2]);
  a.point = Vec3(f[3], f[4], f[5]);
  if (!Finite(a.vector) || !Finite(a.point) || a.kind > 2) {
    CORE_LOG(LOG_ERROR, "PhysicsCarSkillLogicAction: a value that is not finite or kind %u for entity %u; dropped",
             a.kind, a.networkId);
    return false;
  }
  *out = a;
  return true;
}

bool PushAndSend(EngineEntity& target, const Vec3& vector, const Vec3& point, u32 kind, bool atPoint) {
  // Applying comes first, so a push refused here is never sent.
  if (!ApplyPhysicsSkillPush(target, vector, point, kind, atPoint)) return false;
  // Still true, because the push has already taken effect on this side; without a network id the
  // clients could not find the target.
  if (target.NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return true;
  BitStream message;
  WritePhysicsSkillAction(message, PhysicsSkillAction{target.NetworkId(), vector, point, kind, atPoint});
  NamedCallSend::ToClients(message, 32, true);
  return true;
}
