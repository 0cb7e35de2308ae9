// The car's damage filter and reactions, and its suicide: the countdown, the immediate suicide and the
// suicide explosion with its notification.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Physics/SolidDescs.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Projectile/BlastDamage.h"

namespace CarDamageVariables {
CVar leviathanImmortalCabin("car_leviathanImmortalCabin", CVAR_INT, "0");
CVar wreck("Car.Wreck", CVAR_INT, "1");
CVar criticalCollisionSpeed("car_criticalCollisionSpeed", CVAR_FLOAT, "240");
CVar stunRadius("car_soundStunRadius", CVAR_FLOAT, "3");
}  // namespace CarDamageVariables

namespace cardamage {
u32 s_explosionNesting = 0;
// The suicide delay when neither the definition nor the game data set one.
constexpr f32 kDefaultSuicideDelay = 5.0f;

const ScriptTable* DefTable(const Car& car) { return car.Def() ? car.Def()->scriptTable : nullptr; }
f32 DefFloat(const Car& car, const char* key, f32 fallback) {
  const ScriptTable* t = DefTable(car);
  f32 v = fallback;
  if (t && t->GetFloat(key, v) && std::isfinite(v)) return v;
  return fallback;
}
bool DefBool(const Car& car, const char* key, bool fallback) {
  const ScriptTable* t = DefTable(car);
  bool v = fallback;
  return t && t->GetBool(key, v) ? v : fallback;
}
bool RulesExist() { return Gameplay().rulesExist && Gameplay().rulesExist(); }

// The multiplier "<key>_mul" of the perk that the car's cabin item names (0 without one).
f32 CabinPerkMul(const Car& car, const char* key) {
  const CarPart* cabin = car.PartAt(0);
  const DamageItems::ItemRef& item = GetEntityKepItem(cabin);
  char name[96];
  std::snprintf(name, sizeof name, "%s_mul", key);
  f32 m = 0.0f;
  if (!cabin || item.Empty() || !CarItems().perkNumber || !CarItems().perkNumber(item, name, &m) || !std::isfinite(m))
    return 0.0f;
  return m;
}

// A running spy cabin (stacks left, timer not run out) is cut short: no stacks, and its cooldown
// starts now.
void InterruptSpyCabin(Car& car) {
  CarPerkState& p = car.perk;
  if (!p.def || p.def->mechanics != PerkMechanic::SPY_CABIN) return;
  const f64 now = g_FrameTimer.gameTime;
  if (p.stack == 0 || now >= p.timer) return;
  p.stack = 0;
  p.timer = now + p.def->perk_time;
}

// A protecting cabin gains a stack for a hit on its body, up to its stack limit, once its cooldown
// ("perk_time" from the last stack) has passed; its stacks last "perk_duration" from the last one and
// the frame step drops them after. The battle's tally counts each stack gained.
void GainProtectionStack(Car& car, f64 now) {
  CarPerkState& p = car.perk;
  if (!p.def || p.def->mechanics != PerkMechanic::PROTECTION_ON_DAMAGE || now < p.timer2) return;
  const i32 most = std::max(p.def->max_stack, 0);
  if (p.stack >= most) return;
  p.stack += 1;
  p.timer = now + static_cast<f64>(p.def->perk_duration);
  p.timer2 = now + static_cast<f64>(p.def->perk_time);
  CarPartsTally::CountAct(CarPartsTally::Kind::CabinPerk);
  if (FirstPerkAction(p.def)) {
    const char* name = NameTable::GetText(p.def->name);
    CORE_LOG(LOG_INFO, "perk '%s' acted: cabin %s body hit, stack %d", name ? name : "", PerkMechanicName(p.def->mechanics), p.stack);
  }
}

// The attacker's hero bonus to energy damage: a Dynamo whose ability is on, or ready without a manual
// trigger.
f32 DynamoBonus(const DamageInfo& request, f32 amount) {
  if (request.Has(DMG_IGNORE_DAMAGE_SCALE) || request.Kind() != DMG_ENERGY) return amount;
  EngineEntity* attacker = EntityIdTable::Get(request.attackerHandle);
  const Car* car = attacker ? GetOwnerCar(attacker) : nullptr;
  const CarHeroDef* def = car ? car->m_hero.def : nullptr;
  if (!def || def->mechanics != CarHeroMechanics::Dynamo) return amount;
  const bool ready = car->m_hero.energy >= def->activation_threshold && !def->manual_trigger;
  if (!car->m_hero.active && !ready) return amount;
  return ApplyPerkMultiplier(amount, def->hero_damage_mul);
}
}  // namespace cardamage

using namespace cardamage;

u32 CarExplosionNesting() { return s_explosionNesting; }

namespace cardamage {
CarDeathServices* s_deathServices = nullptr;
struct NeutralDeathServices : CarDeathServices {};
}  // namespace cardamage

CarDeathServices& CarDeathServices::Get() {
  static NeutralDeathServices neutral;
  return s_deathServices ? *s_deathServices : neutral;
}
void CarDeathServices::Set(CarDeathServices* services) { s_deathServices = services; }

// ---- damage ----

void Car::FilterDamage(const DamageInfo& request, DamageInfo& result) {
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  const bool suicide = request.Has(DMG_SUICIDE);
  bool immune = false;
  if (!suicide) {
    immune = !(m_setupFlags & kEntityDamageable) || now <= m_damage.invulnerableUntil || m_damage.immune;
    if (CarDamageVariables::leviathanImmortalCabin.Int() != 0 && m_carClass == 1) immune = true;
  }
  if (immune) {
    result.amount = 0.0f;
    result.restDamage = 0.0f;
    return;
  }
  if (IsKilled()) {
    result.amount = 0.0f;
    result.restDamage = request.amount;
    return;
  }
  // The perk machines that count lost health take the health before the damage lands.
  PerkComponentsRecordCarHealth(*this, request);
  result.amount = DynamoBonus(request, request.amount);
  result.hitPart = nullptr;
  if (!m_deployedBySkill) result.flags |= DMG_HUD_IMPORTANT;
  // A final-blast car keeps 1 health until its countdown has run out.
  if (m_damage.finalBlastEnabled && (!m_suicidePending || now < m_suicideTime)) {
    const f32 health = HealthComponent::GetHealth(this);
    result.amount = std::min(result.amount, std::max(health - 1.0f, 0.0f));
    result.flags |= DMG_NON_LETHAL;
  }
  if (CarDeathServices::Get().StealthActive(*this) && result.amount > 0.0f) result.flags |= DMG_HUD_HIDDEN;
  Car* master = AsCar(EntityIdTable::Get(m_damage.masterCar));
  if (master && master != this && m_damage.masterCarDamage)
    result.redirectTarget = master;
  else
    result.hitReaction = true;
}

void Car::OnDamaged(const DamageInfo& result) {
  const f64 now = g_FrameTimer.gameTime;
  // The bot controller hears of every hit: the attacker gains aggro in its memory.
  if (!IsReplica()) m_ai.OnDamaged(result);
  if (!IsReplica() && result.Has(1u << 3) && CarRefresh().physicsSkillDamage) CarRefresh().physicsSkillDamage(*this);
  CarPart* part = AsCarPart(result.hitPart);
  if (result.amount > 0.0f) PerkComponentsOnDamageTaken(*this, result, result.amount, part ? part : static_cast<EngineEntity*>(this));
  // A body hit that leaves a final-blast car at its last point starts its countdown and holds it.
  if (!part && !IsKilled() && m_damage.finalBlastEnabled && HealthComponent::GetHealth(this) <= 1.001f) {
    StartSuicideCountdown(GetSuicideDelay());
    m_controlState = CarControlState();
    m_parkingBrakeForced = true;
    MarkNetDirty();
  }
  if (!(result.amount > 0.0f) && !result.Has(DMG_NO_AURA_BONUS)) return;
  // The dealing car (the attacker, or the car of an attacking part) hears of the damage it dealt: its
  // cabin perk and perk components. A car hitting itself is its own dealer.
  if (result.amount > 0.0f && !IsReplica()) {
    EngineEntity* attacker = result.attackerHandle != kNoEntityHandle ? EntityIdTable::Get(result.attackerHandle) : nullptr;
    if (Car* dealer = attacker ? GetOwnerCar(attacker) : nullptr) CarPerkDamageHook(*dealer, this, result.amount);
    if (CarPresentation().stealthDamaged) CarPresentation().stealthDamaged(*this, result.amount, attacker);
  }
  if (!IsReplica()) InterruptSpyCabin(*this);
  if (m_repairState == 2) {
    // A hit ends the car's own repair: nothing stays chosen for healing, and the clients hear of it.
    m_repairState = 0;
    m_repair.target = kNoEntityHandle;
    m_netBattle.repairTarget = -1;
    MarkNetDirty();
  }
  m_damage.lastDamageTime = now;
  if (!IsReplica()) OnHeroDamage(result);
  CarDeathServices& services = CarDeathServices::Get();
  if (services.StealthActive(*this) && result.amount > 0.0f) services.DeactivateStealth(*this, true);
  // An enraging cabin gathers the damage it takes, up to its stack limit; its frame step lets it ebb.
  if (!IsReplica() && perk.def && perk.def->mechanics == PerkMechanic::ENRAGE && result.amount > 0.0f)
    perk.value = std::min(perk.value + result.amount, static_cast<f32>(std::max(perk.def->max_stack, 0)));
  if (!IsReplica() && !part && result.amount > 0.0f) GainProtectionStack(*this, now);
  // Hit markers by the inflictor's class: burning areas 2, frost areas 3, a hurt box or volume its own
  // configured type (type 4, and any type the car keeps no time for, marks nothing).
  if (const EngineEntity* inflictor = result.inflictor) {
    const char* cls = inflictor->GetClass() ? inflictor->GetClass()->Name() : nullptr;
    i32 marker = services.HurtMarkerType(*inflictor);
    if (cls && (std::strcmp(cls, "BurningArea") == 0 || std::strcmp(cls, "SpreadingFireArea") == 0)) marker = 2;
    if (cls && (std::strcmp(cls, "FrostArea") == 0 || std::strcmp(cls, "SpreadingFrostArea") == 0)) marker = 3;
    constexpr i32 kMarkerTypes = static_cast<i32>(sizeof m_damage.hitUntil / sizeof m_damage.hitUntil[0]);
    if (marker >= 0 && marker < kMarkerTypes && marker != 4) {
      m_damage.hitUntil[marker] = std::max(m_damage.hitUntil[marker], now + 0.5);
      m_damage.hitMask |= 1u << marker;
      MarkNetDirty();
    }
  }
}

void Car::OnHeroDamage(const DamageInfo& result) {
  using H = CarHeroMechanics;
  EngineEntity* attacker = result.attackerHandle != kNoEntityHandle ? EntityIdTable::Get(result.attackerHandle) : nullptr;
  Car* dealer = attacker ? GetOwnerCar(attacker) : nullptr;
  if (dealer == this) dealer = nullptr;
  const bool byEnemyCar = dealer && GetEntitiesRelationship(dealer, this) == 2;
  CarHeroState& h = m_hero;
  if (const CarHeroDef* def = h.def) {
    switch (def->mechanics) {
      case H::Armor:
        // An enemy's hit charges the armour and holds off its drain for "delay".
        if (!byEnemyCar) break;
        h.AddEnergy(def->progress_unit);
        carhero::AutoActivate(h);
        h.SetTargetCooldown(Handle(), def->delay, -1, 0);
        break;
      case H::Pointer:
        if (!byEnemyCar) break;
        [[fallthrough]];
      case H::Ninja:
        // The penalty: the own handle waits "delay", and the frame rules drain the bar meanwhile.
        h.SetTargetCooldown(Handle(), def->delay, -1, 0);
        break;
      case H::HawkEye:
        h.energy = def->penalty;
        if (def->penalty < def->activation_threshold) h.SetActive(false);
        break;
      default: break;
    }
  }
  const CarHeroDef* dealt = dealer ? dealer->m_hero.def : nullptr;
  if (!dealt) return;
  CarHeroState& d = dealer->m_hero;
  if (dealt->mechanics == H::Bomber) {
    // One charge per victim until its cooldown, which the Bomber's frame rule starts from its target.
    if (!d.IsTargetReady(Handle(), g_FrameTimer.gameTime)) return;
    d.AddEnergy(dealt->progress_unit);
    carhero::AutoActivate(d);
    d.target = Game::MakeEntityReference(this);
  } else if (dealt->mechanics == H::Dynamo && result.Kind() == DMG_ENERGY) {
    // A charged Dynamo's energy hit was already scaled as an active one's: the hit turns it on.
    carhero::AutoActivate(d);
  }
}

// ---- suicide ----

f32 Car::GetSuicideDelay() const {
  const f32 d = DefFloat(*this, "suicide_delay", kDefaultSuicideDelay);
  const f32 r = ApplyPerkMultiplier(d, CabinPerkMul(*this, "suicide_delay"));
  return std::isfinite(r) ? std::clamp(r, 0.0f, FLT_MAX) : FLT_MAX;
}

namespace cardamage {
// Under rules, only while the battle is ACTIVE (5) or in a gameplay of no kind; then the car's own
// suicide control and its earliest time.
bool SuicideWindowOpen(const Car& car) {
  if (RulesExist()) {
    const GameplayHooks& g = Gameplay();
    const i32 state = g.rulesBattleState ? g.rulesBattleState() : -1;
    const i32 kind = g.rulesGameplayKind ? g.rulesGameplayKind() : 0;
    if (state != 5 && kind != 0) return false;
  }
  return !car.m_damage.suicideControlDisabled && g_FrameTimer.gameTime >= car.m_damage.suicideAllowedAfter;
}
}  // namespace cardamage

bool Car::AcceptsSuicide() const { return cardamage::SuicideWindowOpen(*this) && !m_parkingBrakeForced; }

bool Car::IsDelayedSuicideAllowed() const {
  // Under rules a car in a repair sequence waits for its end.
  return !(RulesExist() && m_repairState != 0) && cardamage::SuicideWindowOpen(*this);
}

void Car::RequestDelayedSuicide() {
  CORE_CHECK(!IsReplica());
  if (!IsDelayedSuicideAllowed() || m_parkingBrakeForced) return;
  StartSuicideCountdown(GetSuicideDelay());
}

void Car::StartSuicideCountdown(f32 delay) {
  const f64 now = g_FrameTimer.gameTime;
  const f32 remaining = static_cast<f32>(std::max(m_suicideTime - now, 0.0));
  if (!m_suicidePending || delay < remaining) {
    m_suicideTime = now + delay;
    CarDeathServices& services = CarDeathServices::Get();
    if (services.StealthActive(*this)) services.DeactivateStealth(*this, false);
    InterruptSpyCabin(*this);
  }
  if (!m_suicidePending) StartSuicideFlare();
  MarkNetDirty();
}

void Car::StartSuicideFlare() {
  CORE_CHECK(!m_suicidePending);
  m_suicidePending = true;
  if (!m_damage.suicideEffectsVisible || !World()) return;
  // The active festival, gameplay or environment overrides replace the definition's effects, except on
  // a nested car or a pet.
  const OverrideEffectsDef* override = !m_nestedCar && !m_deployedBySkill ? ActiveOverrideEffects : nullptr;
  const i32 bone = m_renderModel ? m_renderModel->FindBone(NameTable::Intern("suicide_flare")) : -1;
  if (bone != -1) {
    if (override && override->suicideFlareEffect)
      EffectEntity::Spawn(override->suicideFlareEffect, *World(), m_layerMask, false, this, bone);
    else
      CreateEffectFromDefKey("suicide_flare_effect", false, bone);
  }
  if (override && override->suicideBurnEffect) {
    EffectEntity::Spawn(override->suicideBurnEffect, *World(), m_layerMask, false, this, bone);
    return;
  }
  const char* burn = nullptr;
  if (DefTable(*this) && DefTable(*this)->GetString("suicide_burn_effect", burn) && burn && burn[0])
    EffectEntity::Spawn(NameTable::Intern(StringView(burn)), *World(), m_layerMask, false, this, 0);
}

void Car::Suicide(bool explode, bool kickExcessiveBot, bool despawn) {
  CORE_CHECK(!IsReplica());
  if (IsKilled()) return;
  if (!(m_setupFlags & kEntityDamageable)) {
    CORE_LOG(LOG_ERROR, "Car suicides but undamageable. Damageable flag reseted to true.");
    m_setupFlags |= kEntityDamageable;
  }
  if (m_damage.masterCarDamage) {
    CORE_LOG(LOG_ERROR, "Car suicides but undamageable. masterCarDamage reset to false.");
    m_damage.masterCarDamage = false;
  }
  u32 flags = DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE | DMG_SUICIDE;
  if (kickExcessiveBot) flags |= DMG_KICK_EXCESSIVE_BOT;
  if (despawn) flags |= DMG_SUICIDE_DESPAWN;
  DamageInfo damage(this, this, HealthComponent::GetHealth(this), flags);
  if (HealthComponent* health = HealthComponentType::Get(this)) health->ApplyDamage(damage);
  const f64 now = g_FrameTimer.gameTime;
  if (!m_damage.finalBlastEnabled || (m_suicidePending && now >= m_suicideTime)) {
    // A hook may have kept the car alive: that is logged, and a living car does not explode.
    if (!IsKilled()) {
      CORE_LOG(LOG_ERROR, "Car %u: still alive after its suicide damage; no explosion", static_cast<u32>(Handle()));
      return;
    }
    if (explode) DoSuicideExplosion(damage);
  }
}

void Car::DoSuicideExplosion(const DamageInfo& killingDamage) {
  if (s_explosionNesting >= kMaxNestedCarExplosions) {
    CORE_LOG(LOG_WARNING, "Car::DoSuicideExplosion stack overflows.");
    return;
  }
  // A car already removed (a despawn) has left its world: its kill handling exploded it before that.
  if (m_damage.exploded || IsRemoved()) return;
  m_damage.exploded = true;
  if (!IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::DeathBlast);
  if (m_damage.finalBlastEnabled) {
    DoFinalBlast();  // its own explosion; the nesting count is the suicide explosion's
    return;
  }
  ++s_explosionNesting;
  const f32 impulse = DefFloat(*this, "suicide_blast_impulse", 0.0f);
  static CVar* breakableDefault = CVar::Find("breakable_defaultBlastImpulse");
  const f32 impulseToBreakable =
      DefFloat(*this, "suicide_blast_impulse_to_breakable", breakableDefault ? breakableDefault->Float() : 0.0f);
  const Vec3 centre = GetWorldCenter();
  // The car's outgoing blast multiplier; a car deployed by a skill adds its owner's broodmother bonus
  // while that hero is on.
  f32 mul = GetDamageMul(DMG_BLAST, DamageMulOptions{});
  if (m_deployedBySkill) {
    const Car* owner = AsCar(EntityIdTable::Get(m_ownerCar));
    if (owner && owner->m_hero.def && owner->m_hero.def->mechanics == CarHeroMechanics::Broodmother && owner->m_hero.active)
      mul += owner->m_hero.def->hero_damage_mul;
  }
  Car* nested = AsCar(EntityIdTable::Get(m_damage.nestedCar));
  const f32 radius = GetTransform().scale.y * m_params.suicideBlastRadius;
  BlastImpulseParams push;
  push.world = World();
  push.layerMask = m_layerMask;
  push.strength = impulse;
  push.radius = radius;
  push.point = centre;
  push.relationshipGroup = RelationshipGroup();
  push.excluded = nested;
  push.characterImpulse = impulse * 0.15f;
  ApplyBlastImpulse(push);
  BlastDamageParams blast(this, centre, radius, mul * m_params.suicideBlastDamage, impulseToBreakable);
  blast.damageScale = m_damage.damageScale;
  blast.fromWreck = m_wreck;
  if (m_wreck) blast.wreckGroup = m_preWreckGroup;
  Projectile::DoBlastDamage(blast);
  --s_explosionNesting;
  // The parts' death blows, collected first: a blow may change the part list.
  InlineVector<CarPart*, 64> blows;
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* p = PartAt(i); p && p->CanEmitDeathBlow()) blows.PushBack(p);
  for (CarPart* p : blows) p->EmitDeathBlow(*this, killingDamage);
  if (impulse > 0.0f && m_params.suicideBlastRadius > 0.0f && !IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.Write64(ShortVec3::Pack(centre));
    payload.WriteCompactIndex(nested && nested->NetworkId() != kNoNetworkId ? static_cast<i32>(nested->NetworkId()) : -1);
    payload.WriteU8(0);
    SendNotification(kCarNoteBlastPush, &payload);
  }
}

void Car::DoFinalBlast() {
  static CVar* breakableDefault = CVar::Find("breakable_defaultBlastImpulse");
  const f32 damage = DefFloat(*this, "final_blast_blast_damage", 0.0f);
  const f32 radius = DefFloat(*this, "final_blast_blast_radius", 0.0f);
  const f32 impulse = DefFloat(*this, "final_blast_impulse", 0.0f);
  const f32 impulseRadius = DefFloat(*this, "final_blast_impulse_radius", 0.0f);
  const f32 toBreakable =
      DefFloat(*this, "final_blast_impulse_to_breakable", breakableDefault ? breakableDefault->Float() : 0.0f);
  const bool ignoreRelation = DefBool(*this, "final_blast_ignore_relation", false);
  const bool single = DefBool(*this, "final_blast_single_blast", false);
  f32 shrapnels = 10.0f;
  if (const ScriptTable* t = DefTable(*this)) t->GetFloat("final_blast_shrapnels_count", shrapnels);
  const u32 shrapnelCount = std::isfinite(shrapnels) && shrapnels >= 0.0f && shrapnels < 4294967296.0f
                                ? static_cast<u32>(shrapnels)
                                : 10u;
  const Vec3 centre = GetWorldCenter();
  const f32 mul = GetDamageMul(DMG_BLAST, DamageMulOptions{});
  Car* nested = AsCar(EntityIdTable::Get(m_damage.nestedCar));
  BlastImpulseParams push;
  push.world = World();
  push.layerMask = m_layerMask;
  push.strength = impulse;
  push.radius = impulseRadius;
  push.point = centre;
  push.relationshipGroup = RelationshipGroup();
  push.excluded = nested;
  push.ignoreRelations = ignoreRelation;
  push.characterImpulse = 1.0f;
  push.characterImpulseLevel = 0;
  ApplyBlastImpulse(push);
  BlastDamageParams blast(this, centre, radius, damage * mul, toBreakable);
  blast.damageScale = m_damage.damageScale;
  blast.ignoreRelation = ignoreRelation;
  blast.shrapnelCount = shrapnelCount;
  if (single) {
    Projectile::DoBlastDamage(blast);
  } else {
    const Vec3 lo = m_localBoundsMin, hi = m_localBoundsMax;
    const f32 ym = (lo.y + hi.y) * 0.5f;
    const Vec3 corners[4] = {Vec3(lo.x, ym, lo.z), Vec3(lo.x, ym, hi.z), Vec3(hi.x, ym, lo.z), Vec3(hi.x, ym, hi.z)};
    for (const Vec3& c : corners) {
      blast.position = GetTransform().TransformPoint(c);
      Projectile::DoBlastDamage(blast);
    }
  }
  if (impulse > 0.0f && impulseRadius > 0.0f && !IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.Write64(ShortVec3::Pack(centre));
    payload.WriteCompactIndex(nested && nested->NetworkId() != kNoNetworkId ? static_cast<i32>(nested->NetworkId()) : -1);
    payload.WriteU8(1);
    SendNotification(kCarNoteBlastPush, &payload);
  }
}

// ---- start of a car's life ----

void Car::SpawnDamage() {
  if (Def() && Def()->damageable) m_setupFlags |= kEntityDamageable;
  m_damage.finalBlastEnabled = DefBool(*this, "final_blast_enabled", false);
  const char* finalBlastEffect = nullptr;
  m_damage.hasFinalBlastEffect = DefTable(*this) && DefTable(*this)->GetString("final_blast_effect", finalBlastEffect) &&
                                 finalBlastEffect && finalBlastEffect[0];
  m_damage.contactDamageMinSpeed = DefFloat(*this, "contact_damage_min_speed", 0.0f) / 3.6f;
  const char* material = nullptr;
  const GameMaterialTable* materials = Physics::GameMaterials();
  if (DefTable(*this) && DefTable(*this)->GetString("detach_parts_material", material) && material) {
    m_detachPartsMaterial = materials ? materials->FindMaterial(NameTable::Intern(StringView(material))) : -1;
    if (m_detachPartsMaterial < 0) {
      const StringView name = Def() ? Def()->Name() : StringView();
      CORE_LOG(LOG_WARNING, "Def '%.*s.detach_part_material' contains invalid material name.", int(name.len),
               name.ptr);
      m_detachPartsMaterial = -1;
    }
  }
  if (IsReplica()) return;
  HealthComponent* health = HealthComponentType::GetOrAdd(this);
  if (!health) return;
  health->InitFromDef();
  health->reportToRules = true;
  health->diedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
    if (Car* car = AsCar(listener); car && !car->IsReplica()) {
      FamilyTally::CountKill(FamilyTally::KillerFamily(request));
      car->OnKilled(request);
    }
  });
  // Kept also by a car that takes no damage now: a suicide makes it damageable.
  if (AssistTrackingComponentType::StorageOf(this)) AssistTrackingComponentType::GetOrAdd(this);
}

// ---- the hooks ----

namespace cardamage {
void (*s_otherClasses)(EngineEntity*, const DamageInfo&, DamageInfo&, DamageTargetState&) = nullptr;
void (*s_otherReactions)(EngineEntity*, const DamageInfo&) = nullptr;
void (*s_otherStep)(Car&, CarThinkStep, const CarThinkFrame&) = nullptr;
void (*s_otherAction)(Car&, u32, const ActionCallContext&) = nullptr;
bool s_installed = false;

void CarDamageStep(EngineEntity* owner, const DamageInfo& request, DamageInfo& result, DamageTargetState& state) {
  if (Car* car = AsCar(owner); car && !car->IsReplica())
    car->FilterDamage(request, result);
  else if (CarPart* part = AsCarPart(owner); part && !part->IsReplica())
    part->PrepareIncomingDamage(request, result);
  else if (s_otherClasses)
    s_otherClasses(owner, request, result, state);
}
void CarHitReaction(EngineEntity* owner, const DamageInfo& result) {
  if (Car* car = AsCar(owner))
    car->OnDamaged(result);
  else if (s_otherReactions)
    s_otherReactions(owner, result);
}

// While a final-blast car counts down, its "final_blast_effect" plays on it: made once, started again
// whenever it has played out.
void UpdateFinalBlastEffect(Car& car) {
  if (!car.m_damage.finalBlastEnabled || !car.m_damage.hasFinalBlastEffect || !car.m_suicidePending) return;
  EngineEntity* e = EntityIdTable::Get(car.m_damage.finalBlastEffect);
  if (e && !e->IsRemoved() && e->IsA(EffectEntity::s_class)) {
    EffectEntity* effect = static_cast<EffectEntity*>(e);
    if (!effect->IsPlaying()) effect->Play();
    return;
  }
  EffectEntity* effect = car.CreateEffectFromDefKey("final_blast_effect", false, 0);
  car.m_damage.finalBlastEffect = effect ? effect->Handle() : kNoEntityHandle;
  if (effect && !effect->IsPlaying()) effect->Play();
}

void CarDeathThinkStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (step == CarThinkStep::Suicide) {
    // The think pass found the countdown run out (and dropped the mark); the suicide reads it again,
    // so that a final-blast car knows its countdown has ended.
    car.m_suicidePending = true;
    car.Suicide(true, false, false);
  } else if (step == CarThinkStep::PartChanges) {
    car.SendPartsList();  // the clients learn of the new part list
  } else if (step == CarThinkStep::LocalPlayerView && !car.IsReplica()) {
    car.UpdateOverloadDamage();
  } else if (step == CarThinkStep::RepairState) {
    car.m_repairStartTime = car.Params().repairPrepareTime;
    car.m_repairStopTime = car.Params().repairInterruptTime;
    car.UpdateRepairBeam();
    car.UpdateRepair(frame.dt);
  } else if (step == CarThinkStep::PendingEffects) {
    car.UpdateRepairEffect(frame.dt);
  } else if (step == CarThinkStep::Activation) {
    car.AutoCouple();  // the server's pass over a car that is no wreck
  } else if (step == CarThinkStep::Sounds) {
    UpdateFinalBlastEffect(car);  // a car that is no wreck, on every machine
  }
  if (s_otherStep) s_otherStep(car, step, frame);
}

f32 ActionNumber(const ActionCallContext& context) {
  const PropertyValue* p = context.parameter;
  if (!p) return 0.0f;
  switch (p->Kind()) {
    case PropertyValue::kInt:
    case PropertyValue::kBool: return static_cast<f32>(p->Int());
    case PropertyValue::kUInt: return static_cast<f32>(p->UInt());
    case PropertyValue::kFloat: return p->Float();
    case PropertyValue::kText: {
      char text[64];
      const StringView t = p->Text();
      const u32 n = t.len < sizeof text - 1 ? static_cast<u32>(t.len) : static_cast<u32>(sizeof text - 1);
      std::memcpy(text, t.ptr, n);
      text[n] = 0;
      const f32 v = std::strtof(text, nullptr);
      return std::isfinite(v) ? v : 0.0f;
    }
    default: return 0.0f;
  }
}

void CarDeathAction(Car& car, u32 index, const ActionCallContext& context) {
  if (car.IsReplica()) return;
  switch (index) {
    case 0: car.Suicide(false, false, false); return;
    case 1: car.RequestDelayedSuicide(); return;
    case 2: {
      if (car.IsRemoved()) return;
      DamageInfo damage(&car, &car, HealthComponent::GetHealth(&car), DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE);
      if (HealthComponent* health = HealthComponentType::Get(&car)) health->ApplyDamage(damage);
      return;
    }
    case 3: {
      HealthComponent* health = HealthComponentType::Get(&car);
      if (!health) return;
      // A share of the maximum, not a percentage: 50 is full health.
      const f32 f = std::clamp(ActionNumber(context), 0.0f, 1.0f);
      health->resists.health = std::min(f * health->MaxHealth(), health->MaxHealth());
      return;
    }
    case 5: {
      const f32 g = ActionNumber(context);
      car.FireGroupParts(g >= 0.0f && g < 4294967296.0f ? static_cast<i32>(static_cast<u32>(g)) : -1, false);
      return;
    }
    case 4: {
      // The named car of the world couples behind this one and forwards its damage here.
      const PropertyValue* p = context.parameter;
      if (!p || p->Kind() != PropertyValue::kText || !Gameplay().forEachCar) return;
      struct Search {
        StringView wanted;
        Car* found;
      } search{p->Text(), nullptr};
      Gameplay().forEachCar(car.World(), [](EngineEntity* other, void* context) {
        Search& s = *static_cast<Search*>(context);
        const StringView name = other->GetName();
        if (name.len != s.wanted.len || std::memcmp(name.ptr, s.wanted.ptr, name.len) != 0) return true;
        s.found = AsCar(other);
        return false;
      }, &search);
      if (search.found) CoupleCars(car, *search.found, false);
      return;
    }
    case 6: car.ToggleHeadlights(); return;
    default: break;
  }
  if (s_otherAction) s_otherAction(car, index, context);
}
// The attacker records of a damaged entity keep the attacking car's kind byte (the replicated class).
u8 AttackerCarKind(const EngineEntity* attacker) {
  return attacker->IsA(Car::s_class) ? static_cast<const Car*>(attacker)->m_carClass : AssistAttacker::kNoCarKind;
}
}  // namespace cardamage

void InstallCarDamageHooks() {
  if (s_installed) return;
  s_installed = true;
  GameplayHooks& hooks = Gameplay();
  s_otherClasses = hooks.damageTargetClass;
  hooks.damageTargetClass = &CarDamageStep;
  s_otherReactions = hooks.hitReaction;
  hooks.hitReaction = &CarHitReaction;
  s_otherStep = CarThink().step;
  CarThink().step = &CarDeathThinkStep;
  s_otherAction = CarThink().action;
  CarThink().action = &CarDeathAction;
  SetAssistCarKindQuery(&AttackerCarKind);
  InstallCarDeathNotifications();
  InstallCarRepairHooks();
  InstallCarPartsCollisionCheck();
}

void RemoveCarDamageHooks() {
  if (!s_installed) return;
  GameplayHooks& hooks = Gameplay();
  if (hooks.damageTargetClass == &CarDamageStep) hooks.damageTargetClass = s_otherClasses;
  if (hooks.hitReaction == &CarHitReaction) hooks.hitReaction = s_otherReactions;
  if (CarThink().step == &CarDeathThinkStep) CarThink().step = s_otherStep;
  if (CarThink().action == &CarDeathAction) CarThink().action = s_otherAction;
  RemoveCarDeathNotifications();
  SetAssistCarKindQuery(nullptr);
  s_otherClasses = nullptr;
  s_otherReactions = nullptr;
  s_otherStep = nullptr;
  s_otherAction = nullptr;
  s_installed = false;
}
