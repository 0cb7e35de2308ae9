#include "Game/Combat/ShotCarJoins.h"

#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Weapons/Weapon.h"

namespace shotcarjoins {
bool IsDecoration(EngineEntity* e) {
  const CarPart* part = AsCarPart(e);
  return part && part->m_decor;
}

AuraEntity* CastHitSpell(EngineEntity& caster, EntityHandle credited, const SpellDef& spell, EngineEntity* target,
                         const Vec3& position, f32 strength) {
  if (caster.IsReplica()) return nullptr;
  SpellCastRequest cast;
  cast.spell = &spell;
  cast.castingEntity = &caster;
  cast.targetEntity = target;
  cast.caster = credited;
  cast.position = position;
  cast.damageScale = std::isfinite(strength) ? strength : 1.0f;
  AuraEntity* aura = nullptr;
  CastSpell(cast, &aura);
  return aura;
}

const SpellDef* FindSpell(const char* name) {
  return name && *name ? SpellDefTable::Get().FindByName(StringView(name)) : nullptr;
}

// An aura kept by a rule past the single targets (above the drone rule) spans many targets.
bool SpellAura(const SpellDef& spell, f32* duration, bool* manyTargets) {
  if (spell.aura.auraType == SpellAuraType::NONE) return false;
  *duration = spell.aura.duration;
  *manyTargets = static_cast<i32>(spell.aura.aura_target) > static_cast<i32>(SpellAuraTarget::TARGET_QZENTITY);
  return true;
}

bool OwnerFirePerk(const EngineEntity& owner) {
  const Car* car = owner.IsA(Car::s_class) ? static_cast<const Car*>(&owner) : nullptr;
  return car && car->perk.def && car->perk.def->mechanics == PerkMechanic::FIRE_GOD;
}

const Weapon* WeaponOf(const EngineEntity& weapon) {
  return weapon.IsA(Weapon::s_class) ? static_cast<const Weapon*>(&weapon) : nullptr;
}

f32 WeaponDamageScale(EngineEntity& weapon) {
  const Weapon* w = WeaponOf(weapon);
  return w ? w->GetPerkDamageFactor() : 1.0f;
}

// The first-bullet victim-tag perk: its tags against the target's own item tags.
f32 WeaponVictimTagScale(const EngineEntity& weapon, const EngineEntity& target, bool whileCounterSet) {
  const Weapon* w = WeaponOf(weapon);
  const PerkDef* d = w ? w->perk.def : nullptr;
  if (!d || d->mechanics != PerkMechanic::VICTIM_ITEM_TAG_FIRST_BULLET || (whileCounterSet && w->perk.stack == 0))
    return 1.0f;
  const ItemTagComponent* tags = ItemTagComponent::Get(&target);
  return tags && (tags->mask & d->victim_item_tags) != 0 ? d->perk_damage_mul + 1.0f : 1.0f;
}

// The burst perk's heat: its calcination bonus while its charge (the value its damage scale reads) is
// above 0.
f32 WeaponBurstPerkHeat(const EngineEntity& weapon) {
  const Weapon* w = WeaponOf(weapon);
  if (!w || !w->perk.def || w->perk.def->mechanics != PerkMechanic::OMEGA_OF_BURST || !(w->perk.value > 0.0f))
    return 0.0f;
  return w->GetPerkCalcinationBonus();
}

// Blasts count toward the parts-hit perk as the weapon's direct hits do: one stack each.
void WeaponBlastPartHit(EngineEntity& weapon) {
  if (!weapon.IsA(Weapon::s_class)) return;
  Weapon& w = static_cast<Weapon&>(weapon);
  if (w.perk.def && w.perk.def->mechanics == PerkMechanic::INCREASED_DAMAGE_FOR_PARTS_HIT) ++w.perk.stack;
}

// The heat hero (GreenFlame): a hit that lifts a car's heat across the hero's "param" charges the hero
// by "progress_unit" and holds that car off for "delay" seconds; a charged hero turns on by itself.
void CalcinationPerkHit(EntityHandle owner, EngineEntity& target, f32 before, f32 after) {
  Car* car = GetOwnerCar(EntityIdTable::Get(owner));
  const CarHeroDef* def = car ? car->m_hero.def : nullptr;
  if (!def || def->mechanics != CarHeroMechanics::GreenFlame) return;
  Car* victim = GetOwnerCar(&target);
  if (!victim || !(before < def->param) || !(after >= def->param)) return;
  CarHeroState& h = car->m_hero;
  if (!h.IsTargetReady(victim->Handle(), g_FrameTimer.gameTime)) return;
  h.AddEnergy(def->progress_unit);
  h.SetTargetCooldown(victim->Handle(), def->delay, -1, 0);
  carhero::AutoActivate(h);
}

static_assert(static_cast<i32>(PerkMechanic::LONG_RANGE) == kShotPerkLongRange);
static_assert(static_cast<i32>(PerkMechanic::TAKE_IT_SLOW) == kShotPerkTakeItSlow);
static_assert(static_cast<i32>(PerkMechanic::OMEGA_OF_BURST) == kShotPerkOmegaOfBurst);
static_assert(static_cast<i32>(PerkMechanic::VOID_BLAST) == kShotPerkVoidBlast);

// The burst perk counts the burst's hits in its stack, as the weapon's own perk shot does.
bool WeaponBurstPerkDone(const EngineEntity& weapon) {
  const Weapon* w = WeaponOf(weapon);
  return w && w->perk.stack == w->GetBurstSize(0);
}

// The perk's damage factor is its "perk_damage_mul", as in the weapon's own damage scale; its second
// value (the void blast's radius factor) is "perk_param". The perk definitions carry no flag, so a
// void blast changes detonations only, never a terminal hit.
bool ShotPerk(const PerkDef& perk, ShotPerkRecord* out) {
  out->kind = static_cast<i32>(perk.mechanics);
  out->value = perk.perk_damage_mul;
  out->second = perk.perk_param;
  out->range = perk.perk_range;
  out->flag = false;
  return true;
}
// A sticky-bomb stage's count: the level's bombs of the owner's car fired by the owner that stick to a
// live car the owner's car is an enemy of, with up to `max` distinct target cars.
u32 StickyBombsOfOwner(const EngineEntity& owner, const Car& car, EntityHandle* targets, u32 max, u32* targetCount) {
  u32 bombs = 0, distinct = 0;
  for (const StickyBomb* bomb : StickyBomb::All()) {
    if (!bomb || bomb->IsRemoved() || bomb->Exploded() || !bomb->Stuck()) continue;
    if (bomb->GetOwnerHandle() != car.Handle() || bomb->launcher != owner.Handle()) continue;
    Car* target = GetOwnerCar(EntityIdTable::Get(bomb->Carrier()));
    if (!target || target == &car || target->IsRemoved() || target->IsKilled()) continue;
    if (GetEntitiesRelationship(&car, target) != static_cast<u8>(Game::ERelationshipKind::Enemy)) continue;
    ++bombs;
    bool seen = false;
    for (u32 i = 0; i < distinct && !seen; ++i) seen = targets[i] == target->Handle();
    if (!seen && distinct < max) targets[distinct++] = target->Handle();
  }
  *targetCount = distinct;
  return bombs;
}
}  // namespace shotcarjoins

namespace ShotCarJoins {
Vec3 PassThroughDecorParts(const DecorPassShot& shot, const Vec3& entry, const Vec3& direction, f32 blastRadius,
                           f32 blastDamage, u32 damageType, EngineEntity* partHit, EngineEntity** damaged,
                           u32 capacity, u32* count) {
  using namespace shotcarjoins;
  *count = 0;
  if (!shot.source || !(blastRadius > 0.0f) || !(blastDamage > 0.0f) || !IsDecoration(partHit)) return entry;
  PartDamageApplier applier;
  applier.source = shot.source;
  applier.attackerHandle = shot.owner;
  applier.weaponHandle = shot.weapon;
  applier.shotTag = shot.shotTag;
  applier.damageType = damageType;
  applier.direction = direction;
  applier.damage = blastDamage;
  applier.damaged = damaged;
  applier.capacity = capacity;
  const bool first = applier.Apply(partHit, entry);
  *count = applier.count;
  Car* car = first ? GetOwnerCar(partHit) : nullptr;
  if (!car) return entry;
  // Along the shot through the car: the diagonal of its scaled box is as far as it can reach.
  const Vec3 scale = car->GetTransform().scale;
  const Vec3 extent = (car->LocalBoundsMax() - car->LocalBoundsMin()) * scale;
  const f32 reach = extent.Length();
  if (!(reach > 0.0f) || !std::isfinite(reach)) return entry;
  SweepHitList hits;
  CollectSweepHits(ShotPhysicsWorld(), 0.0f, entry, direction * reach, kFlightMask, shot.source->m_layerMask, nullptr,
                   hits);
  Vec3 exit = entry;
  bool walked = false;
  for (u32 i = 0; i < hits.count; ++i) {
    const SweepHit& hit = hits.hits[i];
    if (hit.entity == partHit) continue;  // the part hit has taken its share
    exit = hit.position;
    walked = true;
    if (!IsDecoration(hit.entity) || !car->HasPart(hit.entity) || !applier.Apply(hit.entity, hit.position)) break;
  }
  *count = applier.count;
  return walked ? exit : entry;
}

void Install() {
  ProjectileFeedback& f = GetProjectileFeedback();
  f.passThroughDecorParts = &PassThroughDecorParts;
  f.castHitSpell = &shotcarjoins::CastHitSpell;
  f.findSpell = &shotcarjoins::FindSpell;
  f.spellAura = &shotcarjoins::SpellAura;
  f.weaponDamageScale = &shotcarjoins::WeaponDamageScale;
  f.weaponVictimTagScale = &shotcarjoins::WeaponVictimTagScale;
  f.shotPerk = &shotcarjoins::ShotPerk;
  f.weaponBurstPerkDone = &shotcarjoins::WeaponBurstPerkDone;
  f.ownerFirePerk = &shotcarjoins::OwnerFirePerk;
  f.weaponBurstPerkHeat = &shotcarjoins::WeaponBurstPerkHeat;
  f.weaponBlastPartHit = &shotcarjoins::WeaponBlastPartHit;
  f.calcinationPerkHit = &shotcarjoins::CalcinationPerkHit;
  PerkComponentHooks().stickyBombs = &shotcarjoins::StickyBombsOfOwner;
}

void Remove() {
  ProjectileFeedback& f = GetProjectileFeedback();
  if (f.passThroughDecorParts == &PassThroughDecorParts) f.passThroughDecorParts = nullptr;
  if (f.castHitSpell == &shotcarjoins::CastHitSpell) f.castHitSpell = nullptr;
  if (f.findSpell == &shotcarjoins::FindSpell) f.findSpell = nullptr;
  if (f.spellAura == &shotcarjoins::SpellAura) f.spellAura = nullptr;
  if (f.weaponDamageScale == &shotcarjoins::WeaponDamageScale) f.weaponDamageScale = nullptr;
  if (f.weaponVictimTagScale == &shotcarjoins::WeaponVictimTagScale) f.weaponVictimTagScale = nullptr;
  if (f.shotPerk == &shotcarjoins::ShotPerk) f.shotPerk = nullptr;
  if (f.weaponBurstPerkDone == &shotcarjoins::WeaponBurstPerkDone) f.weaponBurstPerkDone = nullptr;
  if (f.ownerFirePerk == &shotcarjoins::OwnerFirePerk) f.ownerFirePerk = nullptr;
  if (f.weaponBurstPerkHeat == &shotcarjoins::WeaponBurstPerkHeat) f.weaponBurstPerkHeat = nullptr;
  if (f.weaponBlastPartHit == &shotcarjoins::WeaponBlastPartHit) f.weaponBlastPartHit = nullptr;
  if (f.calcinationPerkHit == &shotcarjoins::CalcinationPerkHit) f.calcinationPerkHit = nullptr;
  if (PerkComponentHooks().stickyBombs == &shotcarjoins::StickyBombsOfOwner) PerkComponentHooks().stickyBombs = nullptr;
}
}  // namespace ShotCarJoins
