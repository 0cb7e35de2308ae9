/*
 * Implements a car booster that works in one of two ways. A pressed booster starts in
 * RequestActivation, runs for a set work time and then cools down; a held one is decided anew each
 * frame in Think from the car's controls, and spends ammo and builds heat. Spawn reads the fixed
 * settings, and ReadPartParams derives thrust from the item, its perks and the car's mass.
 * BoosterThrustOf hands the thrust, its point and axis to callers, while the net state methods
 * carry the boosting flag, ammo and heat to replicas, which do not decide these for themselves.
 */
#include "Game/Modules/BoosterSkill.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

DURN_RTTI_CLASS(BoosterSkill, CarSkill);

// One shared instance, returned by reference so its hooks can be filled in; ReadPartParams tests
// the hook before using it.
BoosterItemServices& GetBoosterItemServices() {
  static BoosterItemServices services;
  return services;
}

namespace {
bool Flag(const ScriptTable* t, const char* key) {
  bool v = false;
  return t && t->IsTable() && t->GetBool(key, v) && v;
}
f32 Factor(f32 m) { return m >= 0.0f ? m + 1.0f : 1.0f / (1.0f - m); }
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? e.Def()->Name().ptr : "?"; }
constexpr f32 kGlowRate = 2.0f;  // the glow fades in and out in half a second
}  // namespace

BoosterSkill* AsBoosterSkill(EngineEntity* entity) {
  return entity && entity->IsA(BoosterSkill::s_class) ? static_cast<BoosterSkill*>(entity) : nullptr;
}

BoosterSkill::BoosterSkill() {
  SetClass(&s_class);
  ammo.owner = this;
}

// A relative value replaces the plain boost rather than adding to it, provided the car's mass is
// known. With relative 2, mass 1000 and perk sum 0.5 the result is 2000 * 1.5 = 3000; without a
// car it falls back to boost * 1.5.
f32 BoosterSkill::BoostValue(f32 boost, f32 relativeMass, f32 carMass, f32 perkMul) {
  const f32 h = relativeMass != 0.0f && carMass > 0.0f ? carMass * relativeMass : boost;
  return h * Factor(perkMul);
}

void BoosterSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarSkill::Spawn(transform, defTable, xmlNode);
  const ScriptTable* t = defTable;
  // A negative index becomes bone 0, so the effect and the thrust point always have a bone to use.
  exhaustBone = std::max(GetBoneIndex(NameTable::Intern("exhaust_01")), 0);
  if (EffectEntity* fx = CreateEffectFromDefKey("work_effect", false, exhaustBone)) {
    fx->SetEmitting(false, 0.0f);
    workEffect = fx->Handle();
  }
  holdMode = Flag(t, "activate_hold");
  f32 rate = 60.0f;
  if (t && t->IsTable()) t->GetFloat("fire_rate", rate);
  // Shots per minute become seconds between shots: 120 gives 0.5. A rate of zero or less gives one
  // second instead of a division by zero.
  shotInterval = rate > 0.0f ? 60.0f / rate : 1.0f;
  strafeLeft = Flag(t, "strafe_left");
  if (!strafeLeft) strafeRight = Flag(t, "strafe_right");
  // Group 0 is what makes Think read the steering axis instead of a fire button.
  if ((strafeLeft || strafeRight) && WeaponGroupComponentType::Get(this))
    WeaponGroupComponentType::Get(this)->SetGroup(0);
  applyToCenterMass = Flag(t, "apply_to_car_center_mass");
  const char* effect = nullptr;
  speedEffectName = t && t->IsTable() && t->GetString("car_speed_effect_name", effect) && effect && *effect
                        ? NameTable::Intern(StringView(effect))
                        : 0;
  ReadSpawnParams();
}

void BoosterSkill::RefillAmmo(f32 fraction, CarPart* source) {
  Car* car = FindParentCar();
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  // Only a held booster uses ammo, and a replica takes its count from the net state, so neither a
  // pressed booster nor a replica is refilled.
  if (!holdMode || !car || !t || IsReplica() || !std::isfinite(fraction)) return;
  AmmoSetupSource from{t, DefNameOf(*this), GetEntityKepItem(this)};
  ammo.Setup(from, "ammo", false, car, nullptr, fraction, 1.0f, source);
}

void BoosterSkill::ReadPartParams(const SkillTimingArgs& args) {
  CarSkill::ReadPartParams(args);
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  if (holdMode && t) {
    AmmoSetupSource source{t, DefNameOf(*this), GetEntityKepItem(this)};
    // Only the spawn fills the store; a car's later read keeps its share.
    ammo.Setup(source, "ammo", SpawnRead(), nullptr, nullptr, SpawnRead() ? 1.0f : 0.0f, 1.0f, nullptr);
    if (ammo.clipCapacity != 0) CORE_LOG(LOG_ERROR, "BoosterSkill: %s has clip_capacity > 0", DefNameOf(*this));
    heat.Setup(t, GetEntityKepItem(this), 0, 0.0f, 0.0f, nullptr, nullptr, 0, nullptr);
  }
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  const BoosterItemServices& items = GetBoosterItemServices();
  f32 boost = 0.0f;
  // Without an item, or a boost value on it, the earlier boostValue and heatIncMul stay as they
  // are.
  if (item.Empty() || !items.itemFloat || !items.itemFloat(item.name, "boost_value", &boost)) return;
  f32 relative = 0.0f;
  items.itemFloat(item.name, "boost_value_relative_mass", &relative);
  // The item's and its qualifier's perks raise the thrust only; the heat rate's multiplier comes from
  // the part's modifier context alone, which gives no perks here yet (i stays 0).
  f32 m = 0.0f;
  const f32 i = 0.0f;
  const CarSkillServices& s = GetCarSkillServices();
  u32 itemPerk = 0;
  if (s.itemDefinitionPerk && s.itemDefinitionPerk(item.name, &itemPerk) && s.perkFloat)
    for (u32 perk : {itemPerk, item.qualifier}) {
      f32 v = 0.0f;
      // Perks add up before Factor is applied: 0.2 and 0.3 give 1.5, not 1.2 * 1.3. A perk id of 0
      // is skipped.
      if (perk && s.perkFloat(perk, "boost_value_mul", &v)) m += v;
    }
  // The car's mass: its own and its parts' (what its physics body is built from).
  const Car* car = FindParentCar();
  f32 carMass = 0.0f;
  if (car) {
    carMass = car->GetPartMass(car);
    for (u32 k = 0; k < car->PartCount(); ++k) carMass += car->GetPartMass(car->PartAt(k));
  }
  boostValue = BoostValue(boost, relative, carMass, m);
  heatIncMul = Factor(i);
}

bool BoosterSkill::CanActivate() {
  return FindParentCar() && !boosting && g_FrameTimer.gameTime >= timer.cooldownEnd && !m_disabled && !heat.overheated;
}

bool BoosterSkill::RequestActivation(bool) {
  // Held boosters refuse here because Think starts them from the controls.
  if (holdMode || !CanActivate()) return false;
  Car* car = FindParentCar();
  if (!car) return false;
  PlayActivateEffects();
  boosting = true;
  StartWork(timer.workEnd != 0.0 ? timer.lastWork : timer.workTime, 0.0f);
  car->OnPartUsed(this, 0.0f, 0.0f, 0.0f);
  if (!IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::BoostsFired);
  return true;
}

// Ends the boost, glow and effect at once, since no fade should carry on after the part leaves.
// The sound is stopped through the parent car, so it needs that link to be still in place.
void BoosterSkill::OnDetached() {
  boosting = false;
  emission = 0.0f;
  if (EffectEntity* fx = EffectEntity::FromHandle(workEffect)) fx->SetEmitting(false, 0.0f);
  if (Car* car = FindParentCar()) car->StopPartSound(this, "work_sound");
}

Vec3 BoosterSkill::GetThrustPoint() const {
  const Car* car = FindParentCar();
  if (applyToCenterMass && car)
    return car->GetTransform().position +
           car->GetTransform().rotation.Rotate(Vec3(car->m_centreOfMass.x, car->m_centreOfMass.y, car->m_centreOfMass.z));
  return BoneWorldMatrix(exhaustBone).Translation();
}

// Returns false and leaves the outputs untouched for any other kind of part. An idle booster still
// returns true, with zero thrust.
bool BoosterThrustOf(const EngineEntity& part, f32* thrust, Vec3* point, Vec3* axis) {
  const BoosterSkill* b = AsBoosterSkill(const_cast<EngineEntity*>(&part));
  if (!b) return false;
  *thrust = b->IsActive() ? b->boostValue : 0.0f;
  *point = b->GetThrustPoint();
  const Vec3 z = b->BoneWorldMatrix(b->exhaustBone).Axis(2);
  // The axis is the exhaust bone's z axis reversed and brought to unit length, so z (0, 0, 2)
  // gives (0, 0, -1). The length test avoids dividing by almost zero.
  const f32 len = z.Length();
  *axis = len > 1e-6f ? z * (-1.0f / len) : Vec3();
  return true;
}

void BoosterSkill::Think() {
  CarSkill::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  Car* car = FindParentCar();
  if (!IsReplica()) {
    sinceLastPush += dt;
    if (holdMode) {
      const bool wasBoosting = boosting;
      // Cleared first, so losing the car, the ammo or the key, being disabled or overheating all
      // end the boost in the same frame.
      boosting = false;
      if (car && !m_disabled && ammo.HasAnyAmmo() && !heat.overheated) {
        const u32 group = WeaponGroupComponent::GetGroup(this);
        const f32 steer = car->m_controlState.axes[1];
        // Group 2 tests mask value 4. The limit of 8 keeps larger group numbers from matching a
        // button or shifting too far.
        boosting = group != 0 ? group < 8 && (car->m_controlState.fireMask & (1u << group)) != 0
                              : (strafeLeft && steer < 0.0f) || (strafeRight && steer > 0.0f);
        // The first frame of a boost spends ammo at once if the interval has passed. nextShotTime
        // survives a release, so tapping the key cannot spend faster than holding it, and a long
        // frame still spends only one.
        if (boosting && now >= nextShotTime) {
          ammo.Consume();
          nextShotTime = now + shotInterval;
        }
      }
      // A held booster is set going each time its key goes down: that is its activation in the tally.
      if (boosting && !wasBoosting) FamilyTally::CountActivationOf(this);
    } else if (car && boosting && now >= timer.workEnd) {
      boosting = false;
      StartCooldown();
    }
    if (car && boosting) {
      car->OnPartUsed(this, 0.0f, 0.0f, 0.0f);
      sinceLastPush = 0.0f;
    }
  }
  // Heat also runs on replicas, driven by the received boosting flag, so it keeps moving between
  // snapshots.
  if (holdMode) {
    if (boosting) heat.AddHeat(0.0f, dt * heatIncMul, now);
    bool wasOverheated = false;
    heat.Update(dt, now, &wasOverheated);
  }
  if (EffectEntity* fx = EffectEntity::FromHandle(workEffect)) fx->SetEmitting(boosting, 0.0f);
  // At rate 2 a frame of 0.1 seconds moves the glow by 0.2; the clamp holds it at the ends.
  emission = std::clamp(emission + (boosting ? dt : -dt) * kGlowRate, 0.0f, 1.0f);
  if (holdMode && car) {
    // A forced parking brake or a removed part silences the booster without clearing boosting.
    if (boosting && !car->m_parkingBrakeForced && !IsRemoved())
      car->PlayPartSound(this, "work_sound", Def() ? Def()->scriptTable : nullptr, true);
    else
      car->StopPartSound(this, "work_sound");
  }
}

// ReadNetState must read the same fields in the same order, and both sides must agree on holdMode,
// which decides whether anything follows the boosting flag.
void BoosterSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarSkill::WriteNetState(context, s);
  if (context.channel != 0) return;
  s.WriteBool(boosting);
  if (!holdMode) return;
  // The detail goes to the recording and to the client driving the car.
  const Car* car = FindParentCar();
  // Slots outside 0 to 31 stand for no single client and get the detail.
  const bool detail = context.clientSlot >= 32 || context.clientSlot < 0 ||
                      (car && GetEntityPlayerIndex(car) == context.clientSlot);
  s.WriteU8Sticky(detail ? 1 : 0);
  if (!detail) return;
  s.WriteUInt32(static_cast<u32>(ammo.count));
  s.WriteFloat(heat.heat);
  s.WriteBool(heat.overheated);
}

bool BoosterSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarSkill::ReadNetState(context, s)) return false;
  if (context.channel != 0) return true;
  const bool on = s.ReadBool();
  if (s.failed) return false;
  boosting = on;
  if (!holdMode) return true;
  const u8 detail = s.ReadU8Sticky();
  if (s.failed || detail == 0) return !s.failed;
  const i32 count = static_cast<i32>(s.ReadUInt32());
  const f32 h = s.ReadFloat();
  const bool overheated = s.ReadBool();
  // Ammo and heat are read into locals and stored only after this check, so a cut-off record
  // cannot leave them half updated. The boosting flag has been applied by then.
  if (s.failed) return false;
  ammo.count = count;
  // A heat value that is not finite is dropped and the last one kept, since it would spread
  // through every later heat sum.
  heat.heat = std::isfinite(h) ? h : heat.heat;
  heat.overheated = overheated;
  return true;
}
