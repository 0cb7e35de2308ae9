/*
 * Gives the car's cabin perks, hero and skills their spell casting, part heating and
 * important-part answers through hook slots. A name id is resolved to a spell definition, and
 * CastAt builds the request with the car as caster; the three cast functions differ in what they
 * report back. Install fills empty slots and Remove clears those still holding these functions, so
 * another owner's hook survives both.
 */
#include "Game/App/CarSpellAnswers.h"

#include <limits>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/CarModules/SpellCast.h"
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
  // Cleared before the replica test, so a caller reads null when no cast is made.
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

// True means that the name was found, whatever the cast did: on a replica the result is still
// true, with a null aura.
bool CastPerkSpell(Car& car, u32 name, AuraEntity** aura) {
  *aura = nullptr;
  const SpellDef* spell = SpellNamed(name);
  if (!spell) return false;
  CastAt(car, *spell, &car, car.GetCenter(), aura);
  return true;
}

// Two answers are kept apart: the return value tells whether the spell exists, cast whether
// CastSpell succeeded. For a known spell on a replica they are true and false.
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
  // A cast that succeeds without leaving an aura also fails here, because the handle and life come
  // from the aura: a duration of 5 gives a life of 5, a duration of 0 the largest f32.
  if (!spell || !CastAt(car, *spell, &car, car.GetCenter(), &aura) || !aura) return false;
  *entity = aura->Handle();
  *life = aura->m_duration > 0.0f ? aura->m_duration : std::numeric_limits<f32>::max();
  return true;
}

bool ImportantPart(const EngineEntity& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  bool important = false;
  return t && t->GetBool("important", important) && important;
}

void HeatParts(Car& car, f32 x, f32 holdSeconds) {
  // Read once, so the parts heated by one call share the same time.
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i); p && !p->IsRemoved())
      if (CalcinationComponent* c = CalcinationComponentType::Get(p)) c->Add(x, holdSeconds, now);
}

template <typename Slot, typename Fn>
void Put(Slot& slot, Fn* fn) {
  if (!slot) slot = fn;
}
template <typename Slot, typename Fn>
void Take(Slot& slot, Fn* fn) {
  if (slot == fn) slot = nullptr;
}
}  // namespace

void Install() {
  Put(CarCabinPerkHooks().castSpell, &CastPerkSpell);
  Put(CarCabinPerkHooks().heatParts, &HeatParts);
  Put(CarHeroHooks().castSpell, &CastHeroSpell);
  Put(CarHeroHooks().importantPart, &ImportantPart);
  Put(CarSkills().castDeployerSpell, &CastDeployerSpell);
}

void Remove() {
  Take(CarCabinPerkHooks().castSpell, &CastPerkSpell);
  Take(CarCabinPerkHooks().heatParts, &HeatParts);
  Take(CarHeroHooks().castSpell, &CastHeroSpell);
  Take(CarHeroHooks().importantPart, &ImportantPart);
  Take(CarSkills().castDeployerSpell, &CastDeployerSpell);
}
}  // namespace CarSpellAnswers
