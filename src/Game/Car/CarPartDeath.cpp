/*
 * Carries out a car part's death: its spells, its blast damage and the blast's presentation.
 * EmitDeathBlow puts the part on a process-wide stack, deals the damage, calls PlayDeathBlast and
 * takes the part off again; a blast that destroys further parts can re-enter it meanwhile, and the
 * stack's depth bounds that chain. On a server PlayDeathBlast also broadcasts a message, whose
 * client handler runs the same method there without damage. Spells take a separate path through
 * OnDestroyed and OnCarKilled. Spell casting, presentation and the car's push go through the hook
 * table.
 */
#include "Game/Car/CarPartDeath.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/BlastDamage.h"

CarPartDeathHookTable& CarPartDeathHooks() {
  static CarPartDeathHookTable hooks;
  return hooks;
}

namespace {
CarPart* s_blowStack[DeathBlowStack::kCapacity] = {};
u32 s_blowDepth = 0;

// Casts one "on_death_spell" entry: a text, or a number naming the spell of that text.
void CastNamed(const char* name, Car& car, CarPart& part, const Vec3& origin) {
  const CarPartDeathHookTable& hooks = CarPartDeathHooks();
  // Without a spellExists hook every name counts as unknown and nothing is cast.
  if (!name || !name[0] || !hooks.spellExists || !hooks.spellExists(name)) return;
  if (hooks.castSpell) hooks.castSpell(name, car, part, origin);
}
}  // namespace

namespace DeathBlowStack {
u32 Depth() { return s_blowDepth; }
CarPart* At(u32 index) { return index < s_blowDepth ? s_blowStack[index] : nullptr; }
}  // namespace DeathBlowStack

Vec3 CarPart::WorldBoxCentre() const {
  const Transform& t = GetTransform();
  // The box middle is scaled before it is rotated: bounds (0, 0, 0) to (2, 1, 4) give (1, 0.5, 2),
  // and an x scale of -1 makes that (-1, 0.5, 2).
  const Vec3 local = (m_localBoundsMin + m_localBoundsMax) * 0.5f * t.scale;
  return t.position + t.rotation.Rotate(local);
}

namespace {
// The "on_death_spell" entries, cast unless this is a client copy, the part is on no car or its car is
// dead or removed already.
void CastDeathSpells(CarPart& part) {
  Car* car = part.FindParentCar();
  if (part.IsReplica() || !car) return;
  const Vec3 origin = part.GetTransform().position;
  // Read once, before the first cast, like the origin: a spell that kills the car or moves the
  // part does not change the rest of the list.
  const bool carDead = (car->m_stateFlags & ENTITY_DEAD) != 0 || car->IsRemoved();
  const ScriptTable* def = cargear::DefTable(&part);
  if (carDead || !def || !def->IsTable()) return;
  const char* one = nullptr;
  ScriptTable list;
  if (def->GetTable(kOnDeathSpellKey, list)) {
    const i32 n = list.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* name = nullptr;
      if (list.GetStringAt(i, name)) CastNamed(name, *car, part, origin);
    }
  } else if (def->GetString(kOnDeathSpellKey, one)) {
    CastNamed(one, *car, part, origin);
  }
}
}  // namespace

void CarPart::OnDestroyed(const DamageInfo& killingDamage) {
  (void)killingDamage;
  Car* car = FindParentCar();
  if (IsReplica() || !car) return;
  CastDeathSpells(*this);
  const CarPartDeathHookTable& hooks = CarPartDeathHooks();
  if (hooks.heroWeaponLost && hooks.isWeapon && hooks.isWeapon(*this)) hooks.heroWeaponLost(*car, *this);
}

void CarPart::OnCarKilled(const DamageInfo& killingDamage) {
  (void)killingDamage;
  // Casts only while the car is not yet marked dead or removed, so the call has to come before
  // that mark.
  CastDeathSpells(*this);
}

void CarPart::EmitDeathBlow(Car& car, const DamageInfo& killingDamage) {
  CORE_CHECK(!IsReplica());
  // A blow refused here leaves m_deathBlowEmitted as it was.
  if (s_blowDepth >= DeathBlowStack::kMaxDepth || !CanEmitDeathBlow()) return;
  // Marked before the blast, since DoBlastDamage can lead back to this method while it runs.
  m_deathBlowEmitted = true;
  // Matched by the decrement at the end; a return added in between would leave the part on the
  // stack and use up depth for later blows.
  s_blowStack[s_blowDepth++] = this;
  if (s_blowDepth >= DeathBlowStack::kLogFromDepth) {
    CORE_LOG(LOG_WARNING, "CarPart::EmitDeathBlow::Stack");
    for (u32 i = 0; i < s_blowDepth; ++i) {
      StaticString512_t text;
      CORE_LOG(LOG_WARNING, "\t%02d: %s", static_cast<int>(i), s_blowStack[i]->Describe(text));
    }
  }
  const Vec3 centre = WorldBoxCentre();
  BlastDamageParams blast(this, centre, m_deathBlastRadius, m_deathBlastDamage, m_deathBlastImpulse);
  blast.originOffset = m_deathBlastOriginOffset;
  blast.falloffDistance = m_deathBlastFalloffDistance;
  blast.coefAtMaxDist = m_deathBlastCoefAtMaxDist;
  // The kill is credited to whoever destroyed this part, while the blast's owner is the part's
  // car.
  blast.creditedSource = killingDamage.attackerHandle;
  blast.owner = car.Handle();
  if (CarPartDeathHooks().carBlastScale) blast.damageScale = CarPartDeathHooks().carBlastScale(car);
  blast.fromWreck = car.m_wreck;
  Projectile::DoBlastDamage(blast);
  PlayDeathBlast();
  --s_blowDepth;
}

void CarPart::PlayDeathBlast() {
  const CarPartDeathHookTable& hooks = CarPartDeathHooks();
  Car* car = FindParentCar();
  const bool local = car && hooks.localPlayerCar && hooks.localPlayerCar() == car;
  const Vec3 centre = WorldBoxCentre();
  if (hooks.playEffect) hooks.playEffect(*this, centre);
  if (hooks.playSound) hooks.playSound(*this, centre, local);
  if (hooks.shakeCamera) hooks.shakeCamera(*this, centre);
  if (car && m_deathBlastCarImpulse > 0.0f && hooks.pushCar) {
    // From the part's place on the car towards the car's centre of mass, turned into the world.
    const Vec3 com(car->m_centreOfMass.x, car->m_centreOfMass.y, car->m_centreOfMass.z);
    const Vec3 d = com - GetLocalTransform().position;
    const f32 lenSq = d.x * d.x + d.y * d.y + d.z * d.z;
    // A part almost at the centre of mass has no usable direction and gets a zero push instead of
    // a division by zero. With the centre at (0, 0.5, 0) and the part at (2, 0.5, 0) the direction
    // is (-1, 0, 0).
    const Vec3 dir = lenSq > 1e-12f ? d * (1.0f / std::sqrt(lenSq)) : Vec3();
    hooks.pushCar(*car, car->GetTransform().rotation.Rotate(dir) * m_deathBlastCarImpulse);
  }
  NetworkSystem* net = GNetworkSystem;
  // Clients come through here as well, from OnMessage; the server test keeps them from sending the
  // message on.
  if (net && net->IsActive() && net->IsServer() && NetworkId() != kNoNetworkId) {
    BitStream m;
    CarPartDeathMessage::Write(m, NetworkId());
    net->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, false);
  }
}

namespace CarPartDeathMessage {
void Write(BitStream& stream, u32 networkId) {
  stream.WriteU8(kId);
  stream.WriteCompactIndex(static_cast<i32>(networkId));
}

void OnMessage(BitStream& stream) {
  const i32 id = stream.ReadCompactIndex();
  // A negative index names no part and must not reach the cast to u32.
  if (id < 0) return;
  CarPart* part = AsCarPart(EntityList::GetByNetworkId(static_cast<u32>(id)));
  if (part) part->PlayDeathBlast();
}
}  // namespace CarPartDeathMessage

void InstallCarPartDeathMessages() { GameMessages::SetClientHandler(CarPartDeathMessage::kId, CarPartDeathMessage::OnMessage); }
void RemoveCarPartDeathMessages() { GameMessages::SetClientHandler(CarPartDeathMessage::kId, nullptr); }
