#include "Game/App/WeaponHooks.h"

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/App/WorldSystems.h"
#include "Game/App/GameLogic.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/CarStateQueries.h"
#include "Game/Skills/SquibSkill.h"
#include "Game/Control/GamepadRumbleEvents.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace {
bool IsMetalMaterial(i32 material) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count()) return false;
  return materials->At(static_cast<u32>(material)).is_metal;
}
// A material's impact sub-table of the impact type's name; false when the material or it is missing.
bool ImpactTable(i32 material, u32 impactType, ScriptTable& sub) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count() || !impactType) return false;
  return materials->TableAt(static_cast<u32>(material)).GetTable(NameTable::GetText(impactType), sub);
}
u32 ImpactLoopSound(i32 material, u32 impactType) {
  ScriptTable sub;
  const char* sound = nullptr;
  if (!ImpactTable(material, impactType, sub) || !sub.GetString("loop_sound", sound) || !sound || !*sound) return 0;
  return NameTable::Intern(sound);
}
u32 ImpactLoopEffect(i32 material, u32 impactType, bool* ricochet) {
  ScriptTable sub;
  const char* effect = nullptr;
  if (!ImpactTable(material, impactType, sub) || !sub.GetString("loop_particle_effect", effect) || !effect ||
      !*effect)
    return 0;
  bool r = false;
  if (ricochet) *ricochet = sub.GetBool("ricochet", r) && r;
  return NameTable::Intern(effect);
}
bool MeleeContactSkip(EngineEntity& blade, EngineEntity* body, EngineEntity* hit, u32 flags) {
  CuttingBladeTraceFilter filter(&blade);
  return filter.ShouldSkip(body, hit, flags);
}
Car* LocalPlayerCar() { return GetPlayerCar(GameLogic::LocalPlayerSlot()); }
// A saw's work sounds are its car's part loops. The first parameter keys the car's shared loop (0 or
// 1); a named one reaches the cue as the number it is.
void SawSound(Car& car, EngineEntity& owner, const char* key, bool play, const char* paramName, f32 param) {
  if (!play) {
    car.StopPartLoop(&owner, key);
    return;
  }
  const i32 cue = car.StartPartLoop(&owner, key, !paramName && param > 0.5f, 0.0f, 0);
  if (!paramName || !*paramName || cue < 0 || !(param >= 0.0f)) return;
  if (SoundSystem* sound = SoundSystem::Get()) sound->SetParamValue(cue, NameTable::Intern(StringView(paramName)), param);
}
void SawSoundOnce(Car& car, EngineEntity& owner, const char* key) { car.PlayPartSound(&owner, key, nullptr, false); }
void StopSawSoundOnce(Car& car, EngineEntity& owner, const char* key) { car.StopPartSound(&owner, key); }
u32 DefName(const EngineEntity& entity, const char* key) {
  const ScriptTable* t = entity.Def() ? entity.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  return t && t->IsTable() && t->GetString(key, name) && name && *name ? NameTable::Intern(StringView(name)) : 0u;
}
// The thin slab a saw sweeps through its box: the first body the blade may cut (the same rules as its
// contact search) gives the point and the share of the way.
class SawSweepFilter final : public SceneMeetFilter {
 public:
  explicit SawSweepFilter(EngineEntity& blade) : m_blade(blade) {}
  bool Ignore(EngineEntity* e) override { return MeleeContactSkip(m_blade, e, e, 0); }

 private:
  EngineEntity& m_blade;
};
bool SawSweep(EngineEntity& owner, const Vec3& halfExtents, const Quat& rotation, const Vec3& from, const Vec3& to,
              Vec3* point, f32* fraction) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return false;
  QueryShape slab;
  slab.kind = kQueryBox;
  slab.position = from;
  slab.rotation = rotation;
  slab.params.halfExtents = halfExtents;
  SawSweepFilter filter(owner);
  QueryHit hit;
  // Cars are met through their parts' hit boxes.
  if (!SceneQueries::SweepClosest(&hit, nullptr, world, slab, to - from, 0x20000003u, owner.m_layerMask, &filter))
    return false;
  *point = hit.position;
  *fraction = hit.fraction;
  return true;
}
i32 RumbleEventIndex(const char* name) { return name ? GamepadRumbleEvents::FindByName(StringView(name)) : -1; }
// The saw's rumble on the local pad; the victim's side also posts its haptic event (kind 10).
constexpr u32 kSawVictimHaptic = 10;
constexpr u32 kSpearBlastHaptic = 15;
void SawRumble(Car& car, EngineEntity& owner, i32 event, bool victimSide) {
  if (event >= 0) GamepadRumbleEvents::Play(static_cast<u32>(event), 1, 1.0f);
  if (!victimSide) return;
  if (RumbleSystem* rumble = RumbleSystem::Get()) {
    RumbleSystem::Request request;
    request.strength = 1.0f;
    request.position = owner.GetTransform().position;
    request.entity = car.Handle();
    request.layer = owner.m_layerMask;
    request.name = DefName(owner, "being_damaged_by_vib");
    rumble->PostFeedback(kSawVictimHaptic, request);
  }
}
// A client heard the spear's blast: the haptic event for the local player's own car (or what it
// rides below).
void SpearBlastFeedback(ExplodingSpear& spear) {
  Car* car = spear.FindParentCar();
  Car* local = LocalPlayerCar();
  if (!car || !local) return;
  bool own = false;
  for (const EngineEntity* p = car; p && !own; p = p->Parent()) own = p == local;
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!own || !rumble) return;
  RumbleSystem::Request request;
  request.strength = 1.0f;
  request.position = spear.GetTransform().position;
  request.entity = car->Handle();
  request.layer = spear.m_layerMask;
  request.name = DefName(spear, "blast_sound_rumble_p");
  rumble->PostFeedback(kSpearBlastHaptic, request);
}
// The car's outgoing damage multiplier for a kind; a cutting weapon saw takes the chainsaw aura too.
f32 CarDamageFactor(const Car& car, u32 kind) { return car.GetDamageMul(kind, Car::DamageMulOptions{}); }
f32 SawDamageFactor(const Car& car, u32 kind, bool cuttingWeapon, bool /*leviathanTarget*/) {
  Car::DamageMulOptions options;
  options.saw = cuttingWeapon;
  return car.GetDamageMul(kind, options);
}
// The script table of a perk definition ("Perk"[name]); the saw reads its own box from it at once, so one
// table held here serves every ask (main thread only).
const ScriptTable* PerkTable(const PerkDef& perk) {
  static ScriptTable s_entry;
  const ScriptSystem* scripts = ScriptSystem::Get();
  const char* name = perk.name ? NameTable::GetText(perk.name) : nullptr;
  ScriptTable perks;
  if (!scripts || !name || !name[0] || !scripts->Globals().GetTable("Perk", perks) || !perks.GetTable(name, s_entry))
    return nullptr;
  return &s_entry;
}
// A weapon use counts on the authority only (stealth, the perks that count uses).
// The weapon's own rumble event ("gamepad_rumble") on the pad of its car's layer, at full strength.
void ShotRumble(Weapon& weapon) {
  const EntityDef* def = weapon.Def();
  const ScriptTable* d = def ? def->scriptTable : nullptr;
  const char* name = nullptr;
  if (!d || !d->IsTable() || !d->GetString("gamepad_rumble", name) || !name || !*name) return;
  const i32 event = GamepadRumbleEvents::FindByName(StringView(name));
  if (event < 0) return;
  const Car* car = weapon.FindParentCar();
  GamepadRumbleEvents::Play(static_cast<u32>(event), car ? car->m_layerMask : weapon.m_layerMask, 1.0f);
}

void CarWeaponUsed(Car& car) {
  if (!car.IsReplica()) car.OnPartUsed(nullptr, 0.0f, 0.0f, 0.0f);
}

// A shot's ground effect: the material's "ground_blast_cannon_effect" or "ground_blast_howitzer_effect",
// with its effect colour as the three values.
u32 GroundShotEffect(i32 material, u32 kind, Vec4* values) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count() || (kind != 1 && kind != 2))
    return 0;
  const GameMaterial& m = materials->At(static_cast<u32>(material));
  if (values) *values = Vec4(m.effects_color[0], m.effects_color[1], m.effects_color[2], 1.0f);
  return m.NameOf(kind == 1 ? "ground_blast_cannon_effect" : "ground_blast_howitzer_effect");
}

// The perk stage machine of the weapon (or of its car) hears the weapon's hits and misses; a blast
// and a miss read the current stage as the weapon sees it (an accurate-damage stage's threshold, step
// and decrement live in its third, first and second parameters).
PerkComponent* LivePerkComponent(EngineEntity& owner) {
  PerkComponent* c = PerkComponent::Find(&owner);
  return c && c->GetCurrentStage() ? c : nullptr;
}
void PerkComponentHit(EngineEntity& owner, bool enemy, f32 distance, u8 flag) {
  if (PerkComponent* c = LivePerkComponent(owner)) c->OnHitResult(enemy, distance, flag != 0);
}
WeaponPerkStage* PerkComponentStage(Weapon& weapon) {
  PerkComponent* c = LivePerkComponent(weapon);
  if (!c) return nullptr;
  const PerkStageDef& s = *c->GetCurrentStage();
  // Read at once by the caller on the main thread, before any other weapon asks.
  static WeaponPerkStage stage;
  stage.kind = static_cast<i32>(s.type);
  stage.ignoresFlaggedBlasts = s.ignorePerkShot;
  stage.closed = c->IsSuspended();
  stage.threshold = s.maxParam3;
  stage.step = static_cast<i32>(s.maxParam);
  stage.decrement = s.maxParam2;
  stage.flag = s.flag ? 1 : 0;
  return &stage;
}
void PerkStageAddProgress(Weapon& weapon, f32 delta, i32 flag) {
  if (PerkComponent* c = LivePerkComponent(weapon)) c->AddProgress(delta, flag != 0);
}
// An accurate-hits stage loses a level on a miss.
void PerkStageLeave(Weapon& weapon) {
  if (PerkComponent* c = LivePerkComponent(weapon)) c->ChangeStacks(false);
}
// An accurate-burst stage counts the missed shot and judges the burst once its shots are out.
void PerkStageCountShot(Weapon& weapon) {
  if (PerkComponent* c = LivePerkComponent(weapon)) c->OnHitResult(false, 0.0f, false);
}
void PerkStageUnfiredShots(Weapon& weapon, u32 count) {
  if (PerkComponent* c = LivePerkComponent(weapon)) c->OnUnfiredShots(count);
}
}  // namespace

void DetachWeaponFromCar(Weapon& weapon) { CarPartSuicide(weapon); }

void InstallWeaponHooks() {
  // A slot filled earlier (a tool's, a test's) stays.
  WeaponServices& w = GetWeaponServices();
  if (!w.isMetalMaterial) w.isMetalMaterial = &IsMetalMaterial;
  if (!w.impactLoopSound) w.impactLoopSound = &ImpactLoopSound;
  if (!w.impactLoopEffect) w.impactLoopEffect = &ImpactLoopEffect;
  if (!w.meleeContactSkip) w.meleeContactSkip = &MeleeContactSkip;
  if (!w.localPlayerCar) w.localPlayerCar = &LocalPlayerCar;
  if (!w.sawSound) w.sawSound = &SawSound;
  if (!w.sawSoundOnce) w.sawSoundOnce = &SawSoundOnce;
  if (!w.stopSawSoundOnce) w.stopSawSoundOnce = &StopSawSoundOnce;
  if (!w.sawSoundsSuppressed) w.sawSoundsSuppressed = &CarSoundsSuppressed;
  if (!w.carOutOfAction) w.carOutOfAction = &CarIsOutOfAction;
  if (!w.carInBoostState) w.carInBoostState = &CarIsInBoostState;
  if (!w.cabinAbilityOn) w.cabinAbilityOn = &CarCabinAbilityOn;
  if (!w.rumbleEventIndex) w.rumbleEventIndex = &RumbleEventIndex;
  if (!w.sawRumble) w.sawRumble = &SawRumble;
  if (!w.rumble) w.rumble = &ShotRumble;
  if (!w.sawSweep) w.sawSweep = &SawSweep;
  if (!w.spearBlastFeedback) w.spearBlastFeedback = &SpearBlastFeedback;
  if (!w.carDamageFactor) w.carDamageFactor = &CarDamageFactor;
  if (!w.sawDamageFactor) w.sawDamageFactor = &SawDamageFactor;
  if (!w.carWeaponUsed) w.carWeaponUsed = &CarWeaponUsed;
  if (!w.perkTable) w.perkTable = &PerkTable;
  if (!w.groundShotEffect) w.groundShotEffect = &GroundShotEffect;
  if (!w.perkComponentHit) w.perkComponentHit = &PerkComponentHit;
  if (!w.perkComponentStage) w.perkComponentStage = &PerkComponentStage;
  if (!w.perkStageAddProgress) w.perkStageAddProgress = &PerkStageAddProgress;
  if (!w.perkStageLeave) w.perkStageLeave = &PerkStageLeave;
  if (!w.perkStageCountShot) w.perkStageCountShot = &PerkStageCountShot;
  if (!w.perkStageUnfiredShots) w.perkStageUnfiredShots = &PerkStageUnfiredShots;
  if (!w.detachFromCar) w.detachFromCar = &DetachWeaponFromCar;
  InstallGuidedWeaponHooks();
}
