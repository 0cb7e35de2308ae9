// The bot controller's questions about a car's weapons, its skills and the mode's objectives, answered
// by the weapons, the car modules and the capture points. The application links all of them, so the
// answers are joined here at start-up (InstallCarAiRules) and taken away at exit.
#include <cmath>
#include <memory>

#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/App/ShotRoad.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Skills/PhysicsCarSkill.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Modules/SpellSkill.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Projectile/PhysicMine.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Weapons/SmartMachineGun.h"
#include "Game/Projectile/SpreadingArea.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Skills/Rope.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponAiKeys.h"

namespace caraiqueries {
// ---- weapons ----
const Weapon* WeaponOf(const CarPart& part) { return AsWeapon(const_cast<CarPart*>(&part)); }

// The AI keys of a weapon definition, read once per definition and kept until the definitions are
// replaced (the think asks every frame).
struct CachedKeys {
  const EntityDef* def = nullptr;
  WeaponAiKeys keys;
};
Vector<CachedKeys> s_keys;
const WeaponAiKeys* KeysOf(const Weapon& w) {
  const EntityDef* def = w.Def();
  if (!def) return nullptr;
  for (const CachedKeys& c : s_keys)
    if (c.def == def) return &c.keys;
  CachedKeys entry;
  entry.def = def;
  ReadWeaponAiKeys(def->scriptTable, entry.keys);
  s_keys.PushBack(entry);
  return &s_keys.Back().keys;
}
// The launcher block of the weapon's own projectile description.
const ProjectileParams* BlockOf(const Weapon& w) { return w.Def() ? WeaponProjectileBlock(w, 0) : nullptr; }

bool IsWeapon(const CarPart& part) { return part.IsA(Weapon::s_class); }
bool IsSpear(const CarPart& part) { return part.IsA(ExplodingSpear::s_class); }
bool IsSaw(const CarPart& part) { return part.IsA(ChainSaw::s_class); }
// A saw's flag: its logic is marked as the car's main weapon ("ai_primary_weapon").
bool IsFlaggedSaw(const CarPart& part) {
  const ChainSaw* saw = AsChainSaw(const_cast<CarPart*>(&part));
  return saw && saw->saw.aiPrimaryWeapon;
}
// Usable: not switched off by the car's power and with ammunition to fire or a clip on its way.
// A deployer is usable the same way: powered, with something left to place.
bool IsUsable(const CarPart& part) {
  if (const DeployerSkill* deployer = AsDeployerSkill(const_cast<CarPart*>(&part)))
    return !deployer->IsRemoved() && !deployer->PowerDisabled() && deployer->HasAmmo();
  const Weapon* w = WeaponOf(part);
  if (!w || w->IsRemoved()) return false;
  const PowerComponent* power =
      CarPowerParts().component ? CarPowerParts().component(const_cast<Weapon*>(w)) : nullptr;
  if (power && power->IsDisabled()) return false;
  return w->HasAmmo() || w->IsRefilling();
}
bool HarpoonHook(const CarPart& part, bool* hookOut, EntityHandle* held) {
  CarPart* p = const_cast<CarPart*>(&part);
  if (!p->IsA(HarpoonGun::s_class)) return false;
  const HarpoonGun& gun = *static_cast<HarpoonGun*>(p);
  Rope* rope = AsRope(gun.GetRope());
  *hookOut = rope || gun.GetHarpoon();
  EngineEntity* target = rope ? rope->ResolveTarget() : nullptr;
  *held = target ? target->Handle() : kNoEntityHandle;
  return true;
}
// Any of the four damage amounts of its projectile description is above 0.
bool DealsDamage(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  const ProjectileParams* b = w ? BlockOf(*w) : nullptr;
  return b && (b->damage > 0.0f || b->blast_damage > 0.0f || b->deploy_damage > 0.0f || b->deploy_blast_damage > 0.0f);
}
// The distance the bots like to fire from: the weapon's AI optimal distance.
f32 ShotDistance(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  return w ? w->Params().aiOptimalDist : 100.0f;
}
f32 MinShotDistance(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  const WeaponAiKeys* k = w ? KeysOf(*w) : nullptr;
  return k ? k->minDistance : 0.0f;
}
bool ForceSniper(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  const WeaponAiKeys* k = w ? KeysOf(*w) : nullptr;
  return k && k->sniperWeapon;
}
bool NoSniper(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  const WeaponAiKeys* k = w ? KeysOf(*w) : nullptr;
  return k && k->notSniper;
}
// A projectile that falls: its launch speed and its share of the world's gravity.
bool Ballistic(const CarPart& part, f32* speed, f32* gravityFactor) {
  const Weapon* w = WeaponOf(part);
  const ProjectileParams* b = w ? BlockOf(*w) : nullptr;
  if (!b || !b->projectile_def || !(b->projectile_speed > 0.0f) || !(b->gravity_multiplyer > 0.0f)) return false;
  *speed = b->projectile_speed;
  *gravityFactor = b->gravity_multiplyer;
  return true;
}
// The definition's AI keys, the weapon's fire rate and its projectile: none for an instant shot, a
// flight speed, falling by its gravity share when it has one.
void AiSettings(const CarPart& part, WeaponAiSettings& out) {
  const Weapon* w = WeaponOf(part);
  const WeaponAiKeys* k = w ? KeysOf(*w) : nullptr;
  if (!k) return;
  out = k->settings;
  out.fireRate = w->Params().fireRate;
  const ProjectileParams* b = BlockOf(*w);
  if (b && b->projectile_def && b->projectile_speed > 0.0f) {
    out.projectileSpeed = b->projectile_speed;
    out.gravityFactor = b->gravity_multiplyer;
    out.ballistic = b->gravity_multiplyer > 0.0f;
  } else {
    out.projectileSpeed = 0.0f;
    out.ballistic = false;
  }
}

// ---- skills ----
const CarSkill* SkillOf(const EngineEntity& e) { return AsCarSkill(const_cast<EngineEntity*>(&e)); }
Car* OwnerOf(const EngineEntity& e) {
  for (EngineEntity* p = e.Parent(); p; p = p->Parent())
    if (p->IsA(Car::s_class)) return static_cast<Car*>(p);
  return nullptr;
}
// A module's blocking, cooldown, work and AI hint; a booster's rest since it last pushed.
bool DescribePhysicsSkill(const PhysicsCarSkill& part, CarAiSkillInfo* out) {
  // A physics skill is used as a skill module is: ready when its logic's cooldown has run out, working
  // while the logic works, by the hint of its definition.
  const Car* car = OwnerOf(part);
  const PhysicsCarSkillLogic* logic = part.Logic();
  out->blocked = !car || !logic;
  out->readyTime = logic ? logic->cooldownEnd : 0.0;
  out->working = part.IsToggledOn();
  // A jetpack thrusts while its group is held (one with the tension mechanic charges and jumps the same
  // way).
  out->held = part.skillKind == PhysicsSkillKind::Jetpack;
  out->condition = part.AiActivationHint();
  out->range = part.AiOptimalDistance();
  out->layerMask = part.m_layerMask;
  return true;
}
bool DescribeSkill(const EngineEntity& entity, CarAiSkillInfo* out) {
  if (const PhysicsCarSkill* physics = AsPhysicsCarSkill(const_cast<EngineEntity*>(&entity)))
    return DescribePhysicsSkill(*physics, out);
  const CarSkill* skill = SkillOf(entity);
  if (!skill) return false;
  const Car* car = OwnerOf(entity);
  out->blocked = skill->IsUseBlocked() || skill->IsAiUseBlocked();
  out->readyTime = skill->timer.cooldownEnd;
  out->working = skill->IsActive();
  out->condition = car ? skill->GetAiActivationHint(*car) : 0;
  out->range = skill->GetAiOptimalDistance();
  out->delay = skill->GetAiHintDelay();
  out->count = skill->GetAiHintCount();
  out->layerMask = entity.m_layerMask;
  out->hasPriorityTargets = false;
  // A deployer picks what its units are told to shoot first.
  if (const DeployerSkill* deployer = AsDeployerSkill(const_cast<EngineEntity*>(&entity));
      deployer && deployer->logic.deployDef && deployer->logic.deployDef->scriptTable) {
    out->hasPriorityTargets = true;
    out->priorities = ReadEnemyPriority(*deployer->logic.deployDef->scriptTable);
  }
  if (const BoosterSkill* booster = AsBoosterSkill(const_cast<EngineEntity*>(&entity))) {
    out->booster = true;
    out->idleTime = booster->sinceLastPush;
  }
  return true;
}
// A saw's running state, its activation mode, its cooldown and its reach test (the logic's own probe,
// refreshed at most every half second).
bool SawInfo(const EngineEntity& entity, CarAiSawInfo* out) {
  ChainSaw* saw = AsChainSaw(const_cast<EngineEntity*>(&entity));
  if (!saw) return false;
  out->active = saw->IsActive();
  out->activationMode = saw->activationMode == ChainSaw::kClick ? 1 : saw->activationMode == ChainSaw::kHold ? 2 : 0;
  out->coolingDown = saw->IsCoolingDown();
  out->inReach = saw->saw.CanReachTarget(saw->FindParentCar());
  return true;
}
// The aura kind of a spell by its interned name.
bool AuraTypeOfSpell(u32 spell, i32* type) {
  if (spell == 0) return false;
  const char* text = NameTable::GetText(spell);
  const SpellDef* def = text ? SpellDefTable::Get().FindByName(text, NameTable::GetLength(spell)) : nullptr;
  if (!def) return false;
  *type = static_cast<i32>(def->aura.auraType);
  return true;
}

// The car's enabled fire groups, as its set-up record carries them.
u8 EnabledGroups(const Car& car) { return car.m_netSetup.enabledGroups; }

// ---- objectives ----
u32 DominationPointCount() { return DominationPoint::All().Size(); }
Vec3 DominationPointCentre(u32 index) {
  const Vector<DominationPoint*>& all = DominationPoint::All();
  return index < all.Size() && all[index] ? CapturePointRules::BoxCentre(*all[index]) : Vec3();
}
bool DominationPointTeams(u32 index, i32* owner, i32* capturing) {
  const Vector<DominationPoint*>& all = DominationPoint::All();
  if (index >= all.Size() || !all[index]) return false;
  *owner = all[index]->GetOwner();
  *capturing = all[index]->CapturingTeam();
  return true;
}
// One point of a capture class's list as a zone: its box centre, its capture radius, its switch.
template <class Point>
bool ZoneOf(const Vector<Point*>& all, u32 index, CarAiZone* out) {
  if (index >= all.Size() || !all[index]) return false;
  const Point& p = *all[index];
  out->entity = p.Handle();
  out->position = CapturePointRules::BoxCentre(p);
  out->radius = p.volume.radius;
  out->layerMask = p.m_layerMask;
  out->disabled = p.Disabled();
  return true;
}
u32 ZoneCount(u32 kind) {
  switch (kind) {
    case kZoneControl: return ControlPoint::All().Size();
    case kZoneConquer: return ConquerPoint::All().Size();
    case kZoneRivalry: return RivalryPoint::All().Size();
    case kZoneDomination: return DominationPoint::All().Size();
    default: return 0u;
  }
}
bool ZoneAt(u32 kind, u32 index, CarAiZone* out) {
  switch (kind) {
    case kZoneControl: return ZoneOf(ControlPoint::All(), index, out);
    case kZoneConquer: return ZoneOf(ConquerPoint::All(), index, out);
    case kZoneRivalry: return ZoneOf(RivalryPoint::All(), index, out);
    case kZoneDomination: return ZoneOf(DominationPoint::All(), index, out);
    default: return false;
  }
}
// A deployer module's answers: its optimal distance, its keep ranges and line-of-sight need; it is busy
// through its work period. A module never places on its own (mode 0); the car's own deployment modes
// answer through the car.
bool DeployerInfo(const EngineEntity& entity, const EngineEntity&, CarAiDeployerInfo* out) {
  const DeployerSkill* skill = AsDeployerSkill(const_cast<EngineEntity*>(&entity));
  if (!skill) return false;
  const DeployerLogic& logic = skill->logic;
  out->deployDistance = logic.aiOptimalDistance;
  out->canDeploy = skill->FindParentCar() && logic.CanDeploy(true, !logic.placementBlocked);
  out->busyUntil = skill->timer.workEnd;
  out->mode = 0;
  out->placementFlag = false;
  out->innerRange = logic.aiKeepMinDistance;
  out->outerRange = logic.aiKeepMaxDistance;
  out->lineFlag = logic.aiRequireLos;
  return true;
}
bool IsArtillery(const CarPart& part) { return part.IsA(ArtilleryWeapon::s_class); }

// The weapon's own target scan holds an artillery piece whose shell falls to what it can reach; every
// other weapon (and an artillery piece firing straight) ignores reach.
bool IgnoresReach(const CarPart& weapon) {
  const Weapon* w = IsArtillery(weapon) ? WeaponOf(weapon) : nullptr;
  const ProjectileParams* b = w ? BlockOf(*w) : nullptr;
  return !(b && b->is_ballistic);
}
// A weapon counts for a reload module while it reloads its clip, cools down between shots or is
// overheated.
bool WeaponInFlaggedState(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  return w && !w->IsRemoved() && (w->IsRefilling() || w->IsCoolingDown() || w->IsOverheated());
}
// A repair module is a spell module that carries a spell healing the car it falls on.
bool IsRepairModule(const CarPart& part) {
  const SpellSkill* skill = AsSpellSkill(const_cast<CarPart*>(&part));
  if (!skill) return false;
  for (const SpellSkill::SpellSlot& slot : skill->Spells())
    if (slot.spell && (slot.spell->influenceType == SpellInfluence::HEAL ||
                       slot.spell->influenceType == SpellInfluence::FULL_HEAL))
      return true;
  return false;
}
// A working deployer's own step for a bot: its single unit's lock on what the bot's car sees.
void WorkingStep(EngineEntity& skill, Car&) {
  if (DeployerSkill* deployer = AsDeployerSkill(&skill)) deployer->logic.BotLock();
}

// The part's kind as its definition's "type" gives it (10: no movement part).
i32 PartKind(const CarPart& part) { return static_cast<i32>(part.kind); }

// ---- the car ----
// A leviathan is spawned as kind 1 (never stuck, an invader of the leviathan mode becomes one), a car
// in a bot's slot as kind 2, any other car as 0.
i32 SpawnKind(const Car& car) {
  if (car.m_carClass == 1) return 1;
  return car.IsBotWithSlot() ? 2 : 0;
}
// The first live, shown mob fight area of that name (a brigand's area).
bool FightArea(const char* name, CarAiFightArea* out) {
  if (!name || !*name) return false;
  const StringView wanted(name);
  for (MobFightArea* area : MobFightArea::All()) {
    if (!area || area->IsRemoved() || !(area->GetName() == wanted)) continue;
    out->position = area->GetTransform().position;
    out->patrolRadius = area->m_patrolRadius;
    out->evadeRadius = area->DistanceToBorder();
    EngineEntity* inner = area->GetInnerAreaEntity();
    out->innerArea = inner && !inner->IsRemoved() ? inner->Handle() : kNoEntityHandle;
    return true;
  }
  return false;
}
// The cabin's AI keys of a car definition, read once per definition (the think asks every frame).
struct CabinKeys {
  const EntityDef* def = nullptr;
  i32 hint = 0;
  i32 requiredTargets = -1;
  f32 optimalDistance = 0.0f;
  bool deploySettings = false;  // "deploy_def" names a unit
};
Vector<CabinKeys> s_cabins;
const CabinKeys& CabinKeysOf(const EntityDef* def) {
  for (const CabinKeys& c : s_cabins)
    if (c.def == def) return c;
  CabinKeys entry;
  entry.def = def;
  if (const ScriptTable* t = def ? def->scriptTable : nullptr) {
    const char* hint = nullptr;
    if (t->GetString("ai_activation_hint", hint)) entry.hint = CarSkill::ParseAiActivationHint(hint);
    t->GetInt("ai_required_number_of_targets", entry.requiredTargets);
    if (!t->GetFloat("ai_optimal_dist", entry.optimalDistance) || !std::isfinite(entry.optimalDistance))
      entry.optimalDistance = 0.0f;
    const char* deploy = nullptr;
    entry.deploySettings = t->GetString("deploy_def", deploy) && deploy && *deploy;
  }
  s_cabins.PushBack(entry);
  return s_cabins.Back();
}
// The car's ability record with the cabin's AI keys: deployer spells, a shield, a deployer the car
// places by hand or near allies, or its own stealth while it can hide.
bool CabinAbility(const Car& car, CarAiCabinAbility* out) {
  out->present = car.HasAbility();
  out->readyTime = car.m_ability.timer.readyTime;
  const CabinKeys& keys = CabinKeysOf(car.Def());
  out->hint = keys.hint;
  out->requiredTargets = keys.requiredTargets;
  out->hasDeploySettings = keys.deploySettings || car.m_ability.deployerPresent != 0;
  out->optimalDistance = keys.optimalDistance;
  return true;
}

// A smart gun builds its lock on its candidate and holds it on its locked target.
bool LockingOn(const CarPart& weapon, EntityHandle target) {
  if (!weapon.IsA(SmartMachineGun::s_class) || target == kNoEntityHandle) return false;
  const SmartMachineGun* gun = static_cast<const SmartMachineGun*>(&weapon);
  const EngineEntity* locked = gun->GetLockedTarget();
  const EngineEntity* candidate = gun->GetCandidateTarget();
  return (locked && locked->Handle() == target) || (gun->IsLocking() && candidate && candidate->Handle() == target);
}
// The two range values of a weapon: its optimal and its maximum range.
bool RangeValues(const CarPart& part, f32* first, f32* second) {
  const Weapon* w = WeaponOf(part);
  if (!w) return false;
  *first = w->Params().optimalRange;
  *second = w->Params().maxRange;
  return true;
}

// ---- damaging areas ----
// A burning or damaging area counts as itself. A turret's shot would count as its turret when the
// turret warns of a danger radius; turrets keep none yet, so their shots never do.
EngineEntity* DamagingAreaOf(EngineEntity& dealer) {
  if (dealer.IsA(DamagingArea::s_class) || dealer.IsA(SpreadingArea::s_class)) return &dealer;
  return nullptr;
}
f32 DamagingAreaRadius(const EngineEntity& area) {
  const f32 scale = area.GetTransform().scale.x;
  if (area.IsA(DamagingArea::s_class)) return static_cast<const DamagingArea&>(area).radius * scale;
  if (area.IsA(SpreadingArea::s_class)) {
    // The spheres' radius already carries the size, the spread factor and the height scale.
    return static_cast<const SpreadingArea&>(area).EffectiveRadius() * 3.0f;
  }
  return 0.0f;
}

// ---- target kinds ----
EnemyPriorityMask KindOfTarget(const EngineEntity& entity) {
  EngineEntity* e = const_cast<EngineEntity*>(&entity);
  if (e->IsA(Car::s_class)) return kPriorityCar;
  if (AsQuadrocopter(e)) return kPriorityCopter;
  if (AsTurret(e)) return (e->m_stateFlags & kEntityStateNotTargetable) ? kPriorityTurret : kPriorityTargetableTurret;
  if (AsChainSaw(e)) return kPrioritySaw;
  if (AsPhysicMine(e)) return kPriorityPhysicMine;
  if (AsLandMine(e)) return kPriorityLandMine;
  if (e->IsA(StickyBomb::s_class)) return kPriorityStickyBomb;
  if (AsCruiseMissile(e)) return kPriorityCruiseMissile;
  if (AsHomingMissile(e)) return kPriorityHomingMissile;
  if (e->IsA(Projectile::s_class)) return kPriorityOtherProjectile;
  return 0;
}

// The world's entities of one kind, from its per-class lists (the game logic's start has the worlds
// keep them for these classes).
const ClassDescriptor* ListedClassOf(EnemyPriorityMask kind) {
  switch (kind) {
    case kPriorityLandMine: return &LandMine::s_class;
    case kPrioritySaw: return &ChainSaw::s_class;
    case kPriorityStickyBomb: return &StickyBomb::s_class;
    case kPriorityProjectiles: return &Projectile::s_class;
    default: return nullptr;
  }
}

void ForEachOfKind(const EntityWorld* world, EnemyPriorityMask kind, bool (*visit)(EngineEntity*, void*),
                   void* context) {
  const ClassDescriptor* cls = ListedClassOf(kind);
  if (!world || !world->HasContainer() || !cls) return;
  const Vector<EngineEntity*>* list = const_cast<EntityWorld*>(world)->Container().GetEntitiesOfClass(*cls);
  if (!list) return;
  for (EngineEntity* e : *list)
    if (e && !e->IsRemoved() && !visit(e, context)) return;
}

// A turret's memory refreshed from sight.
void ScanTurretMemory(Turret& turret, f32 seeRadius, f32 forgetRadius) {
  UpdateEnemyMemory(turret, seeRadius, forgetRadius, false, true);
}

// A turret's target: the shared selector over its memory.
EngineEntity* ChooseTurretTarget(Turret& turret, u32 gameLayer, f32 range, EngineEntity* current,
                                 EngineEntity* priority) {
  TargetQuery q;
  q.owner = &turret;
  q.layerMask = gameLayer;
  q.range = range;
  q.currentTarget = current ? current->Handle() : kNoEntityHandle;
  q.scriptTarget = priority ? priority->Handle() : kNoEntityHandle;
  q.needLineOfSight = true;
  q.acceptPassThrough = true;
  return FindTarget(q);
}
}  // namespace caraiqueries

void ForgetCarAiWeaponKeys() {
  caraiqueries::s_keys.Clear();
  caraiqueries::s_cabins.Clear();
}

void InstallCarAiQueries() {
  using namespace caraiqueries;
  CarAiWeaponService& w = CarAiWeapons();
  w.isWeapon = &IsWeapon;
  w.isSpear = &IsSpear;
  w.isSaw = &IsSaw;
  w.isFlaggedSaw = &IsFlaggedSaw;
  w.isUsable = &IsUsable;
  w.dealsDamage = &DealsDamage;
  w.shotDistance = &ShotDistance;
  w.minShotDistance = &MinShotDistance;
  w.forceSniper = &ForceSniper;
  w.noSniper = &NoSniper;
  w.aiSettings = &AiSettings;
  w.ballistic = &Ballistic;
  w.rangeValues = &RangeValues;
  w.isArtillery = &IsArtillery;
  w.lockingOn = &LockingOn;
  w.harpoonHook = &HarpoonHook;
  w.ignoresReach = &IgnoresReach;
  w.isRepairModule = &IsRepairModule;
  TargetKinds().kindOf = &KindOfTarget;
  TargetKinds().forEachOfKind = &ForEachOfKind;
  if (!GetTurretServices().chooseTarget) GetTurretServices().chooseTarget = &ChooseTurretTarget;
  if (!GetTurretServices().scanMemory) GetTurretServices().scanMemory = &ScanTurretMemory;
  CarAiSkillService& s = CarAiSkills();
  s.describe = &DescribeSkill;
  s.saw = &SawInfo;
  s.spellAuraType = &AuraTypeOfSpell;
  s.enabledGroups = &EnabledGroups;
  s.weaponInFlaggedState = &WeaponInFlaggedState;
  s.workingStep = &WorkingStep;
  s.cabinAbility = &CabinAbility;
  s.partKind = &PartKind;
  CarAiRulesService& r = CarAiServices();
  r.spawnKind = &SpawnKind;
  r.fightArea = &FightArea;
  r.dominationPointCount = &DominationPointCount;
  r.dominationPointCentre = &DominationPointCentre;
  r.dominationPointTeams = &DominationPointTeams;
  r.zoneCount = &ZoneCount;
  r.zoneAt = &ZoneAt;
  r.deployerInfo = &DeployerInfo;
  r.damagingAreaOf = &DamagingAreaOf;
  r.damagingAreaRadius = &DamagingAreaRadius;
}

void RemoveCarAiQueries() {
  using namespace caraiqueries;
  CarAiWeaponService& w = CarAiWeapons();
  if (w.isWeapon == &IsWeapon) w.isWeapon = nullptr;
  if (w.isSpear == &IsSpear) w.isSpear = nullptr;
  if (w.isSaw == &IsSaw) w.isSaw = nullptr;
  if (w.isFlaggedSaw == &IsFlaggedSaw) w.isFlaggedSaw = nullptr;
  if (w.isUsable == &IsUsable) w.isUsable = nullptr;
  if (w.dealsDamage == &DealsDamage) w.dealsDamage = nullptr;
  if (w.shotDistance == &ShotDistance) w.shotDistance = nullptr;
  if (w.minShotDistance == &MinShotDistance) w.minShotDistance = nullptr;
  if (w.forceSniper == &ForceSniper) w.forceSniper = nullptr;
  if (w.noSniper == &NoSniper) w.noSniper = nullptr;
  if (w.aiSettings == &AiSettings) w.aiSettings = nullptr;
  if (w.ballistic == &Ballistic) w.ballistic = nullptr;
  if (w.rangeValues == &RangeValues) w.rangeValues = nullptr;
  if (w.isArtillery == &IsArtillery) w.isArtillery = nullptr;
  if (w.lockingOn == &LockingOn) w.lockingOn = nullptr;
  if (w.harpoonHook == &HarpoonHook) w.harpoonHook = nullptr;
  if (w.ignoresReach == &IgnoresReach) w.ignoresReach = nullptr;
  if (w.isRepairModule == &IsRepairModule) w.isRepairModule = nullptr;
  if (TargetKinds().kindOf == &KindOfTarget) TargetKinds().kindOf = nullptr;
  if (TargetKinds().forEachOfKind == &ForEachOfKind) TargetKinds().forEachOfKind = nullptr;
  if (GetTurretServices().chooseTarget == &ChooseTurretTarget) GetTurretServices().chooseTarget = nullptr;
  if (GetTurretServices().scanMemory == &ScanTurretMemory) GetTurretServices().scanMemory = nullptr;
  CarAiSkillService& s = CarAiSkills();
  if (s.describe == &DescribeSkill) s.describe = nullptr;
  if (s.saw == &SawInfo) s.saw = nullptr;
  if (s.spellAuraType == &AuraTypeOfSpell) s.spellAuraType = nullptr;
  if (s.enabledGroups == &EnabledGroups) s.enabledGroups = nullptr;
  if (s.weaponInFlaggedState == &WeaponInFlaggedState) s.weaponInFlaggedState = nullptr;
  if (s.workingStep == &WorkingStep) s.workingStep = nullptr;
  if (s.cabinAbility == &CabinAbility) s.cabinAbility = nullptr;
  if (s.partKind == &PartKind) s.partKind = nullptr;
  CarAiRulesService& r = CarAiServices();
  if (r.spawnKind == &SpawnKind) r.spawnKind = nullptr;
  if (r.fightArea == &FightArea) r.fightArea = nullptr;
  if (r.dominationPointCount == &DominationPointCount) r.dominationPointCount = nullptr;
  if (r.dominationPointCentre == &DominationPointCentre) r.dominationPointCentre = nullptr;
  if (r.dominationPointTeams == &DominationPointTeams) r.dominationPointTeams = nullptr;
  if (r.zoneCount == &ZoneCount) r.zoneCount = nullptr;
  if (r.zoneAt == &ZoneAt) r.zoneAt = nullptr;
  if (r.deployerInfo == &DeployerInfo) r.deployerInfo = nullptr;
  if (r.damagingAreaOf == &DamagingAreaOf) r.damagingAreaOf = nullptr;
  if (r.damagingAreaRadius == &DamagingAreaRadius) r.damagingAreaRadius = nullptr;
  ForgetCarAiWeaponKeys();
}
