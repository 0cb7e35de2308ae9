#include "Game/CarParts/Hooks/CarSpellAnswers.h"

#include <limits>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/CarParts/Hooks/HookSlots.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageMultiplier.h"

namespace CarSpellAnswers {
namespace {
const SpellDef* SpellNamed(u32 name) {
  const char* text = name ? NameTable::GetText(name) : nullptr;
  return text && text[0] ? SpellDefTable::Get().FindByName(StringView(text)) : nullptr;
}

// Only the authoritative car casts; a client copy's rules see a cast that made nothing.
bool CastAt(Car& car, const SpellDef& spell, EngineEntity* target, const Vec3& place, AuraEntity** aura) {
  if (aura) *aura = nullptr;
  if (car.IsReplica()) return false;
  SpellCastRequest r;
  r.spell = &spell;
  r.castingEntity = &car;
  r.targetEntity = target;
  r.caster = car.Handle();
  r.position = place;
  r.damageScale = 1.0f;
  return CastSpell(r, aura);
}

bool CastPerkSpell(Car& car, u32 name, AuraEntity** aura) {
  *aura = nullptr;
  const SpellDef* spell = SpellNamed(name);
  if (!spell) return false;
  CastAt(car, *spell, &car, car.GetCenter(), aura);
  return true;
}

// A moving perk part's spell: cast from the part, credited to its car, at the part's place. What the
// part keeps is the aura the cast made (0: none, so it tries again while it moves).
u32 CastPartPerkSpell(CarPart& part, Car& car, u32 name) {
  const SpellDef* spell = SpellNamed(name);
  if (!spell || part.IsReplica() || car.IsReplica()) return 0;
  SpellCastRequest r;
  r.spell = spell;
  r.castingEntity = &part;
  r.targetEntity = &part;
  r.caster = car.Handle();
  r.position = part.GetTransform().position;
  r.damageScale = 1.0f;
  AuraEntity* aura = nullptr;
  if (!CastSpell(r, &aura) || !aura) return 0;
  return aura->Handle();
}
bool PerkSpellAlive(u32 handle) {
  const EngineEntity* e = EntityIdTable::Get(handle);
  return e && (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) == 0;
}
// The aura's removal takes every target off it, the part among them, each losing what the aura gave
// it (dropping the part from the list by hand first would leave it holding the aura's influence).
void RemovePartPerkSpell(CarPart&, u32 handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  if (e && !e->IsRemoved()) e->Remove();
}

bool CastHeroSpell(Car& car, u32 name, EngineEntity* target, const Vec3& place, AuraEntity** aura, bool* cast) {
  *aura = nullptr;
  *cast = false;
  const SpellDef* spell = SpellNamed(name);
  if (!spell) return false;
  *cast = CastAt(car, *spell, target, place, aura);
  return true;
}

// The aura the deployer spell made is the skill's entity; an endless one works until it is gone.
bool CastDeployerSpell(Car& car, u32 name, EntityHandle* entity, f32* life) {
  const SpellDef* spell = SpellNamed(name);
  AuraEntity* aura = nullptr;
  if (!spell || !CastAt(car, *spell, &car, car.GetCenter(), &aura) || !aura) return false;
  *entity = aura->Handle();
  *life = aura->m_duration > 0.0f ? aura->m_duration : std::numeric_limits<f32>::max();
  CORE_LOG(LOG_INFO, "car %u: cabin spell '%s' cast, its aura lasting %.1f s", car.NetworkId(), NameTable::GetText(name),
           aura->m_duration);
  return true;
}

// A cabin's spell goes off at the car itself, so one that needs an explicit car, entity or position
// to aim at is refused.
u32 CabinSpell(const char* name, StringView carName) {
  const SpellDef* spell = name && name[0] ? SpellDefTable::Get().FindByName(StringView(name)) : nullptr;
  if (!spell) return 0;
  using T = SpellAuraTarget;
  const T t = spell->target;
  if (t == T::TARGET_CAR || t == T::TARGET_ALLY_CAR || t == T::TARGET_ENEMY_CAR || t == T::TARGET_QZENTITY ||
      t == T::TARGET_POSITION) {
    const char* target = SpellAuraTargetName(static_cast<i32>(t));
    CORE_LOG(LOG_ERROR, "Wrong target %s in spell_def %s that is needed for %.*s", target ? target : "unk", name,
             static_cast<int>(carName.len), carName.ptr);
    return 0;
  }
  return NameTable::Intern(StringView(name));
}

// A leviathan spell goes off at the car's position; the aura it made is the slot's spell entity.
bool CastLeviathanSpell(Car& car, u32 name, EntityHandle* entity) {
  *entity = kNoEntityHandle;
  const SpellDef* spell = SpellNamed(name);
  AuraEntity* aura = nullptr;
  if (!spell || !CastAt(car, *spell, nullptr, car.GetTransform().position, &aura)) return false;
  if (aura) *entity = aura->Handle();
  return true;
}

// The self-lift's jack spell, at the car's place with the car as its caster.
void CastJackSpell(Car& car, u32 name) {
  const SpellDef* spell = SpellNamed(name);
  if (!spell) {
    CORE_LOG(LOG_ERROR, "Failed to cast spell: %s.", name ? NameTable::GetText(name) : "");
    return;
  }
  CastAt(car, *spell, nullptr, car.GetTransform().position, nullptr);
}

// The share of the deployer spell's aura already spent; an endless aura or none has no running work.
bool SpellProgress(const Car& car, f32* progress) {
  const EngineEntity* e = EntityIdTable::Get(car.m_ability.deployerSpellEntity);
  if (!e || e->IsRemoved() || !e->IsA(AuraEntity::s_class)) return false;
  const AuraEntity& aura = *static_cast<const AuraEntity*>(e);
  if (aura.m_duration <= 0.0f) return false;
  *progress = 1.0f - static_cast<f32>(aura.Remaining(g_FrameTimer.gameTime)) / aura.m_duration;
  return true;
}

// The skill is charged once it is ready to use again; its chime is the car's own sound.
bool SkillCharged(const Car& car) { return car.HasAbility() && car.IsAbilityReady(); }
void SkillSound(Car& car, const char* key) {
  if (key && car.Def()) car.PlayPartSound(&car, key, car.Def()->scriptTable, false);
}

bool ImportantPart(const EngineEntity& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  bool important = false;
  return t && t->GetBool("important", important) && important;
}

void HeatParts(Car& car, f32 x, f32 holdSeconds) {
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i); p && !p->IsRemoved())
      if (CalcinationComponent* c = CalcinationComponentType::Get(p)) c->Add(x, holdSeconds, now);
}

// The brood of the car's world: the cars its skills deployed (weight 2), turrets (1), quadrocopters
// (0); the hero's rule keeps those the car owns within its radius.
void BroodCandidates(Car& car, void (*visit)(EngineEntity* entity, u32 weight, void* context), void* context) {
  EntityWorld* world = car.World();
  if (!world || !world->HasContainer()) return;
  const EntityContainer& c = world->Container();
  if (const Vector<EngineEntity*>* cars = c.GetEntitiesOfClass(Car::s_class))
    for (EngineEntity* e : *cars)
      if (const Car* pet = AsCar(e); pet && pet != &car && !pet->IsRemoved() && pet->IsDeployedBySkill()) visit(e, 2, context);
  const std::pair<const ClassDescriptor*, u32> kinds[] = {{&Turret::s_class, 1}, {&Quadrocopter::s_class, 0}};
  for (const auto& [cls, weight] : kinds)
    if (const Vector<EngineEntity*>* list = c.GetEntitiesOfClass(*cls))
      for (EngineEntity* e : *list)
        if (!e->IsRemoved()) visit(e, weight, context);
}

using HookSlots::Put;
using HookSlots::Take;
}  // namespace

void Install() {
  Put(CarCabinPerkHooks().castSpell, &CastPerkSpell);
  Put(CarCabinPerkHooks().heatParts, &HeatParts);
  Put(CarPartPerkMechanics().castSpell, &CastPartPerkSpell);
  Put(CarPartPerkMechanics().spellAlive, &PerkSpellAlive);
  Put(CarPartPerkMechanics().removeSpell, &RemovePartPerkSpell);
  Put(CarHeroHooks().castSpell, &CastHeroSpell);
  Put(CarHeroHooks().importantPart, &ImportantPart);
  Put(CarHeroHooks().broodCandidates, &BroodCandidates);
  Put(CarSkills().cabinSpell, &CabinSpell);
  Put(CarSkills().castDeployerSpell, &CastDeployerSpell);
  Put(CarSkills().castLeviathanSpell, &CastLeviathanSpell);
  Put(CarLiftingJackHooks().castSpell, &CastJackSpell);
  Put(CarAbilities().spellProgress, &SpellProgress);
  Put(CarSkills().skillCharged, &SkillCharged);
  Put(CarSkills().playSound, &SkillSound);
}

void Remove() {
  Take(CarCabinPerkHooks().castSpell, &CastPerkSpell);
  Take(CarCabinPerkHooks().heatParts, &HeatParts);
  Take(CarPartPerkMechanics().castSpell, &CastPartPerkSpell);
  Take(CarPartPerkMechanics().spellAlive, &PerkSpellAlive);
  Take(CarPartPerkMechanics().removeSpell, &RemovePartPerkSpell);
  Take(CarHeroHooks().castSpell, &CastHeroSpell);
  Take(CarHeroHooks().importantPart, &ImportantPart);
  Take(CarHeroHooks().broodCandidates, &BroodCandidates);
  Take(CarSkills().cabinSpell, &CabinSpell);
  Take(CarSkills().castDeployerSpell, &CastDeployerSpell);
  Take(CarSkills().castLeviathanSpell, &CastLeviathanSpell);
  Take(CarLiftingJackHooks().castSpell, &CastJackSpell);
  Take(CarAbilities().spellProgress, &SpellProgress);
  Take(CarSkills().skillCharged, &SkillCharged);
  Take(CarSkills().playSound, &SkillSound);
}
}  // namespace CarSpellAnswers
