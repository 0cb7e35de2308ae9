#include "Game/Entity/FamilyTally.h"
#include "Game/Modules/CarModules.h"
#include "Game/Car/CarStateQueries.h"

#include <cmath>

#include "Core/Base/StringView.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPrecache.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarContacts.h"
#include "Game/Car/Services/CarDamageQueries.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Skills/CarDoubleSkill.h"
#include "Game/Skills/CarJointSkill.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Skills/MovementToggleParts.h"
#include "Game/Skills/PhysicsCarSkill.h"
#include "Game/Skills/PhysicsCarSkillComponent.h"
#include "Game/Skills/Rope.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Modules/SpellSkill.h"
#include "Game/Skills/MagneticEmitters.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Modules/MuzzleFlash.h"
#include "Game/Skills/ProjectileShield.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/ShotRoom.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Modules/SonicEmitter.h"
#include "Game/Skills/SquibSkill.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/SniperMode.h"
#include "Game/Control/Camera.h"
#include "Game/Control/CarCamera.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Modules/StealthSkill.h"
#include "Game/Modules/Turret.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Modules/ResetCooldownSkill.h"
#include "Game/Weapons/AmbivalentGun.h"
#include "Game/Modules/SonicBlaster.h"
#include "Game/Network/GameMessages.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace {
// The car's view of its module parts. Classes the modules do not own yet answer Other and activate
// nothing; a part's perk values come from its perk machine; the battle statistics are not in yet, so no
// item use is counted.
class CarModuleActivation final : public CarPartActivation {
 public:
  CarPartClass ClassOf(const EngineEntity& part) const override {
    if (part.IsA(CarSkill::s_class)) return CarPartClass::CarSkill;
    if (part.IsA(SquibSkill::s_class)) return CarPartClass::SquibSkill;
    if (part.IsA(HelicoptersPropeller::s_class)) return CarPartClass::HelicoptersPropeller;
    if (part.IsA(CarJointSkill::s_class)) return CarPartClass::CarJointSkill;
    if (part.IsA(PhysicsCarSkill::s_class)) return CarPartClass::PhysicsCarSkill;
    if (part.IsA(HoppingWheel::s_class)) return CarPartClass::HoppingWheel;
    if (part.IsA(WheelingLeg::s_class)) return CarPartClass::WheelingLeg;
    if (part.IsA(AmbivalentGun::s_class)) return CarPartClass::AmbivalentGun;
    return CarPartClass::Other;
  }
  bool IsActivatable(const EngineEntity&) const override { return false; }
  bool PerkReportsActivation(EngineEntity&) override { return false; }
  void AddUseCount(EngineEntity&, u32) override {}
  // Every module the car sets going counts an activation of its kind in the battle's tally. A rotor
  // counts its own switches on (a switch off is no activation) and a jetpack its thrusts (its use comes
  // from holding: a press starts nothing).
  static bool CountsOwnStarts(EngineEntity& part) {
    if (AsHelicoptersPropeller(&part)) return true;
    const PhysicsCarSkill* skill = AsPhysicsCarSkill(&part);
    return skill && skill->skillKind == PhysicsSkillKind::Jetpack;
  }
  bool Activate(EngineEntity& part, u32 flags) override {
    const bool started = ActivatePart(part, flags);
    if (started && !CountsOwnStarts(part)) FamilyTally::CountActivationOf(&part);
    return started;
  }
  bool ActivatePart(EngineEntity& part, u32 flags) {
    if (CarSkill* skill = AsCarSkill(&part)) return skill->RequestActivation((flags & 1u) != 0);
    if (SquibSkill* squib = AsSquibSkill(&part)) return squib->RequestActivation((flags & 1u) != 0);
    if (HelicoptersPropeller* rotor = AsHelicoptersPropeller(&part)) return rotor->RequestActivation();
    // A press the skill refuses, and a release, are no activation for the car.
    if (PhysicsCarSkill* skill = AsPhysicsCarSkill(&part)) {
      bool started = false;
      skill->RequestActivation((flags & 1u) != 0, &started);
      return started;
    }
    // The movement toggles switch on the press.
    if (HoppingWheel* wheel = AsHoppingWheel(&part)) return (flags & 1u) != 0 && wheel->RequestActivation();
    if (WheelingLeg* leg = AsWheelingLeg(&part)) return (flags & 1u) != 0 && leg->RequestActivation();
    // The coupler toggles on every activation the car asks for: a group command comes only with a
    // press, and its flag tells a gamepad's press from a key's.
    if (CarJointSkill* coupler = AsCarJointSkill(&part)) return coupler->RequestActivation();
    // The two-way gun's use queues one shot for its next think.
    if (AmbivalentGun* gun = AsAmbivalentGun(&part)) return gun->Use();
    return false;
  }
  void NotifyPerkActivated(EngineEntity&) override {}
  void CountItemUse(i32, EngineEntity&) override {}
  CarSkillPerkTotals* SkillTotals(EngineEntity& part, CarSkillKind* kind, bool* activeNotSuppressed,
                                  bool* secondFixed) override {
    CarSkill* skill = AsCarSkill(&part);
    if (!skill) return nullptr;
    *kind = skill->SkillKind();
    *activeNotSuppressed = skill->CanActivate() && !(skill->timer.fixedCooldown && skill->timer.fixedWorkTime);
    *secondFixed = skill->IgnoresWorkPerk();
    return &skill->PendingPerkTotals();
  }
  // The part's perk machine modifiers of a value type: components multiply, add, coefficient.
  bool PerkValue(const EngineEntity& part, u32 index, u32 component, f32* out) const override {
    const PerkComponent* perk = PerkComponent::Find(&part);
    if (!perk || index >= static_cast<u32>(PerkModValueType::Count) || component > 2) return false;
    const PerkModifierTriple t = perk->GetModifiers(static_cast<PerkModValueType>(index));
    *out = component == 0 ? t.multiply : component == 1 ? t.add : t.coef;
    return true;
  }
};
CarModuleActivation g_activation;

// A fire group's command: a skill answers through the car's part activation (with the pressed state),
// every other part goes on to the fire operation installed before. The two-way gun takes both: the
// press is its use, and the held key its trigger.
void (*g_nextFire)(Car& car, CarPart& part, bool flag) = nullptr;
void FireModuleOrPart(Car& car, CarPart& part, bool flag) {
  // The sonic emitter follows its group's held fire input itself (a press command is no hold).
  if (AsSonicEmitter(&part)) return;
  // A rotor switches once per press; its release is no command.
  if (AsHelicoptersPropeller(&part)) {
    if (flag) car.OnPartActivated(part, 1u, 1);
    return;
  }
  // A group command comes only with a press, its flag telling a gamepad's press from a key's: the
  // movement toggles switch on either (with the key's flag passed on, a key never switched them).
  if (AsHoppingWheel(&part) || AsWheelingLeg(&part)) {
    car.OnPartActivated(part, 1u, 1);
    return;
  }
  if (AsCarSkill(&part) || AsSquibSkill(&part) || AsCarJointSkill(&part) || AsPhysicsCarSkill(&part)) {
    car.OnPartActivated(part, flag ? 1u : 0u, 1);
    return;
  }
  if (flag && AsAmbivalentGun(&part)) car.OnPartActivated(part, 1u, 1);
  if (g_nextFire) g_nextFire(car, part, flag);
}

// A physics skill part counts as a jetpack or a dash by its kind; the other physics skills stay skills.
// The part's own spawn marks it carried before it has taken its kind: then the definition tells.
FamilyTally::Family PhysicsSkillFamily(const EngineEntity& e) {
  if (!e.IsA(PhysicsCarSkill::s_class)) return FamilyTally::kNoFamily;
  PhysicsSkillKind kind = static_cast<const PhysicsCarSkill&>(e).skillKind;
  if (kind == PhysicsSkillKind::Invalid) {
    const char* type = nullptr;
    const ScriptTable* t = e.Def() ? e.Def()->scriptTable : nullptr;
    if (t && t->GetString("physics_skill_type", type) && type) kind = PhysicsSkillKindFromName(StringView(type));
  }
  switch (kind) {
    case PhysicsSkillKind::Jetpack: return FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Jetpack);
    case PhysicsSkillKind::Dash: return FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Dash);
    default: return FamilyTally::kNoFamily;
  }
}

// The module kinds of the battle's tally, and the sonic blaster's weapon family.
void BindTallyKinds() {
  using FamilyTally::ModuleKind;
  const auto bind = [](const ClassDescriptor& c, ModuleKind k) { FamilyTally::BindClass(&c, FamilyTally::ModuleFamily(k)); };
  bind(CarSkill::s_class, ModuleKind::Skill);
  bind(SquibSkill::s_class, ModuleKind::Skill);
  bind(PhysicsCarSkill::s_class, ModuleKind::Skill);
  bind(SpellSkill::s_class, ModuleKind::Spell);
  bind(SpellAuraEntity::s_class, ModuleKind::Aura);
  bind(ShieldSkill::s_class, ModuleKind::Shield);
  bind(Turret::s_class, ModuleKind::Turret);
  bind(Quadrocopter::s_class, ModuleKind::Drone);
  bind(DeployerSkill::s_class, ModuleKind::Deployer);
  bind(StealthSkill::s_class, ModuleKind::Stealth);
  bind(Rope::s_class, ModuleKind::Rope);
  bind(CarJointSkill::s_class, ModuleKind::Coupler);
  bind(HelicoptersPropeller::s_class, ModuleKind::Rotor);
  FamilyTally::AddResolver(&PhysicsSkillFamily);
  FamilyTally::BindClass(&SonicBlaster::s_class, FamilyTally::WeaponFamily("Sonic"));
}

bool IsTurretEntity(const EngineEntity* entity) { return entity && entity->IsA(Turret::s_class); }

// The radar sees flagged turrets and land mines only at close range.
bool SeenByRadarOnlyClose(const EngineEntity* entity) {
  if (!entity) return false;
  if (entity->IsA(Turret::s_class)) return static_cast<const Turret*>(entity)->IsRadarDetectable();
  return entity->IsA(LandMine::s_class);
}

// The spells' answers: a deployed turret or drone; the ropes a car (its parents, its parts) holds by
// their source end let go; a refill of every part's ammunition through the car's script operation.
bool IsDeployedTurretOrDrone(const EngineEntity& entity) {
  return entity.IsA(Turret::s_class) || entity.IsA(Quadrocopter::s_class);
}
bool Related(const EngineEntity* a, const EngineEntity* b) {
  for (const EngineEntity* p = a; p; p = p->Parent())
    if (p == b) return true;
  for (const EngineEntity* p = b; p; p = p->Parent())
    if (p == a) return true;
  return false;
}
void DetachCarRopes(Car& car) {
  // Backwards: a detached rope may leave the world's list, whose last entry then fills its place.
  for (i32 i = static_cast<i32>(Rope::Count(car.World())) - 1; i >= 0; --i) {
    Rope* rope = Rope::At(car.World(), i);
    if (rope && !rope->IsRemoved() && Related(rope->ResolveSource(), &car)) rope->Detach(false, false);
  }
}
void RefillCarAmmo(Car& car, f32 fraction) {
  if (CarScriptOps().refillPartsAmmo) CarScriptOps().refillPartsAmmo(car, fraction);
}

void ReceiveStealthActivate(const RpcCall& call) {
  if (Quadrocopter* drone = AsQuadrocopter(call.target)) drone->PlayStealthSound(call.bit);
}

void ReceiveSwitchFireActivity(const RpcCall& call) {
  if (DeployerSkill* deployer = AsDeployerSkill(call.target)) deployer->SwitchFireActivity();
}

void ReceiveShieldDamageBuff(const RpcCall& call) {
  if (ProjectileShield* shield = AsProjectileShield(call.target)) shield->OnDamageBuff();
}
void ReceiveShieldDamageBeam(const RpcCall& call) {
  if (ProjectileShield* shield = AsProjectileShield(call.target))
    shield->OnDamageBeam(Game::ResolveEntityReference(call.entities[0]));
}
void ReceiveShieldBlastImpact(const RpcCall& call) {
  if (ProjectileShield* shield = AsProjectileShield(call.target)) shield->OnBlastImpact(call.u32s[0]);
}

// The shield's view of the active car camera: its viewing direction and the scope's zoom.
// Drones fade before the view's camera while the local player drives a car.
bool DroneFadeCamera(Vec3* out) {
  const Camera* camera = CurrentCamera();
  if (!camera) return false;
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  EngineEntity* player = slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
  Car* car = nullptr;
  for (EngineEntity* e = player; e && !car; e = e->Parent()) car = AsCar(e);
  if (!car) return false;
  *out = camera->position;
  return true;
}

bool ActiveCarCameraView(ShieldCameraView* out) {
  const CarCamera* camera = CarCamera::s_instance;
  if (!camera) return false;
  out->direction = camera->State().viewDirection;
  if (const SniperMode* sniper = camera->FollowedSniperState()) {
    const f64 now = g_FrameTimer.gameTime;
    out->hasZoom = true;
    out->zoom = sniper->currentZoom;
    out->blending = sniper->InSwitchTransition(now);
    out->zoomBlend = sniper->SwitchProgress(now);
    out->inZoom = !out->blending && sniper->IsOnNow();
  }
  return true;
}

// The skills' hint gate asks the car's AI whether the hint holds (the same conditions the bots use).
bool CarAiHintHolds(Car& car, const EngineEntity& skill, i32 kind, f32 range, i32 count) {
  return car.m_ai.CheckActivationCondition(skill, kind, range, count);
}

// The skills' deactivation effect of a shield module: its shield's attach bone and the view factor of
// the local player's own shields.
bool ShieldModuleBone(const EngineEntity& skill, i32* bone) {
  const ShieldSkill* shield = AsShieldSkill(const_cast<EngineEntity*>(&skill));
  if (!shield) return false;
  *bone = shield->shield.attachBone < 0 ? 0 : shield->shield.attachBone;
  return true;
}
f32 LocalShieldViewFactor(const EngineEntity& skill) {
  const ShieldSkill* shield = AsShieldSkill(const_cast<EngineEntity*>(&skill));
  const ProjectileShield* live = shield ? shield->shield.GetShield() : nullptr;
  return ProjectileShield::GetOwnViewFactor(live ? static_cast<const EngineEntity*>(live) : &skill);
}

void ReceiveEmitStartDelayEffect(const RpcCall& call) {
  if (CarSkill* skill = AsCarSkill(call.target)) skill->PlayStartDelayEffects();
}

// A dynamo perk part pulls the running cool-downs of the car's skills forward by a share of their length.
void ShortenSkillCooldowns(Car& car, f32 fraction) {
  const f64 now = g_FrameTimer.gameTime;
  if (!std::isfinite(fraction)) return;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarSkill* skill = AsCarSkill(car.PartAt(i)); skill && skill->timer.cooldownEnd > now)
      skill->timer.cooldownEnd -= static_cast<f64>(fraction) * skill->GetCooldownTime();
}

// The physics skills' answers to the car: the second slot (the jetpack) launched the walker into the
// air, and the protection of the skills' last physics step.
bool JetpackLaunched(const Car& car) {
  const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  return c && c->jetpack && c->jetpack->IsWorking();
}
f32 PhysicsSkillProtection(const Car& car) {
  const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  return c ? c->drive.protection : 0.0f;
}
// A parts refresh (a weld, a perk, an item or a car change) reads each module's parameters again
// against its car: the item and the car's bonus sources may have come after the module's spawn. The
// weapons' read installed before stays first.
void (*g_nextPartParams)(CarPart& part) = nullptr;

// Each weapon on a live car is a launcher whose shells and drones get room ahead (shotroom), counted
// at its car's parameter read and handed back once the part or its car is gone: swept at every read,
// so that a respawned car's weapons replace its wreck's and make no room again.
struct CountedLauncher {
  EntityHandle part;
  Scene* scene;
  const EntityDef* shell;
  shotroom::Bound bound;
  // The guns of the drones the shell lets out, as one launcher of their summed rate.
  const EntityDef* droneShell;
  shotroom::Bound droneGun;
};
Vector<CountedLauncher>& CountedLaunchers() {
  static Vector<CountedLauncher> s_counted{"CarModules"};
  return s_counted;
}
bool Gone(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }
// A wreck fires nothing more: a client's copy of one is marked a wreck from the snapshot without
// being dead, and must hand its launcher back as the server's dead car does.
bool LauncherGone(const CountedLauncher& c) {
  const EngineEntity* e = EntityIdTable::Get(c.part);
  if (Gone(e) || !e->IsA(CarPart::s_class)) return true;
  const Car* car = static_cast<const CarPart*>(e)->FindParentCar();
  return Gone(car) || car->m_wreck;
}
void DropCounted(const CountedLauncher& c) {
  shotroom::DropLauncher(*c.shell, c.bound, c.scene);
  if (c.droneShell) shotroom::DropLauncher(*c.droneShell, c.droneGun, c.scene);
}
void CountLauncher(CarPart& part) {
  Vector<CountedLauncher>& counted = CountedLaunchers();
  for (u32 i = counted.Size(); i-- > 0;)
    if (LauncherGone(counted[i])) {
      DropCounted(counted[i]);
      counted[i] = counted[counted.Size() - 1];
      counted.PopBack();
    }
  const Weapon* weapon = AsWeapon(&part);
  const ScriptTable* d = part.Def() ? part.Def()->scriptTable : nullptr;
  if (!weapon || !d || !d->IsTable() || Gone(&part) || Gone(part.FindParentCar())) return;
  ProjectileParams launch;
  ProjectileParams::ComputeBase(launch, part.Def()->Name().ptr, d);
  const f32 period = weapon->ShotPeriod();
  if (!launch.projectile_def || !(period > 0.0f)) return;
  const f32 rate = static_cast<f32>(std::max(weapon->Params().pelletCount, 1u)) / period;
  const shotroom::Bound b = shotroom::BoundOf(*launch.projectile_def, launch, rate);
  Scene* scene = part.GetScene();
  for (u32 i = 0; i < counted.Size(); ++i) {
    CountedLauncher& c = counted[i];
    if (c.part != part.Handle()) continue;
    if (c.shell == launch.projectile_def && c.scene == scene && c.bound.shells == b.shells &&
        c.bound.drones == b.drones && c.bound.drone == b.drone)
      return;
    // A read that changed the launcher's bound (a perk, an item) counts it anew.
    DropCounted(c);
    c = counted[counted.Size() - 1];
    counted.PopBack();
    break;
  }
  CountedLauncher c{part.Handle(), scene, launch.projectile_def,
                    shotroom::CountLauncher(*launch.projectile_def, launch, rate, scene), nullptr, {}};
  // The drones it can let out at once fire their own shells.
  DroneGun gun;
  if (c.bound.drone && c.bound.drones && DroneGunOf(*c.bound.drone, gun)) {
    c.droneShell = gun.shell;
    c.droneGun = shotroom::CountLauncher(*gun.shell, gun.launch, gun.shotsPerSecond * static_cast<f32>(c.bound.drones), scene);
  }
  counted.PushBack(c);
  if (EntityWorld* world = part.World()) KeepLaunchedEntityRoom(*world);
}

// What each drone takes at its spawn, made ahead for the drones the launchers alive can let out.
void KeepDroneRoom(u32 count) {
  KeepDroneRouteRoom(count);
  AssistTrackingComponent::KeepListsAhead(count);
}

void ReadModuleParams(CarPart& part) {
  if (g_nextPartParams) g_nextPartParams(part);
  StealthDetection::OnPartParams(part);
  ReadPartShieldParams(part);
  if (CarSkill* skill = AsCarSkill(&part))
    if (const Car* car = skill->FindParentCar()) skill->ReadCarParams(*car);
  // At spawn the emitter had no car: a design change reads its block, reload and push again.
  if (SonicEmitter* sonic = AsSonicEmitter(&part)) sonic->ReadParams();
  if (PhysicsCarSkill* skill = AsPhysicsCarSkill(&part)) skill->ReadPartParams();
  CountLauncher(part);
}
}  // namespace

void RegisterCarModuleClasses() {
  Rtti::RegisterClass(&CarSkill::s_class);
  PrecacheHandlerTable::Register(CarSkill::s_class, &CarSkill::Precache);
  Rtti::RegisterClass(&SpellAuraEntity::s_class);
  Rtti::RegisterClass(&SpellSkill::s_class);
  Rtti::RegisterClass(&SquibSkill::s_class);
  Rtti::RegisterClass(&ResetCooldownSkill::s_class);
  Rtti::RegisterClass(&DeployerSkill::s_class);
  PrecacheHandlerTable::Register(DeployerSkill::s_class, &DeployerSkill::Precache);
  // A cabin's spells and deployer load with its car's definition.
  CarPrecacheHooks().spell = &PrecacheSpell;
  CarPrecacheHooks().deployer = [](PreservedAssetSet& set, const ScriptTable& car) {
    const char* v = nullptr;
    const bool deployer = (car.GetString("deploy_def", v) && v && *v) || (car.GetString("deploy_design", v) && v && *v);
    if (deployer) DeployerSkill::PrecacheDeployKeys(set, car);
  };
  Rtti::RegisterClass(&ProjectileShield::s_class);
  Rtti::RegisterClass(&ShieldSkill::s_class);
  PrecacheHandlerTable::Register(ShieldSkill::s_class, &ShieldSkill::Precache);
  Rtti::RegisterClass(&StealthSkill::s_class);
  PrecacheHandlerTable::Register(StealthSkill::s_class, &CarSkill::Precache);
  ShieldComponentType::Register();
  InstallShieldSkillHooks();
  CarStealthLogic::Install();
  if (CarRefresh().partParams != &ReadModuleParams) {
    g_nextPartParams = CarRefresh().partParams;
    CarRefresh().partParams = &ReadModuleParams;
  }
  CarBehaviour().boosterThrust = &BoosterThrustOf;
  CarRefresh().isStealthDetector = [](const EngineEntity& part) {
    return StealthDetectionComponentType::Get(const_cast<EngineEntity*>(&part)) != nullptr;
  };
  CarStates().partBoosting = [](const EngineEntity& part) {
    const BoosterSkill* booster = AsBoosterSkill(const_cast<EngineEntity*>(&part));
    return booster && booster->IsActive();
  };
  CarAirborne().skillLaunch = &JetpackLaunched;
  CarDamageQueries().physicsSkillProtection = &PhysicsSkillProtection;
  if (!CarPartPerkMechanics().shortenSkillCooldowns) CarPartPerkMechanics().shortenSkillCooldowns = &ShortenSkillCooldowns;
  PrecacheHandlerTable::Register(ProjectileShield::s_class, &ProjectileShield::Precache);
  InstallProjectileShieldBodies();
  Rtti::RegisterClass(&CarDoubleSkill::s_class);
  Rtti::RegisterClass(&BoosterSkill::s_class);
  RegisterPhysicsCarSkills();
  Rtti::RegisterClass(&PhysicsCarSkill::s_class);
  PrecacheHandlerTable::Register(PhysicsCarSkill::s_class, &PhysicsCarSkill::Precache);
  Rtti::RegisterClass(&HelicoptersPropeller::s_class);
  PrecacheHandlerTable::Register(HelicoptersPropeller::s_class, &HelicoptersPropeller::Precache);
  RegisterMovementToggleParts();
  RegisterRopeClass();
  RegisterCarJointSkillClasses();
  PrecacheHandlerTable::Register(SpellSkill::s_class, &SpellSkill::Precache);
  GameMessages::SetClientHandler(CastEffectsMessage::kId, &CastEffectsMessage::OnMessage);
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("ActivateShieldDamageBuff")))
    cell->handler = &ReceiveShieldDamageBuff;
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitDamageBeamEffect")))
    cell->handler = &ReceiveShieldDamageBeam;
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitShieldBlastImpactEffect")))
    cell->handler = &ReceiveShieldBlastImpact;
  if (!GetProjectileShieldView().carCamera) GetProjectileShieldView().carCamera = &ActiveCarCameraView;
  CarSkillServices& skills = GetCarSkillServices();
  if (!skills.shieldBone) skills.shieldBone = &ShieldModuleBone;
  if (!skills.evaluateAiHint) skills.evaluateAiHint = &CarAiHintHolds;
  if (!skills.shieldEffectFactor) skills.shieldEffectFactor = &LocalShieldViewFactor;
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitStartDelayEffect")))
    cell->handler = &ReceiveEmitStartDelayEffect;
  InstallDeployerCalls();
  InstallCabinDeployerHooks();
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("SwitchFireActivity")))
    cell->handler = &ReceiveSwitchFireActivity;
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("OnStealthActivate")))
    cell->handler = &ReceiveStealthActivate;
  if (!GetWeaponServices().muzzleFlash) MuzzleFlashes::Install();
  Rtti::RegisterClass(&Turret::s_class);
  PrecacheHandlerTable::Register(Turret::s_class, &Turret::Precache);
  Rtti::RegisterClass(&Quadrocopter::s_class);
  PrecacheHandlerTable::Register(Quadrocopter::s_class, &Quadrocopter::Precache);
  shotroom::SetDroneRoom(&KeepDroneRoom);
  Rtti::RegisterClass(&SonicEmitter::s_class);
  PrecacheHandlerTable::Register(SonicEmitter::s_class, &SonicEmitter::Precache);
  Rtti::RegisterClass(&SonicBlaster::s_class);
  PrecacheHandlerTable::Register(SonicBlaster::s_class, &Weapon::Precache);
  BindTallyKinds();
  Magnets::Register();
  // The world-system passes after the magnets: the poles, then the stealth detectors.
  ElectricPoles::Register();
  StealthDetection::Register();
  if (!GetTurretServices().launch) GetTurretServices().launch = &SpawnTurretProjectile;
  if (!GetTurretServices().visible) GetTurretServices().visible = &TurretCachedSight;
  if (!GetTurretServices().solveAim) GetTurretServices().solveAim = &TurretAimModel;
  InstallTurretRopeServices();
  InstallDroneServices();
  if (!GetQuadrocopterServices().fadeCamera) GetQuadrocopterServices().fadeCamera = &DroneFadeCamera;
  InstallSonicEmitterServices();
  Gameplay().isTurret = &IsTurretEntity;
  if (!Gameplay().radarCloseRangeOnly) Gameplay().radarCloseRangeOnly = &SeenByRadarOnlyClose;
  SpellCastServices& spells = GetSpellCastServices();
  if (!spells.isDeployedUnit) spells.isDeployedUnit = &IsDeployedTurretOrDrone;
  if (!spells.detachRopes) spells.detachRopes = &DetachCarRopes;
  if (!spells.refillAmmo) spells.refillAmmo = &RefillCarAmmo;
  // An activation a tool or test installed stays.
  if (!CarPartActivation::Get()) CarPartActivation::Install(&g_activation);
  CarWeaponsService& weapons = CarWeapons();
  if (weapons.fire != &FireModuleOrPart) {
    g_nextFire = weapons.fire;
    weapons.fire = &FireModuleOrPart;
  }
}

void LoadCarModuleData() {
  SpellDefTable::OnFileLoaded();
  SpellDefTable::Get().CheckData();
}
