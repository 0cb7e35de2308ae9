// A placed unit comes to life: made from the deploy definition (or a bot car from the design), bound
// to the owner's car, scaled by the owner's multipliers, given its life time and start delay, and
// registered in the charge. The owner module hears of the damage its units take (the drone vendetta).
#include <algorithm>
#include <cmath>
#include <utility>

#include "Game/Skills/ModuleEffects.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Skills/DeployableServices.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Modules/Turret.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/Breakable.h"

namespace {
// The collision groups of the bodies a placed unit can stand on or in (not the landscape).
constexpr u32 kUnitBodyGroups = 0x0Fu;
// The unit's sound channel of the vendetta perk's sound.
constexpr i32 kVendettaSoundChannel = 51;

LightEntity* AsLightEntity(EngineEntity* e) {
  return e && e->IsA(LightEntity::s_class) ? static_cast<LightEntity*>(e) : nullptr;
}

const char* NameOf(const EntityDef* def) { return def ? def->Name().ptr : "?"; }

f32 ModifierRule(f32 value, f32 m) {
  if (!std::isfinite(m) || m == 0.0f) return value;
  return m > 0.0f ? value * (1.0f + m) : value / (1.0f - m);
}

// A bot car from the deploy design: it follows the deploying car with the owner module's behaviour
// ("behavior"; an empty or unknown name is a companion), deals the deploy damage scale, takes the health
// multiplier, wears the module's dye and damage source on every part, and goes when the work period
// ends. It is driven by its own controller although it carries its deployer's player index; it attacks
// nothing before `fireStart` (game time), and its countdown shows no flare or burn without `suicideEffects`.
struct BotCarSetup {
  f32 healthMultiplier = 1.0f;
  f32 damageScale = 1.0f;
  f32 lifeTime = 0.0f;
  f64 fireStart = 0.0;
  bool suicideEffects = true;
};
void SetUpBotCar(Car& bot, Car& chief, const EngineEntity& owner, const BotCarSetup& setup) {
  const ScriptTable* def = owner.Def() && owner.Def()->scriptTable && owner.Def()->scriptTable->IsTable()
                               ? owner.Def()->scriptTable
                               : nullptr;
  const char* name = nullptr;
  i32 behavior = BEHAVIOR_COMPANION;
  if (def && def->GetString("behavior", name) && name && *name && CarScriptOps().parseBotBehavior) {
    const i32 parsed = CarScriptOps().parseBotBehavior(name);
    if (parsed >= 0 && parsed < static_cast<i32>(BEHAVIOR_COUNT)) behavior = parsed;
  }
  bot.MarkDeployedBySkill();
  bot.SetOwner(chief.Handle());
  if (ScriptSystem* scripts = ScriptSystem::Get()) {
    const ScriptTable params = ScriptTable::CreateTable(scripts->State());
    f32 evade = 150.0f;
    if (def && def->GetFloat("behavior_evade_radius", evade) && std::isfinite(evade))
      params.SetNumber("evadeRadius", static_cast<double>(evade));
    params.SetNumber("chiefId", static_cast<double>(chief.Handle()));
    bot.m_ai.SetBehavior(static_cast<u32>(behavior), &params);
  } else {
    bot.m_ai.SetBehavior(static_cast<u32>(behavior), nullptr);
  }
  bot.m_ai.fireStartTime = setup.fireStart;
  const f32 health = setup.healthMultiplier;
  bot.SetHealthScale(health > 0.0f && std::isfinite(health) ? health : 1.0f);
  bot.m_script.weaponDamageScale = setup.damageScale;
  const DamageSource source = DamageSourceComponent::GetDamageSource(&owner);
  CopyDye(owner, bot);
  for (u32 i = 0; i < bot.PartCount(); ++i) {
    CarPart* part = bot.PartAt(i);
    if (!part) continue;
    CopyDye(owner, *part);
    if (DamageSourceComponentType::StorageOf(part)) DamageSourceComponent::SetDamageSource(part, source);
  }
  bot.m_damage.suicideEffectsVisible = setup.suicideEffects;
  if (setup.lifeTime > 0.0f) bot.StartSuicideCountdown(setup.lifeTime);
  bot.MarkNetDirty();
  ModuleEffects::Count(ModuleEffects::Effect::BotCarsDeployed);
}

// Breakables of a level below the limit, not yet broken.
class BreakablesBelow final : public EntityQueryFilter {
 public:
  explicit BreakablesBelow(i32 level) : m_level(level) {}
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override {
    if (!hit || hit->IsRemoved() || !hit->IsA(Breakable::s_class)) return true;
    const auto* b = static_cast<const Breakable*>(hit);
    return b->IsDestroyed() || static_cast<i64>(b->m_resistanceLevel) >= m_level;
  }

 private:
  i32 m_level;
};

void OnUnitDamagedListener(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32) {
  if (DeployerSkill* skill = AsDeployerSkill(listener); skill && damaged) skill->logic.OnUnitDamaged(*damaged, request);
}
}  // namespace

f32 CarDeployDamageScale(EngineEntity& entity) {
  const Car* car = AsCar(&entity);
  const f32 m = car ? car->GetDamageMul(0, Car::DamageMulOptions{}) : 1.0f;
  return std::isfinite(m) && m >= 0.0f ? m : 1.0f;
}

f32 PartDeployDamageModifier(EngineEntity& entity) {
  const CarPart* part = AsCarPart(&entity);
  return part && std::isfinite(part->m_spotBoost) ? part->m_spotBoost : 0.0f;
}

void InstallDeployDamageHooks() {
  DeployableServices& s = GetDeployableServices();
  if (!s.carDeployDamageScale) s.carDeployDamageScale = &CarDeployDamageScale;
  if (!s.partDeployDamageModifier) s.partDeployDamageModifier = &PartDeployDamageModifier;
}

Car* DeployerLogic::FindCar() const {
  for (EngineEntity* e = m_owner; e; e = e->Parent())
    if (Car* car = AsCar(e)) return car;
  return nullptr;
}

EngineEntity* DeployerLogic::SpawnUnit(const Transform& at) {
  CORE_CHECK(!m_owner || !m_owner->IsReplica());
  Car* car = FindCar();
  if (!car || !m_owner) return nullptr;
  EngineEntity* unit = nullptr;
  const DeployerServices& services = GetDeployerServices();
  if (deployDef) {
    EntityWorld* world = m_owner->World();
    const ClassDescriptor* cls = deployDef->classRecord;
    if (world && cls && cls->IsA(BaseEntity::s_class) && at.position.IsValid() && at.rotation.IsUnit())
      unit = world->Container().CreateEntity(deployDef, *cls, Guid(), 0, m_owner->m_layerMask, nullptr, at, 0, nullptr,
                                             false);
    if (!unit || unit->IsRemoved()) {
      CORE_LOG(LOG_ERROR, "'%s':Failed to spawn entity from def '%s'", NameOf(m_owner->Def()), NameOf(deployDef));
      return nullptr;
    }
  } else if (hasDesign) {
    unit = services.spawnDesign ? services.spawnDesign(*m_owner, *this, at) : nullptr;
    if (!unit) return nullptr;
  } else {
    return nullptr;
  }

  // Binding to the car.
  if (unit->IsA(Turret::s_class)) static_cast<Turret*>(unit)->SetOwner(car);
  if (unit->IsA(Quadrocopter::s_class)) {
    // The module that launched the drone leads it: the "default" drone follows it and the
    // "circle_owner" drone circles its car.
    static_cast<Quadrocopter*>(unit)->SetOwner(car);
    static_cast<Quadrocopter*>(unit)->SetChief(m_owner);
  }
  if (DamageSourceComponentType::StorageOf(unit))
    DamageSourceComponent::SetDamageSource(unit, DamageSourceComponent::GetDamageSource(m_owner));
  PlayerIndexComponent::SetPlayerIndex(unit, GetEntityPlayerIndex(car));
  if (unit->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(unit)->SetRelationshipGroup(car->RelationshipGroup());
  const DeployableServices& deployables = GetDeployableServices();
  if (isPet && deployables.registerWithCar) deployables.registerWithCar(*car, *unit);
  RegisterUnit(unit);
  ModuleEffects::Count(ModuleEffects::Effect::UnitsDeployed);
  if (HealthComponentType::StorageOf(unit))
    if (HealthComponent* health = HealthComponentType::Get(unit))
      health->damagedListeners.Add(m_owner->Handle(), &OnUnitDamagedListener);

  // What the owner's car and multipliers give the unit.
  f32 damageScale = damageMultiplier;
  if (deployables.carDeployDamageScale) damageScale *= deployables.carDeployDamageScale(*car);
  const i32 stacks = vendettaPerk && m_owner != car ? VendettaStacks() : 0;
  if (stacks > 0) damageScale *= static_cast<f32>(stacks) * vendettaDamageMul;
  // The vendetta factor on the unit's shots: the stacks times the perk's "perk_param".
  const f32 vendetta = stacks > 0 ? static_cast<f32>(stacks) * vendettaPerkParam : 0.0f;
  if (m_owner != car && deployables.partDeployDamageModifier)
    damageScale = ModifierRule(damageScale, deployables.partDeployDamageModifier(*m_owner));
  damageScale = std::max(damageScale, 0.0f);
  const f32 leviathan = std::max(leviathanDamageCoef, 0.0f);
  const f64 now = g_FrameTimer.gameTime;
  const f32 lifeTime = m_timer ? static_cast<f32>(std::max(0.0, m_timer->workEnd - now)) : 0.0f;
  if (unit->IsA(Turret::s_class)) {
    auto* turret = static_cast<Turret*>(unit);
    turret->SetHealthScale(healthMultiplier);
    turret->SetWeaponDamageScale(damageScale);
    turret->SetManualLock(manualLock);
    turret->SetLeviathanDamageMultiplier(leviathan);
    turret->ApplyVendettaFactor(vendetta);
    if (turret->ShieldRecord().shieldDef)
      turret->ShieldRecord().SetMultipliers(shieldPerkRadius, shieldPerkHealth, shieldListHealth);
    turret->ApplyMaxRangeMultiplier(maxRangeMultiplier);
    turret->ApplyOptimalRangeMultiplier(optimalRangeMultiplier);
    turret->SetActiveFrom(now + firingDelay);
    CopyDye(*m_owner, *unit);
    BreakBreakablesUnder(*turret);
  } else if (unit->IsA(Quadrocopter::s_class)) {
    auto* drone = static_cast<Quadrocopter*>(unit);
    drone->SetFiringAllowedFrom(now + firingDelay);
    drone->SetDamageMultiplier(damageScale);
    CopyDye(*m_owner, *unit);
    drone->SetCrushStickyBombs(ignoreStickyBombs);
    drone->SetManualLock(manualLock);
    drone->SetTargetAllies(supportUnit);
    drone->SetLeviathanDamageMultiplier(leviathan);
    drone->SetTargetSelectorFlags(droneEnemyPriority);
    drone->ApplyVendettaFactor(vendetta);
    if (ShieldComponentType::StorageOf(unit))
      if (ShieldComponent* shield = ShieldComponentType::Get(unit); shield && shield->record.shieldDef)
        shield->record.SetMultipliers(shieldPerkRadius, shieldPerkHealth, shieldListHealth);
    drone->ApplyShotRangeModifier(maxRangeMultiplier);
    drone->ApplyAimRangeModifier(optimalRangeMultiplier);
    // It rises to its flying height over the launch time, carried by the car's motion at the spot.
    const f32 climb = drone->LaunchTime() > 0.0f ? drone->FlyHeight() / drone->LaunchTime() : 0.0f;
    Vec3 velocity = at.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)) * (std::isfinite(climb) ? climb : 0.0f) +
                    car->GetPointVelocity(at.position);
    if (!velocity.IsValid()) velocity = Vec3(0.0f, 0.0f, 0.0f);
    const f32 speed = velocity.Length();
    drone->SetLaunch(velocity, speed > 0.0f ? now + drone->FlyHeight() / speed : now);
    if (HealthComponentType::StorageOf(unit) && HealthComponentType::Get(unit) && healthMultiplier != 1.0f) {
      const f32 share = HealthComponent::GetHealthFraction(unit);
      HealthComponent::SetMaxHealth(unit, HealthComponent::GetMaxHealth(unit) * healthMultiplier);
      HealthComponent::SetHealth(unit, HealthComponent::GetMaxHealth(unit) * share);
    }
  } else if (Car* bot = AsCar(unit)) {
    BotCarSetup setup;
    setup.healthMultiplier = healthMultiplier;
    setup.damageScale = damageScale;
    setup.lifeTime = lifeTime;
    setup.fireStart = now + firingDelay;
    setup.suicideEffects = !disableSuicideEffects;
    SetUpBotCar(*bot, *car, *m_owner, setup);
  }
  if (isElectricPole) {
    const ScriptTable* def = deployDef ? deployDef->scriptTable : nullptr;
    if (ElectricPoleComponent* pole = ElectricPoleComponent::Create(*unit, def, true)) {
      pole->owner = car->Handle();
      pole->chargeTime = std::max(firingDelay, 0.0f);
      // The beam deals the car's damage multiplier for the beam's kind of damage with the part's
      // deployable bonus and the item perks' beam bonuses; its reach takes the perks' beam range bonus.
      const f32 base = car->GetDamageMul(pole->damageFlags, Car::DamageMulOptions{});
      f32 bonus = poleDamageSum;
      if (m_owner != car && deployables.partDeployDamageModifier) bonus += deployables.partDeployDamageModifier(*m_owner);
      pole->ComputeMultipliers(std::isfinite(base) ? base : 1.0f, std::isfinite(bonus) ? bonus : 0.0f, poleRangeSum);
      pole->SetState(ElectricPoleComponent::kDeployed);
    }
  }
  // A bot car keeps its own countdown (set up above). A drone whose time is over ends with its owner's
  // detector looking round where it was.
  if (lifeTime > 0.0f && !AsCar(unit) && AutoSuicideComponentType::StorageOf(unit))
    if (AutoSuicideComponent* suicide = AutoSuicideComponentType::GetOrAdd(unit)) {
      InplaceFunction<void()> done;
      if (unit->IsA(Quadrocopter::s_class))
        done = [owner = m_owner->Handle(), drone = unit->Handle()] {
          const EngineEntity* from = EntityIdTable::Get(owner);
          const EngineEntity* at = EntityIdTable::Get(drone);
          if (const StealthDetectionComponent* detector = StealthDetectionComponent::Get(from); detector && at)
            StealthDetection::RevealAround(*detector, *at, at->GetTransform().position);
        };
      suicide->Start(lifeTime, std::move(done));
    }
  // A deploy is a use of the part like a shot (it leaves stealth, feeds the perks), and the press that
  // placed this unit does not count towards destroying the units already out.
  car->OnPartUsed(m_owner, 0.0f, 0.0f, 0.0f);
  deactivationHoldStart = 0.0;
  deactivationArmed = false;
  return unit;
}

void DeployerLogic::BreakBreakablesUnder(const EngineEntity& unit) const {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  const Vec3 lo = unit.LocalBoundsMin(), hi = unit.LocalBoundsMax();
  if (ignoreBreakableLevel <= 0 || !world || !(hi.x > lo.x && hi.y > lo.y && hi.z > lo.z)) return;
  const Transform& t = unit.GetTransform();
  const QueryOrientedBox box{t.TransformPoint((lo + hi) * 0.5f), (hi - lo) * 0.5f * t.scale, t.rotation};
  if (!box.center.IsValid() || !box.halfExtents.IsValid()) return;
  static Vector<EntityQueryHit> s_hits;  // kept between calls: no allocation once warm
  BreakablesBelow filter(ignoreBreakableLevel);
  OverlapCollect(s_hits, world, box, kUnitBodyGroups, &filter, EntityCollectMode::PerEntity);
  const Vec3 up = t.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  for (const EntityQueryHit& h : s_hits) {
    auto* b = static_cast<Breakable*>(h.entity);
    if (b->IsRemoved() || b->IsDestroyed()) continue;
    BreakableHit blow;
    blow.kind = BreakableHitKind::Impact;
    blow.position = b->GetTransform().position;
    blow.direction = up;
    b->Destroy(-1, blow);
  }
}

void DeployerLogic::OnUnitDamaged(EngineEntity& unit, const DamageInfo& damage) {
  // Friendly fire on a unit ends its vendetta; a hostile hit while ammunition is left starts it.
  if (!vendettaPerk) return;
  EngineEntity* attacker = EntityIdTable::Get(damage.attackerHandle);
  if (attacker && unit.IsA(BaseEntity::s_class) && attacker->IsA(BaseEntity::s_class) &&
      GetEntitiesRelationship(&unit, attacker) == static_cast<u8>(Game::ERelationshipKind::Friend)) {
    SetVendettaStacks(0);
    return;
  }
  SetVendettaStacks(HasAmmo() ? 1 : 0);
  vendettaActive = true;
  vendettaCooldownRefund = static_cast<f32>(VendettaStacks()) * vendettaPerkDuration;
}

i32 DeployerLogic::VendettaStacks() const {
  const CarPart* part = AsCarPart(m_owner);
  return part ? part->perk.stack : 0;
}

void DeployerLogic::SetVendettaStacks(i32 stacks) {
  if (CarPart* part = AsCarPart(m_owner)) part->perk.stack = stacks;
}

void DeployerLogic::UpdateVendettaDisplay() {
  if (!vendettaPerk || !AsCarPart(m_owner) || units.Size() == 0) return;
  Car* unit = AsCar(GetUnit(0));
  if (!unit || unit->IsRemoved() || (unit->m_stateFlags & ENTITY_DEAD)) return;
  const i32 stacks = VendettaStacks();
  if (stacks > 0 && vendettaSound != 0 && !unit->IsSoundEventPlaying(kVendettaSoundChannel)) {
    // The local player riding in (or being) the unit hears the perk's own form.
    const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
    const EngineEntity* player = slot >= 0 ? PlayerControl::GetPlayerEntity(static_cast<u32>(slot)) : nullptr;
    bool own = false;
    for (const EngineEntity* e = unit; e && player && !own; e = e->Parent()) own = e == player;
    u32 sound = vendettaSound;
    if (own) {
      StaticString512_t text;
      text.Format("%s_p", NameTable::GetText(vendettaSound));
      sound = NameTable::Intern(StringView(text.c_str()));
    }
    unit->PlaySound(kVendettaSoundChannel, sound);
  }
  if (LightEntity* light = AsLightEntity(EntityIdTable::Get(unit->m_perkLight));
      light && light->IsA(PointLight::s_class) && stacks > 0 && !light->m_isTurnedOn)
    light->SetTurnedOn(true, false);
}
