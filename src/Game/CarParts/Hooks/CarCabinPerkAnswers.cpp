#include "Game/CarParts/Hooks/CarCabinPerkAnswers.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/CarParts/Hooks/HookSlots.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Core/Containers/InlineVector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Weapons/Weapon.h"

namespace CarCabinPerkAnswers {
namespace {
const char* DefString(const Car& car, const char* key) {
  const ScriptTable* t = car.Def() ? car.Def()->scriptTable : nullptr;
  const char* v = nullptr;
  return key && t && t->GetString(key, v) && v && v[0] ? v : nullptr;
}

template <typename Fn>
void ForEachWeapon(const Car& car, Fn&& fn) {
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (Weapon* w = AsWeapon(car.PartAt(i)); w && !w->IsRemoved()) fn(*w);
}

void ResetHeat(Car& car) {
  ForEachWeapon(car, [](Weapon& w) {
    const bool was = w.IsOverheated();
    w.ClearHeat();
    w.OnHeatCleared(was);
  });
}

u32 WeaponCount(const Car& car) {
  u32 n = 0;
  ForEachWeapon(car, [&](Weapon&) { ++n; });
  return n;
}
u32 WeaponsCooling(const Car& car) {
  u32 n = 0;
  ForEachWeapon(car, [&](Weapon& w) { n += w.IsCoolingDown() || w.IsOverheated(); });
  return n;
}

u32 RefillRevolvers(Car& car) {
  u32 n = 0;
  ForEachWeapon(car, [&](Weapon& w) {
    if (w.Params().revolver && !w.IsRefilling() && w.Ammo().clipCapacity > 0 && w.ForceRefill(0)) ++n;
  });
  return n;
}

void ClearOne(EngineEntity* e) {
  CalcinationComponent* c = e ? CalcinationComponentType::Get(e) : nullptr;
  if (!c) return;
  c->current = c->target;
  c->switchTimeDown = c->switchTimeUp = 0.0;
  c->changed = true;
}
void ClearCalcination(Car& car) {
  ClearOne(&car);
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i); p && !p->IsRemoved()) ClearOne(p);
}

// The immunity's cleansing: the car's and its parts' calcination, and every aura on the car that a
// hostile owner put there. (Releasing used objects and the burning and damage areas' own cleansing are
// the areas' and usables' and are not built yet.)
void Cleanse(Car& car) {
  ClearCalcination(car);
  AuraHolderComponent* holder = AuraHolderComponentType::Get(&car);
  if (!holder) return;
  // Ending an aura takes it out of the holder's lists: collect first, then end.
  InlineVector<AuraEntity*, 16> hostile;
  for (const Vector<EntityHandle>* list : {&holder->auras, &holder->attachedAuras})
    for (EntityHandle h : *list) {
      EngineEntity* e = EntityIdTable::Get(h);
      AuraEntity* aura = e && !e->IsRemoved() && e->IsA(AuraEntity::s_class) ? static_cast<AuraEntity*>(e) : nullptr;
      const EngineEntity* owner = aura ? EntityIdTable::Get(aura->m_auraOwner) : nullptr;
      if (owner && GetEntitiesRelationship(owner, &car) == static_cast<u8>(Game::ERelationshipKind::Enemy))
        hostile.PushBack(aura);
    }
  for (AuraEntity* aura : hostile) aura->End(&car);
}

// A hit charges the cabin perk only when its weapon's item names a definition. The items carry no class
// that a perk's factor table could list, so every known weapon is of no listed class (factor 1).
bool WeaponItemClass(const DamageInfo& record, u32* itemClass) {
  const CarItemServices& items = CarItems();
  if (!items.itemDefinition || !items.itemDefinition(record.source.item, nullptr, nullptr)) return false;
  if (itemClass) *itemClass = kPerkItemClasses;
  return true;
}

// The cabin perk's stage effect: it hangs on the car's "perk_fx" bone (the car's origin without one) and
// is found again among the car's children by the effect it shows.
f32 CameraDistanceSq(const Car& car) {
  EntityWorld* world = car.World();
  Scene* scene = world ? world->GetScene() : nullptr;
  return scene ? scene->GetMinDistanceSqToActiveViews(car.GetTransform().position) : 3.402823466e38f;
}
i32 PerkFxBone(Car& car) {
  const i32 bone = car.m_renderModel ? car.GetBoneIndex(NameTable::Intern("perk_fx")) : 0;
  return bone < 0 ? 0 : bone;
}
void SpawnPerkEffect(Car& car, u32 effect) {
  EntityWorld* world = car.World();
  if (!world || effect == 0) return;
  EffectEntity::Spawn(effect, *world, car.m_layerMask, false, &car, PerkFxBone(car));
}
// The car's "activate_effect" plays once at the "perk_fx" bone when the revolver refill starts. (The
// monster and angel cars' instances on the car's effect attachment points wait on a list of those points,
// which the car does not keep.)
void ActivateEffect(Car& car) {
  const char* name = DefString(car, "activate_effect");
  EntityWorld* world = car.World();
  if (!name || !world || !car.perk.def || car.perk.def->mechanics != PerkMechanic::REFILL_REVOLVER_FOR_POWER) return;
  EffectEntity::Spawn(NameTable::Intern(StringView(name)), *world, car.m_layerMask, true, &car, PerkFxBone(car));
}
void DestroyPerkEffect(Car& car) {
  for (EngineEntity* c = car.FirstChild(); c; c = c->NextSibling())
    if (EffectEntity* fx = EffectEntity::FromEntity(c); fx && fx->RequestedEffect() == car.m_perkEffectId) {
      fx->StopAndKill(0.0f);
      return;
    }
}

// The work sound loops as one of the car's part sounds, with the car as the part; "stacks" goes to the
// cue only while it lives.
i32 StartWorkLoop(Car& car, const char* key) { return car.StartPartLoop(&car, key, false, 0.0f, 0); }
void SetWorkLoopParam(i32 cue, f32 stacks) {
  SoundSystem* sound = SoundSystem::Get();
  if (sound && cue >= 0 && sound->IsLive(cue)) sound->SetParamValue(cue, NameTable::Intern("stacks"), stacks);
}
void StopWorkLoop(Car& car, i32) { car.StopPartLoop(&car, "perk_work_sound"); }

// The perk's activity on the car's model: started when it changes, at the rate that ends it as the perk's
// timer passes (its longest sequence over the time left); without a timer at rate 100.
void PerkActivity(Car& car, i32 activity, f32 secondsLeft) {
  if (activity < 0) return;
  const EActivity a = static_cast<EActivity>(activity);
  car.SetActivityIfChanged(a, false);
  const f32 length = car.GetActivityDuration(a);
  car.SetPlaybackRate(secondsLeft > 0.0f && length > 0.0f ? length / secondsLeft : 100.0f);
}

void PlaySound(Car& car, const char* key) {
  if (key && car.Def()) car.PlayPartSound(&car, key, car.Def()->scriptTable, false);
}

// The bots read the cabin perk's state as the perk's own rules keep it: its stack (an overheat reset
// charged at 1, an overcalcination ready at 1 and blazing at 2).
i32 PerkState(const Car& car) { return car.perk.stack; }

using HookSlots::Put;
using HookSlots::Take;
}  // namespace

void Install() {
  CarCabinPerkServices& s = CarCabinPerkHooks();
  Put(s.defString, &DefString);
  Put(s.resetHeat, &ResetHeat);
  Put(s.weaponCount, &WeaponCount);
  Put(s.weaponsCooling, &WeaponsCooling);
  Put(s.clearCalcination, &ClearCalcination);
  Put(s.cleanse, &Cleanse);
  Put(s.playSound, &PlaySound);
  Put(s.weaponItemClass, &WeaponItemClass);
  Put(s.refillRevolvers, &RefillRevolvers);
  Put(s.cameraDistanceSq, &CameraDistanceSq);
  Put(s.spawnPerkEffect, &SpawnPerkEffect);
  Put(s.activateEffect, &ActivateEffect);
  Put(s.destroyPerkEffect, &DestroyPerkEffect);
  Put(s.startWorkLoop, &StartWorkLoop);
  Put(s.setWorkLoopParam, &SetWorkLoopParam);
  Put(s.stopWorkLoop, &StopWorkLoop);
  Put(s.activity, &PerkActivity);
  Put(CarAiSkills().perkState, &PerkState);
}

void Remove() {
  CarCabinPerkServices& s = CarCabinPerkHooks();
  Take(s.defString, &DefString);
  Take(s.resetHeat, &ResetHeat);
  Take(s.weaponCount, &WeaponCount);
  Take(s.weaponsCooling, &WeaponsCooling);
  Take(s.clearCalcination, &ClearCalcination);
  Take(s.cleanse, &Cleanse);
  Take(s.playSound, &PlaySound);
  Take(s.weaponItemClass, &WeaponItemClass);
  Take(s.refillRevolvers, &RefillRevolvers);
  Take(s.cameraDistanceSq, &CameraDistanceSq);
  Take(s.spawnPerkEffect, &SpawnPerkEffect);
  Take(s.activateEffect, &ActivateEffect);
  Take(s.destroyPerkEffect, &DestroyPerkEffect);
  Take(s.startWorkLoop, &StartWorkLoop);
  Take(s.setWorkLoopParam, &SetWorkLoopParam);
  Take(s.stopWorkLoop, &StopWorkLoop);
  Take(s.activity, &PerkActivity);
  Take(CarAiSkills().perkState, &PerkState);
}
}  // namespace CarCabinPerkAnswers
