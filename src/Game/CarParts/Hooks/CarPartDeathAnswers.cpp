/*
 * Fills the hook tables through which part death, part detachment and the car damage queries reach
 * spells, heroes, effects, sound, camera and physics. Each answer is a plain function that finds
 * what it needs in the part's definition table or in a global system, and does nothing, or returns
 * false or null, when a piece is absent. The functions keep no state of their own, so the only
 * lifetime to manage is that of the table entries.
 */
#include "Game/CarParts/Hooks/CarPartDeathAnswers.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/CarParts/Hooks/HookSlots.h"
#include "Game/CarParts/Hooks/ItemTags.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/CarPartDetach.h"
#include "Game/Car/Services/CarDamageQueries.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/Weapon.h"
#include "GameShared/CarHeroDef.h"

namespace CarPartDeathAnswers {
namespace {
// Null covers a missing definition, a missing table and a value that is not a table, so callers
// need a single test.
const ScriptTable* DefTable(const EngineEntity& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  return t && t->IsTable() ? t : nullptr;
}

// The interned text under the key of the part's definition, 0 when absent or empty.
u32 DefName(const CarPart& part, const char* key) {
  const ScriptTable* t = DefTable(part);
  const char* v = nullptr;
  // The id 0 means "no name"; the effect and sound answers test for it before they touch the world
  // or the sound system.
  return t && t->GetString(key, v) && v && v[0] ? NameTable::Intern(StringView(v)) : 0;
}

// Uses the same lookup as CastDeathSpell, so a name accepted here is one the cast will find.
bool SpellExists(const char* name) { return name && name[0] && SpellDefTable::Get().FindByName(StringView(name)); }

void CastDeathSpell(const char* name, Car& car, CarPart& part, const Vec3& origin) {
  const SpellDef* spell = name ? SpellDefTable::Get().FindByName(StringView(name)) : nullptr;
  // A replica on either side ends the call, so the spell is cast only where both the part and the
  // car are not replicas.
  if (!spell || part.IsReplica() || car.IsReplica()) return;
  SpellCastRequest r;
  r.spell = spell;
  // The dying part does the casting and the car is the target, while the car's handle is also
  // named as the caster.
  r.castingEntity = &part;
  r.targetEntity = &car;
  r.caster = car.Handle();
  r.position = origin;
  r.damageScale = 1.0f;
  CastSpell(r);
}

// An active "Agressor" hero loses its charge with the weapon.
void HeroWeaponLost(Car& car, CarPart&) {
  CarHeroState& hero = car.m_hero;
  // An inactive hero, or one with other mechanics, keeps its energy.
  if (!hero.def || hero.def->mechanics != CarHeroMechanics::Agressor || !hero.active) return;
  hero.energy = 0.0f;
  hero.SetActive(false);
}

void PlayEffect(CarPart& part, const Vec3& centre) {
  const u32 effect = DefName(part, "death_blast_effect");
  if (!effect || !part.World()) return;
  // Unit scale and the part's rotation, but placed at the given centre instead of the part's own
  // position.
  const Matrix4 at = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), part.GetTransform().rotation, centre);
  EffectEntity::SpawnWithParams(effect, *part.World(), part.m_layerMask, at, Vec4(), Vec4(1.0f, 1.0f, 1.0f, 1.0f),
                                0.0f, 0.0f, 0.0f, 0.0f, 0);
}

// The unnamed flag belongs to the hook's signature and does not affect the sound.
void PlaySound(CarPart& part, const Vec3& centre, bool) {
  const u32 cue = DefName(part, "death_blast_sound");
  SoundSystem* sound = SoundSystem::Get();
  if (cue && sound && sound->Enabled()) sound->StartCue(cue, centre);
}

void ShakeCamera(CarPart& part, const Vec3& centre) {
  // The shake is described by the part's own definition, so a part without a table shakes nothing.
  if (const ScriptTable* t = DefTable(part)) ProjectileEffects::CameraExplosionShake(part.m_layerMask, centre, *t);
}

const Car* LocalPlayerCar() {
  const GameplayHooks& g = Gameplay();
  // An empty hook counts as slot -1, which stands for no local player and yields null.
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  return slot >= 0 && g.playerEntity ? AsCar(g.playerEntity(slot)) : nullptr;
}

void PushCar(Car& car, const Vec3& impulse) {
  IVehiclePhysics* vehicle = car.Vehicle();
  btRigidBody* body = vehicle && vehicle->body ? vehicle->body->body : nullptr;
  // A sleeping body is left asleep and gets no push. The validity test matters because an impulse
  // is added to the body's velocity, where a NaN would stay and spread to its position.
  if (!body || !body->isInWorld() || !body->isActive() || !impulse.IsValid()) return;
  body->applyCentralImpulse(btVector3(impulse.x, impulse.y, impulse.z));
}
}  // namespace

bool IsWeapon(const CarPart& part) {
  return part.IsA(Weapon::s_class) || part.IsA(ChainSaw::s_class) || part.IsA(ExplodingSpear::s_class);
}

// The entity's item tags (its component's, else its definition's "item_tags") hold the tag.
bool HasItemTag(const EngineEntity& part, const char* tag) {
  // A tag that has no bit gives 0 and no entity can hold it.
  const u64 bit = ItemTags::GetBit(StringView(tag));
  if (!bit) return false;
  u64 mask = 0;
  // The component wins outright: even with an empty mask the definition's tags are not consulted.
  // With a mask of 0b0110, a tag bit of 0b0100 is held and 0b0001 is not.
  if (const ItemTagComponent* tags = ItemTagComponent::Get(&part))
    mask = tags->mask;
  else if (const ScriptTable* t = DefTable(part))
    mask = ItemTagDef::Mask(*t, "item_tags");
  return (mask & bit) != 0;
}

bool HasModuleTag(const CarPart& part) { return HasItemTag(part, "module"); }
// Takes any entity, since the damage query's slot is not limited to car parts.
bool IsStructurePart(const EngineEntity& part) { return HasItemTag(part, "structure"); }

void Install() {
  CarPartDeathHookTable& death = CarPartDeathHooks();
  HookSlots::Put(death.spellExists, &SpellExists);
  HookSlots::Put(death.castSpell, &CastDeathSpell);
  HookSlots::Put(death.heroWeaponLost, &HeroWeaponLost);
  HookSlots::Put(death.isWeapon, &IsWeapon);
  HookSlots::Put(death.playEffect, &PlayEffect);
  HookSlots::Put(death.playSound, &PlaySound);
  HookSlots::Put(death.shakeCamera, &ShakeCamera);
  HookSlots::Put(death.localPlayerCar, &LocalPlayerCar);
  HookSlots::Put(death.pushCar, &PushCar);
  CarPartDetachHookTable& detach = CarPartDetachHooks();
  // The same function serves both tables, so death and detachment agree on what a weapon is.
  HookSlots::Put(detach.isWeapon, &IsWeapon);
  HookSlots::Put(detach.hasModuleTag, &HasModuleTag);
  HookSlots::Put(CarDamageQueries().isStructurePart, &IsStructurePart);
}

// Mirrors Install address for address; a hook added there needs its line here, or its slot keeps
// pointing at this code after removal.
void Remove() {
  CarPartDeathHookTable& death = CarPartDeathHooks();
  HookSlots::Take(death.spellExists, &SpellExists);
  HookSlots::Take(death.castSpell, &CastDeathSpell);
  HookSlots::Take(death.heroWeaponLost, &HeroWeaponLost);
  HookSlots::Take(death.isWeapon, &IsWeapon);
  HookSlots::Take(death.playEffect, &PlayEffect);
  HookSlots::Take(death.playSound, &PlaySound);
  HookSlots::Take(death.shakeCamera, &ShakeCamera);
  HookSlots::Take(death.localPlayerCar, &LocalPlayerCar);
  HookSlots::Take(death.pushCar, &PushCar);
  CarPartDetachHookTable& detach = CarPartDetachHooks();
  HookSlots::Take(detach.isWeapon, &IsWeapon);
  HookSlots::Take(detach.hasModuleTag, &HasModuleTag);
  HookSlots::Take(CarDamageQueries().isStructurePart, &IsStructurePart);
}
}  // namespace CarPartDeathAnswers
