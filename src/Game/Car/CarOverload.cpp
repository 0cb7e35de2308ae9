// Overload damage: a car whose mass with its additional load exceeds its critical mass hurts the parts
// that carry the weight once a second; the server names the hurt parts to the clients (notification
// 13) and every side plays the overload sound once and an effect on each hurt part.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"

CVar Car_EnableAdditionalMass("Car.EnableAdditionalMass", CVAR_INT, "1");
// Both bounds are multiplied by 0.0001 where they are used, so -4 means a slope of -0.0004 per
// unit of mass.
CVar Car_OverloadKCoefMin("Car.OverloadKCoefMin", CVAR_FLOAT, "-4");
CVar Car_OverloadKCoefMax("Car.OverloadKCoefMax", CVAR_FLOAT, "-1");

namespace caroverload {
constexpr u32 kInlineHurt = 16;
using HurtList = InlineVector<EngineEntity*, kInlineHurt>;

// Accepts null, so the result of an entity lookup can be passed straight in even when the part is
// gone.
const ScriptTable* PartTable(const EngineEntity* part) {
  return part && part->Def() ? part->Def()->scriptTable : nullptr;
}
// A missing or non-finite coefficient becomes 0, which leaves the part out of overload damage.
f32 Coef(const EngineEntity* part) {
  f32 coef = 0.0f;
  if (const ScriptTable* t = PartTable(part)) t->GetFloat("overload_damage_coef", coef);
  return std::isfinite(coef) ? coef : 0.0f;
}
const char* DefText(const EngineEntity* part, const char* key) {
  const char* text = nullptr;
  const ScriptTable* t = PartTable(part);
  return t && t->GetString(key, text) && text && text[0] ? text : nullptr;
}

// One part takes `amount`; it is listed when it took anything of it.
void Hurt(Car& car, EngineEntity* part, f32 amount, HurtList& hurt) {
  // Written as a negation so that a NaN amount is refused too.
  if (!part || !(amount > 0.0f)) return;
  HealthComponent* health = HealthComponentType::Get(part);
  if (!health) return;
  DamageInfo damage(&car, &car, amount, DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE);
  // `ApplyDamage` returns what was not taken: for an amount of 10, a rest of 4 lists the part and
  // a rest of 10 does not.
  const f32 rest = health->ApplyDamage(damage);
  if (amount - rest > 0.0f) hurt.PushBack(part);
}

// Compression 1 - value / limit; 0 for a limit that cannot divide.
f32 Compression(f32 value, f32 limit) { return limit > 0.0f ? 1.0f - value / limit : 0.0f; }
}  // namespace caroverload

// Solves 1 + k * (m - massLimit) = 0.2 for m, which is massLimit - 0.8 / k. Unclamped, this gives
// back the critical mass: limit 10000 and critical 14000 give raw -2, k -0.0002 and 14000. The
// clamp is what moves it: critical 11000 gives raw -8, held at -4, and so 12000. With the default
// settings the result lies 2000 to 8000 above the limit.
f32 CriticalMassWithLoad(f32 criticalMass, f32 additionalMass, f32 massLimit) {
  if (additionalMass < 1.0f) return criticalMass;
  const f32 span = massLimit - criticalMass;
  // A limit at the critical mass gives the steepest slope the settings allow.
  const f32 raw = span != 0.0f ? 8000.0f / span : Car_OverloadKCoefMin.Float();
  // `std::clamp` needs its low bound not above its high one, so the two settings are sorted in
  // case they are entered the wrong way round.
  const f32 lo = std::min(Car_OverloadKCoefMin.Float(), Car_OverloadKCoefMax.Float());
  const f32 hi = std::max(Car_OverloadKCoefMin.Float(), Car_OverloadKCoefMax.Float());
  const f32 k = std::clamp(raw, lo, hi) * 0.0001f;
  // Settings that allow a slope of 0 would otherwise divide by zero below.
  if (k == 0.0f) return criticalMass;
  return (0.2f - (1.0f - k * massLimit)) / k;
}

void Car::UpdateOverloadDamage() {
  using namespace caroverload;
  if (m_wreck || Car_EnableAdditionalMass.Int() == 0) return;
  if (!m_vehicle) {
    m_overloadCheckTime = 0.0;
    return;
  }
  const IVehiclePhysics& v = *m_vehicle;
  const btRigidBody* body = v.body ? v.body->body : nullptr;
  const f32 inverse = body ? body->getInvMass() : 0.0f;
  // An inverse mass of 0 is how Bullet marks a body that forces cannot move; it and a missing body
  // both count as unlimited mass.
  const f32 chassis = inverse != 0.0f ? 1.0f / inverse : FLT_MAX;
  const f32 total = v.additionalMass + chassis;
  const f32 critical = CriticalMassWithLoad(v.criticalMass, v.additionalMass, v.massLimit);
  if (!(total > critical)) {
    // Clearing the time makes the next overload act at once instead of waiting out the old second.
    m_overloadCheckTime = 0.0;
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  if (now < m_overloadCheckTime) return;
  // Set before any part is looked at, so the next pass waits a second even when this one hurts
  // nothing.
  m_overloadCheckTime = now + 1.0;
  // An unlimited chassis is wholly overloaded.
  const f32 f = total >= FLT_MAX ? 1.0f : (total - critical) / total;

  HurtList hurt;
  bool bears = false;  // some running gear the load can hurt
  for (CarWheelRecord& w : m_wheels) {
    EngineEntity* part = EntityIdTable::Get(w.part);
    // `f` is the share of the total mass above the critical one: 12000 against 9000 gives 0.25, so
    // a coefficient of 40 yields 10.
    const f32 a = Coef(part) * f;
    if (!w.unit || !(a > 0.0f)) continue;
    bears = true;
    WheelContactInfo info;
    const f32 c = Compression(w.unit->GetContactInfo(info), w.unit->GetMaxLength());
    // The factor 2.5 makes damage start at `a` when compression passes 0.4 and reach 2.5 * `a` at
    // full compression. A length of 0.2 out of 0.5 is compression 0.6, so `a` = 10 hurts for 15.
    if (c > 0.4f) Hurt(*this, part, a * 2.5f * c, hurt);
  }
  for (CarTrackRecord& t : m_tracks) {
    EngineEntity* part = EntityIdTable::Get(t.part);
    const f32 a = Coef(part) * f;
    if (!t.unit || !(a > 0.0f) || t.unit->GetRollerCount() == 0) continue;
    bears = true;
    // The most compressed roller decides for the whole track, which is hurt once, not once per
    // roller.
    f32 smallest = FLT_MAX;
    for (u32 i = 0; i < t.unit->GetRollerCount(); ++i) {
      WheelContactInfo info;
      smallest = std::min(smallest, t.unit->GetContactInfo(i, info));
    }
    const f32 c = Compression(smallest, t.unit->GetMaxLength());
    if (c > 0.4f) Hurt(*this, part, 2.5f * a * c, hurt);
  }
  for (CarHoverRecord& h : m_hovers) {
    EngineEntity* part = EntityIdTable::Get(h.part);
    const f32 a = Coef(part) * f;
    // Counted before the contact test, so a hover in the air still marks the car as bearing the
    // load. Hovers and legs have no compression and take the plain `a` while in contact.
    bears = bears || (h.unit && a > 0.0f);
    if (h.unit && a > 0.0f && h.unit->HasGroundContact()) Hurt(*this, part, a, hurt);
  }
  for (CarLegRecord& l : m_legs) {
    // A leg mounted with a sub-part passes the damage to that sub-part.
    EngineEntity* part = EntityIdTable::Get(l.owner.hasSubPart ? l.owner.subPart : l.owner.part);
    const f32 a = Coef(part) * f;
    bears = bears || (l.unit && a > 0.0f);
    if (l.unit && a > 0.0f && l.unit->GetContactObject()) Hurt(*this, part, a, hurt);
  }
  // The battle's tally: an overloaded car whose running gear the load can hurt, once; each second it did.
  if (!IsReplica() && bears && CarPartsTally::FirstOf(CarPartsTally::Kind::Overload, Handle(), 0))
    CarPartsTally::MarkCarried(CarPartsTally::Kind::Overload);
  if (hurt.Size() != 0) {
    if (!IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::Overload);
    PlayOverloadDamageEffect(hurt.begin(), hurt.Size());
  }
}

void Car::PlayOverloadDamageEffect(EngineEntity* const* parts, u32 count) {
  using namespace caroverload;
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    // The list may be long: the stream grows as it needs.
    BitStream payload;
    // Must stay in the form `ReadList` takes, count first. A part without a network id is sent as
    // -1 rather than skipped, so the count still matches the entries.
    payload.WriteVarUInt32(count);
    for (u32 i = 0; i < count; ++i)
      payload.WriteCompactIndex(parts[i] && parts[i]->NetworkId() != kNoNetworkId ? static_cast<i32>(parts[i]->NetworkId())
                                                                                   : -1);
    SendNotification(kCarNoteOverloadEffect, &payload);
  }
  // Without the hook the distance is 0, so the car counts as near. The limit below is a squared
  // distance: 10000 is 100 units.
  const f32 d2 = CarThink().listenerDistanceSq ? CarThink().listenerDistanceSq(GetTransform().position) : 0.0f;
  if (!m_hiddenFromView && d2 <= 10000.0f) {
    for (u32 i = 0; i < count; ++i) {
      // The first part whose definition names a sound supplies it, and the `break` ends the
      // search, so several hurt parts still make one sound.
      const char* sound = DefText(parts[i], "overload_damage_sound");
      if (!sound) continue;
      const GameplayHooks& hooks = Gameplay();
      const i32 slot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
      // When the local player's entity is this car, the sound name gets the suffix `_p`.
      const bool viewed = slot >= 0 && hooks.playerEntity && hooks.playerEntity(slot) == this;
      char name[512];
      std::snprintf(name, sizeof name, viewed ? "%s_p" : "%s", sound);
      PlaySound(0, NameTable::Intern(StringView(name)));
      break;
    }
  }
  // Stands outside the visibility and distance test above, which governs only the sound.
  for (u32 i = 0; i < count; ++i)
    if (parts[i] && parts[i]->IsA(BaseEntity::s_class))
      static_cast<BaseEntity*>(parts[i])->SpawnEffectFromDefKeyAt("overload_damage_effect", parts[i]->GetTransform().position,
                                                                  Vec4());
}
