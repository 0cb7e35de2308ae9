/*
 * Raises, tracks and takes down projectile shields for car parts, and answers the car's questions
 * about them. An activation passes from the car hook through RequestActivation to the shield
 * record, which spawns the shield entity and keeps its handle; Think then watches that handle and
 * the work timer and ends the work through TakeShieldDown. Parts that are not shield modules use
 * the same record inside a pooled component, which the parts refresh fills and the part perks
 * raise. The active flag drives effect, blend and sound, and it is sent to replicas, which run no
 * takedown of their own. Spawn or ReadPartShieldParams must have set the definition before a
 * shield can be raised.
 */
#include "Game/Skills/ShieldSkill.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Services/CarDamageQueries.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/SquibSkill.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

DURN_RTTI_CLASS_RECYCLED(ShieldSkill, CarSkill, "ShieldSkill");

namespace {
constexpr u32 kModuleGroup = 5;
// Turns a signed modifier into a positive multiplier: 0.25 gives 1.25 and -0.25 gives 1 / 1.25 =
// 0.8, so a large negative sum shrinks a value without reaching zero or changing its sign.
f32 Factor(f32 m) { return m >= 0.0f ? m + 1.0f : 1.0f / (1.0f - m); }
// Brings an angle into [-180, 180). fmod keeps the sign of its input, hence the extra turn for
// negatives: -190 becomes -10, then 350, then 170.
f32 Wrap180(f32 a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}
}  // namespace

ShieldSkill* AsShieldSkill(EngineEntity* entity) {
  return entity && entity->IsA(ShieldSkill::s_class) ? static_cast<ShieldSkill*>(entity) : nullptr;
}

f32 ShieldWorkTime(f32 base, u32 othersCooling, f32 diminish) {
  // A diminish that is not finite counts as no penalty. With a base of 10, two other shields
  // cooling and a diminish of -0.25, the factor is 1 / 1.5 and the result about 6.67.
  if (othersCooling == 0 || !std::isfinite(diminish)) return base;
  return base * Factor(static_cast<f32>(othersCooling) * diminish);
}

void StepShieldEmitter(f32& yawNow, f32& pitchNow, f32 yawTarget, f32 pitchTarget, f32 step) {
  // Wrapping the difference picks the shorter way across the seam: from 170 to -170 the raw
  // difference is -340, which wraps to +20, so a step of 5 leads to 175 and not back through zero.
  const f32 dYaw = Wrap180(yawTarget - yawNow);
  yawNow = Wrap180(yawNow + std::clamp(dYaw, -step, step));
  pitchNow += std::clamp(pitchTarget - pitchNow, -step, step);
}

f32 StepShieldWorkBlend(f32 blend, bool active, f32 dt) {
  // The rate of 2 per second fills or empties the blend in half a second; a dt of 0.1 moves it by
  // 0.2, and the clamp holds it at the ends.
  return std::clamp(blend + 2.0f * dt * (active ? 1.0f : -1.0f), 0.0f, 1.0f);
}

// [SECTION] the owner's record

bool ShieldComponentRecord::Init(const char* shieldDefName, const char* ownerName) {
  // Cleared first, so every failed exit leaves a record for which CanCreateShield answers false.
  shieldDef = nullptr;
  if (!shieldDefName || !*shieldDefName) return false;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(shieldDefName))) : nullptr;
  // The class check matters because CreateShield later spawns from this definition and expects a
  // ProjectileShield back.
  if (!def || !def->classRecord || !def->classRecord->IsA(ProjectileShield::s_class)) {
    CORE_LOG(LOG_ERROR, "ShieldComponent::TryInit: Invalid projectile shield def `%s`", ownerName ? ownerName : "");
    return false;
  }
  shieldDef = def;
  // Set before the table is read, so a definition without a script table ends with radius 1 and no
  // damage buff, even when the record is initialised again.
  radius = 1.0f;
  damageMul = buffDuration = 0.0f;
  if (const ScriptTable* t = def->scriptTable) {
    t->GetFloat("radius", radius);
    t->GetFloat("shield_damage_mul", damageMul);
    t->GetFloat("shield_damage_buff_duration", buffDuration);
  }
  return true;
}

void ShieldComponentRecord::SetMultipliers(f32 perkRadius, f32 perkHealth, f32 tableHealth) {
  // Perk and table are added before the factor is taken, so they don't compound: 0.5 and 0.5 give
  // 2.0, not 1.5 * 1.5 = 2.25. A value that is not finite counts as 0. CreateShield applies the
  // multipliers when it raises a shield; a live one is not touched here.
  const f32 d = (std::isfinite(perkHealth) ? perkHealth : 0.0f) + (std::isfinite(tableHealth) ? tableHealth : 0.0f);
  healthMul = Factor(d);
  radiusMul = Factor(std::isfinite(perkRadius) ? perkRadius : 0.0f);
}

bool ShieldComponentRecord::IsShieldAlive() const { return GetShield() != nullptr; }

ProjectileShield* ShieldComponentRecord::GetShield() const {
  EngineEntity* e = EntityIdTable::Get(shield);
  // A shield already flagged dead or removed counts as gone even while its handle still resolves,
  // so the owner sees the break at once and CanCreateShield allows a new one.
  if (!e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0) return nullptr;
  return AsProjectileShield(e);
}

// Spawns the shield, fits it with the record's multipliers and hangs it on the owner. Each failed
// exit comes before the handle is stored, so the record's handle changes only on success.
bool ShieldComponentRecord::CreateShield(EngineEntity& owner) {
  if (!CanCreateShield()) return false;
  CORE_CHECK(!owner.IsReplica());
  EntityWorld* world = owner.World();
  if (!world || !world->HasContainer()) return false;
  EngineEntity* e = world->Container().CreateEntity(shieldDef, ProjectileShield::s_class, Guid{}, 0, owner.m_layerMask,
                                                    nullptr, Transform(), 0, nullptr, false);
  ProjectileShield* s = AsProjectileShield(e);
  if (!s) return false;
  // Maximum and current health get the same value, so the shield starts full: a definition health
  // of 200 with a multiplier of 1.5 gives 300 of 300.
  const f32 h = healthMul * shieldDef->health;
  HealthComponent::SetMaxHealth(s, h);
  HealthComponent::SetHealth(s, h);
  s->SetShapeScale(radiusMul);
  owner.AttachChild(s, attachBone < 0 ? 0 : attachBone);
  shield = s->Handle();
  ModuleEffects::Count(ModuleEffects::Effect::DomesRaised);
  return true;
}

void ShieldComponentRecord::DestroyShield() {
  // GetShield gives null for a shield that is already dead or removed, so Remove is not called on
  // it again; the handle is cleared in either case.
  if (ProjectileShield* s = GetShield()) s->Remove();
  shield = kNoEntityHandle;
}

// [SECTION] a part's component

u32 ShieldComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind ShieldComponent::s_kind = ShieldComponentType::Describe("ShieldComponent");

ShieldComponentRecord* FindPartShield(CarPart& part) {
  if (ShieldSkill* skill = AsShieldSkill(&part)) return &skill->shield;
  // The storage is checked before the component is looked up, so a part that has no such storage
  // yields null.
  ShieldComponent* c = ShieldComponentType::StorageOf(&part) ? ShieldComponentType::Get(&part) : nullptr;
  return c ? &c->record : nullptr;
}

namespace shieldskill {
const char* DefShieldName(const CarPart& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  // A missing table, a missing key and an empty string all come back as null, which leaves the
  // caller a single test.
  return t && t->IsTable() && t->GetString("shield_def", name) && name && *name ? name : nullptr;
}
i32 ShieldBone(CarPart& part) {
  i32 bone = part.GetBoneIndex(NameTable::Intern("shield"));
  if (bone < 0) bone = part.GetBoneIndex(NameTable::Intern("fire_01"));
  return bone < 0 ? 0 : bone;
}
}  // namespace shieldskill

void ReadPartShieldParams(CarPart& part) {
  using namespace shieldskill;
  // Shield modules are left out because they carry their own record, which their Spawn fills.
  if (AsShieldSkill(&part) || !ShieldComponentType::StorageOf(&part)) return;
  ShieldComponent* c = ShieldComponentType::Get(&part);
  // Name, definition and bone are settled once, when the component is made. Later refreshes find
  // the component and go straight on to the multipliers.
  if (!c) {
    const char* name = DefShieldName(part);
    if (!name) return;
    c = ShieldComponentType::GetOrAdd(&part);
    if (!c) return;
    // A name that is no projectile shield leaves the record without a definition: never raised, and
    // not logged again on the next refresh.
    const StringView own = part.Def() ? part.Def()->Name() : StringView();
    char ownName[128];
    std::snprintf(ownName, sizeof ownName, "%.*s", static_cast<int>(own.len), own.ptr);
    c->entity = &part;
    c->record.Init(name, ownName);
    c->record.attachBone = ShieldBone(part);
  }
  if (!c->record.shieldDef) return;
  f32 perkRadius = 0.0f, perkHealth = 0.0f;
  const DamageItems::ItemRef& item = GetEntityKepItem(&part);
  const CarSkillServices& s = GetCarSkillServices();
  if (item.qualifier != 0 && s.perkFloat) {
    // A failed query resets its value to zero, so whatever the call may have written is dropped
    // before the sums are formed.
    if (!s.perkFloat(item.qualifier, "shield_radius_mul", &perkRadius)) perkRadius = 0.0f;
    if (!s.perkFloat(item.qualifier, "shield_health_mul", &perkHealth)) perkHealth = 0.0f;
  }
  // A health perk of 0.2 with a table value of 0.3 makes a health multiplier of 1.5; the radius
  // takes the perk value alone.
  c->record.SetMultipliers(perkRadius, perkHealth, CarPerkParameter(part, "shield_health_mul"));
}

namespace shieldskill {
// The part perks' questions: the part's shield, whether it is out and whether another can be raised;
// raising it (authoritative copy only).
bool PartShield(CarPart& part, bool* alive, bool* canDeploy) {
  const ShieldComponentRecord* r = FindPartShield(part);
  // The two outputs are written only on a true return, so the caller must test the result before
  // reading them.
  if (!r || !r->shieldDef) return false;
  *alive = r->IsShieldAlive();
  *canDeploy = r->CanCreateShield();
  return true;
}
void DeployPartShield(CarPart& part) {
  // The replica test comes first because CreateShield checks that its owner is no replica. Its
  // result is dropped: a part whose shield is still alive just keeps it.
  if (ShieldComponentRecord* r = FindPartShield(part); r && !part.IsReplica()) r->CreateShield(part);
}
}  // namespace shieldskill

// [SECTION] the skill

ShieldSkill::ShieldSkill() { SetClass(&s_class); }

f32 ShieldsWorkTimeModifier(const CarPart& skill) { return CarPerkParameter(skill, "shields_work_time_mul"); }

void ShieldSkill::ReadPartParams(const SkillTimingArgs& args) {
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  f32 own = 0.0f;
  const CarSkillServices& s = GetCarSkillServices();
  // The item's value counts only if the query succeeds and the number is finite; otherwise it is
  // put back to zero so that it can't spoil the sum below.
  if (!item.Empty() && s.itemShieldWorkTime && !(s.itemShieldWorkTime(item, &own) && std::isfinite(own))) own = 0.0f;
  // The arguments are const, so the shield's modifiers go into a copy. They are added to the first
  // extra entry and not multiplied in: 0.1 from the item and 0.2 from the table raise it by 0.3.
  SkillTimingArgs withShield = args;
  withShield.extra[0] += own + ShieldsWorkTimeModifier(*this);
  CarSkill::ReadPartParams(withShield);
}

// Runs the base spawn, then reads the shield settings from the definition table. A shield
// definition that fails to load is logged but doesn't stop the spawn: CanActivate then refuses,
// and Think returns after the base work.
void ShieldSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarSkill::Spawn(transform, defTable, xmlNode);
  if (WeaponGroupComponentType::StorageOf(this)) WeaponGroupComponentType::GetOrAdd(this)->SetGroup(kModuleGroup);
  const StringView name = Def() ? Def()->Name() : StringView();
  // The name is a pointer with a length, while Init and the log take a terminated string. Names
  // over 127 characters are cut.
  char own[128];
  std::snprintf(own, sizeof own, "%.*s", static_cast<int>(name.len), name.ptr);
  const char* shieldDefName = nullptr;
  if (defTable) {
    defTable->GetString("shield_def", shieldDefName);
    defTable->GetFloat("rot_speed", rotationSpeed);
    defTable->GetBool("detach_after_activation", detachAfterActivation);
    defTable->GetFloat("work_time_diminish_by_other_cooldown", diminishByOtherCooldown);
  }
  // Zero means no turning in TurnEmitter, so a speed that is not finite can't reach the stored
  // angles.
  if (!std::isfinite(rotationSpeed)) rotationSpeed = 0.0f;
  if (!shield.Init(shieldDefName, own))
    CORE_LOG(LOG_ERROR, "ShieldSkill::Spawn: ShieldComponent not initialized `%s`", own);
  // The shield hangs at the model's "shield" bone, else its "fire_01", else bone 0.
  i32 bone = GetBoneIndex(NameTable::Intern("shield"));
  if (bone < 0) bone = GetBoneIndex(NameTable::Intern("fire_01"));
  shield.attachBone = bone < 0 ? 0 : bone;
  // The effect is made once and stopped straight away; Think starts and stops this same instance
  // through the handle as the active flag changes.
  if (EffectEntity* fx = CreateEffectFromDefKey("work_effect", false, 0)) {
    fx->Stop();
    workEffect = fx->Handle();
  }
}

void ShieldSkill::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  CarSkill::Precache(set, def, element);
  const char* v = nullptr;
  // Uses the same "work_effect" key that Spawn creates its effect from, so the two must be changed
  // together.
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("work_effect", v) && v && *v)
    set.AddEffect(NameTable::Intern(StringView(v)));
}

void ShieldSkill::OnDetached() {
  // Going through TakeShieldDown also starts the cooldown and plays the deactivation effects. A
  // replica skips this and just quiets its effect, blend and sound.
  if (!IsReplica() && m_active) TakeShieldDown();
  if (EffectEntity* fx = EffectEntity::FromHandle(workEffect); fx && fx->IsPlaying()) fx->Stop();
  workBlend = 0.0f;
  if (Car* car = FindParentCar()) car->StopPartSound(this, "work_sound");
}

void ShieldSkill::TurnEmitter(Car& car, f32 dt) {
  if (rotationSpeed == 0.0f || m_disabled || car.IsRemoved() || (car.m_stateFlags & ENTITY_DEAD)) return;
  // A car under a disabling-aim aura holds its emitter still.
  if (AuraHolderComponent::HasAura(AuraHolderComponent::Get(&car), static_cast<u32>(SpellAuraType::DISABLE_AIM))) return;
  const Vec3 offset = car.m_controlState.aimOffset;
  const bool noAim = offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f;
  const Vec3 aim = noAim ? Vec3() : car.GetTransform().position + offset;
  const Vec3 d = aim - WorldBoxCentre();
  const f32 lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
  // A target almost at the part's centre gives a zero vector here, which avoids a division by
  // zero.
  const Vec3 v = lengthSq <= 1e-12f ? Vec3() : d * (1.0f / std::sqrt(lengthSq));
  // The direction is turned into the part's own space, so yaw and pitch are relative to the part
  // and not to the world.
  const Vec3 u = GetTransform().rotation.InverseRotate(v);
  constexpr f32 kDegrees = 57.29578f;
  // Rounding can push a unit vector's component slightly past 1, where asin would return NaN; the
  // clamp prevents that.
  const f32 pitchTarget = std::asin(std::clamp(u.y, -1.0f, 1.0f)) * kDegrees;
  // Yaw 0 points along the part's local -Z and grows toward -X: a direction of (-1, 0, 0) gives
  // +90.
  const f32 yawTarget = std::atan2(-u.x, -u.z) * kDegrees;
  // The speed is in degrees per unit of dt: 90 with a dt of 0.02 allows 1.8 degrees on each axis.
  StepShieldEmitter(yaw, pitch, yawTarget, pitchTarget, rotationSpeed * dt);
}

bool ShieldSkill::CanActivate() {
  // The end of the cooldown is inclusive: at gameTime equal to cooldownEnd the skill may start
  // again.
  return shield.CanCreateShield() && !m_active && g_FrameTimer.gameTime >= timer.cooldownEnd && !m_disabled;
}

// Starts the work on the authoritative copy. Both refusals return before any state changes, so a
// false result costs no cooldown.
bool ShieldSkill::RequestActivation(bool) {
  CORE_CHECK(!IsReplica());
  if (!CanActivate()) return false;
  f32 t = timer.workTime;
  if (Car* car = FindParentCar()) {
    u32 cooling = 0;
    // Counts the car's other shield modules that are cooling down now. The shortened or lengthened
    // time goes to StartWork for this activation; the stored timer.workTime is not rewritten here.
    for (u32 i = 0; i < car->PartCount(); ++i) {
      ShieldSkill* other = AsShieldSkill(car->PartAt(i));
      if (other && other != this && other->IsCoolingDown()) ++cooling;
    }
    t = ShieldWorkTime(t, cooling, diminishByOtherCooldown);
  }
  // Written as a negation so that NaN is refused along with times below 0.1.
  if (!(t >= 0.1f)) return false;
  shield.CreateShield(*this);  // a failed creation is found by the next think
  // Set whether or not the shield was created, so a failed creation still ends through the normal
  // takedown and starts the cooldown.
  m_active = true;
  StartWork(t, 0.0f);
  PlayActivateEffects();
  if (Car* car = FindParentCar()) car->OnPartUsed(this, 0.0f, 0.0f, 0.0f);
  return true;
}

void ShieldSkill::TakeShieldDown() {
  if (IsReplica()) return;
  DeactivateInfo info;
  // Health share and transform must be read before DestroyShield, which removes the entity and
  // clears the handle. 50 of 200 health is reported as 0.25; a shield that already broke leaves
  // the info at its defaults.
  if (ProjectileShield* s = shield.GetShield()) {
    const f32 max = HealthComponent::GetMaxHealth(s);
    info.value = max > 0.0f ? HealthComponent::GetHealth(s) / max : 0.0f;
    info.transform = s->GetLocalTransform();
  }
  shield.DestroyShield();
  m_active = false;
  StartCooldown();
  PlayDeactivateEffects(&info);
}

void ShieldSkill::Think() {
  const f32 dt = g_FrameTimer.gameDelta;
  if (Car* car = FindParentCar()) TurnEmitter(*car, dt);
  CarSkill::Think();
  // Without a definition there is no work to watch, so effect, blend and sound are skipped as
  // well.
  if (!shield.shieldDef) return;
  // A replica doesn't judge the end of work itself; its active flag changes when ReadNetState
  // delivers it.
  if (!IsReplica() && m_active &&
      (!shield.IsShieldAlive() || g_FrameTimer.gameTime >= timer.workEnd || m_disabled)) {
    // The car's ability takes down the shield it raised, with its own cooldown; a broken shield or a
    // disabled part ends it forced.
    Car* car = FindParentCar();
    // The test against kNoEntityHandle keeps two empty handles from passing as a match when the
    // car has no ability shield and this module holds none.
    if (car && car->m_ability.shieldEntity == shield.shield && shield.shield != kNoEntityHandle)
      car->DeactivateShield(!shield.IsShieldAlive() || m_disabled);
    // The car's deactivation may already have taken this module down through the hook, so the flag
    // is tested again to avoid a second cooldown start and a second set of effects.
    if (m_active) TakeShieldDown();
    // Placed after the takedown, so the cooldown and the deactivation effects have begun before
    // the part goes.
    if (detachAfterActivation) CarPartSuicide(*this);
  }
  // This part runs on replicas too. Comparing the flag with IsPlaying makes the effect start or
  // stop on a change and not restart every frame.
  if (EffectEntity* fx = EffectEntity::FromHandle(workEffect)) {
    if (m_active && !fx->IsPlaying())
      fx->Play();
    else if (!m_active && fx->IsPlaying())
      fx->Stop();
  }
  workBlend = StepShieldWorkBlend(workBlend, m_active, dt);
  if (Car* car = FindParentCar()) {
    // A forced parking brake silences the sound but leaves the work itself running.
    if (m_active && !car->m_parkingBrakeForced && !IsRemoved() && (m_stateFlags & ENTITY_DEAD) == 0)
      car->PlayPartSound(this, "work_sound", Def() ? Def()->scriptTable : nullptr, true);
    else
      car->StopPartSound(this, "work_sound");
  }
}

void ShieldSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarSkill::WriteNetState(context, stream);
  // The flag follows the base state, and ReadNetState must take them in the same order.
  stream.WriteBool(m_active);
}

bool ShieldSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarSkill::ReadNetState(context, stream)) return false;
  // Held in a local until the stream is known to be good, so a failed read leaves the current flag
  // as it was.
  const bool active = stream.ReadBool();
  if (stream.failed) return false;
  m_active = active;
  return true;
}

// [SECTION] the car's shield ability

namespace {
template <class F>
ShieldSkill* FirstShieldSkill(const Car& car, F&& pick) {
  // The lowest part index that satisfies the predicate wins. The hooks below pass different
  // predicates, so on a car with several modules two answers may concern different modules.
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (ShieldSkill* s = AsShieldSkill(car.PartAt(i)); s && pick(*s)) return s;
  return nullptr;
}

bool CarHasShield(const Car& car) {
  // Asks for a definition and not for readiness, so the answer stays true during a cooldown.
  return FirstShieldSkill(car, [](ShieldSkill& s) { return s.shield.shieldDef != nullptr; }) != nullptr;
}
bool CarShieldUp(const Car& car) {
  // Goes by the active flag, so a shield that has just broken still counts as up until the module
  // is taken down.
  return FirstShieldSkill(car, [](ShieldSkill& s) { return s.IsActive(); }) != nullptr;
}
f32 CarShieldHealthFraction(const Car& car) {
  const ShieldSkill* s = FirstShieldSkill(car, [](ShieldSkill& k) { return k.shield.IsShieldAlive(); });
  const ProjectileShield* p = s ? s->shield.GetShield() : nullptr;
  // Zero stands for no live shield as well as for an empty one.
  if (!p) return 0.0f;
  const f32 max = HealthComponent::GetMaxHealth(p);
  return max > 0.0f ? HealthComponent::GetHealth(p) / max : 0.0f;
}
// The car's timer then restarts with the skill's cooldown, so both are ready together.
void CarTakeShieldDown(Car& car) {
  CarAbilityState& a = car.m_ability;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (ShieldSkill* s = AsShieldSkill(car.PartAt(i)); s && s->IsActive()) {
      s->TakeShieldDown();
      // Must follow TakeShieldDown, which sets the new cooldownEnd. With an end at 130 and the
      // time at 118 the car's timer gets 12; if several modules were active, the last one's value
      // stays.
      const f32 left = std::max(0.0f, static_cast<f32>(s->timer.cooldownEnd - g_FrameTimer.gameTime));
      a.timer.shieldEndCooldown = a.forcedEndCooldown = left;
    }
  a.shieldEntity = kNoEntityHandle;
}
bool CarShieldOn(Car& car) {
  ShieldSkill* s = FirstShieldSkill(car, [](ShieldSkill& k) { return k.CanActivate(); });
  if (!s || !s->RequestActivation(true)) return false;
  CarAbilityState& a = car.m_ability;
  // Read after the activation, because that is when the handle is written. Think compares it later
  // to recognise the shield as the ability's own.
  a.shieldEntity = s->shield.shield;
  a.timer.work = static_cast<f32>(s->timer.workEnd - g_FrameTimer.gameTime);
  return true;
}
// The car's outgoing damage bonus of a shield whose damage buff still runs.
f32 CarShieldDamageBonus(const Car& car) {
  const f64 now = g_FrameTimer.gameTime;
  // Bonuses are not summed: the first module whose buff still runs supplies its damageMul, and a
  // buff ending exactly now no longer counts.
  const ShieldSkill* s = FirstShieldSkill(car, [now](ShieldSkill& k) { return k.shield.buffEnd > now; });
  return s ? s->shield.damageMul : 0.0f;
}
// The cabin perk's deactivation on a car with a shield module: the car's "deactivate_effect" at the
// first module's shield bone, with the parameters a module's own deactivation gives its effect.
void CabinPerkShieldDeactivate(Car& car, const CarPerkImpact* impact) {
  ShieldSkill* s = FirstShieldSkill(car, [](ShieldSkill& k) { return k.shield.shieldDef != nullptr; });
  const ScriptTable* t = car.Def() ? car.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  if (!s || !t || !t->GetString("deactivate_effect", name) || !name || !*name || !car.World()) return;
  const i32 bone = s->shield.attachBone < 0 ? 0 : s->shield.attachBone;
  EffectEntity* fx = EffectEntity::Spawn(NameTable::Intern(StringView(name)), *car.World(), car.m_layerMask, true, s, bone);
  // Without an impact, null is passed for both time and transform.
  if (fx) SetShieldDeactivateParams(*fx, *s, car, impact ? &impact->time : nullptr, impact ? &impact->transform : nullptr);
}
}  // namespace

void InstallShieldSkillHooks() {
  CarDamageQueries().shieldDamageBonus = &CarShieldDamageBonus;
  CarAbilityHooks& ability = CarAbilities();
  ability.hasShield = &CarHasShield;
  ability.shieldUp = &CarShieldUp;
  ability.takeShieldDown = &CarTakeShieldDown;
  ability.shieldHealthFraction = &CarShieldHealthFraction;
  CarSkills().shieldOn = &CarShieldOn;
  // This hook and the two perk services below are filled only when empty, so a handler installed
  // earlier stays. The hooks above are overwritten without a test.
  if (!CarCabinPerkHooks().deactivateEffect) CarCabinPerkHooks().deactivateEffect = &CabinPerkShieldDeactivate;
  CarPartPerkMechanicServices& perks = CarPartPerkMechanics();
  if (!perks.shield) perks.shield = &shieldskill::PartShield;
  if (!perks.deployShield) perks.deployShield = &shieldskill::DeployPartShield;
}
