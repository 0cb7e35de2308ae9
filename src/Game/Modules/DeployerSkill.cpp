/*
 * Implements a car part that places units through an embedded controller, plus the hooks that give
 * a car a built-in controller with no part behind it. Input only raises flags: RequestActivation,
 * or the tension handling in Think, sets deployTrigger. Think then updates the controller and
 * spends the trigger on a target lock or on DeployNow. The controller shares the skill's timer, so
 * LoadFromDef in Spawn and InitFromItem in ReadPartParams prepare it before use. Decisions are
 * taken on the authoritative copy, while replicas get the request flag and the controller's state
 * from ReadNetState.
 */
#include "Game/Modules/DeployerSkill.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Modules/DeployerLogic.h"
#include "Core/Base/Log.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS(DeployerSkill, CarSkill);

namespace {
constexpr i32 kActivityFire = 16;
}  // namespace

DeployerSkill* AsDeployerSkill(EngineEntity* entity) {
  return entity && entity->IsA(DeployerSkill::s_class) ? static_cast<DeployerSkill*>(entity) : nullptr;
}

// The pointer leads into the skill or to the car's own controller, so it lives no longer than its
// holder and is not the caller's to delete.
DeployerLogic* GetDeployer(EngineEntity* entity) {
  if (DeployerSkill* skill = AsDeployerSkill(entity)) return &skill->logic;
  Car* car = AsCar(entity);
  return car ? car->GetDeployer() : nullptr;
}

const SpellDef* GetAuraSpellDef(const ScriptTable& def, StringView carName, const char* key) {
  const char* text = nullptr;
  if (!def.GetString(key, text) || !text || !text[0]) return nullptr;
  const SpellDef* spell = SpellDefTable::Get().FindByName(StringView(text));
  if (spell && spell->target == SpellAuraTarget::SELF && spell->aura.auraType != SpellAuraType::NONE) return spell;
  CORE_LOG(LOG_WARNING, "%.*s %s should have 'target' == SELF and aura", int(carName.len), carName.ptr, text);
  return nullptr;
}

namespace {
// The car's own deployer: the deployer module's controller with the car as owner and a timer of its own.
void SetUpCabinDeployer(Car& car, const ScriptTable& def) {
  auto text = [&def](const char* key) {
    const char* v = nullptr;
    return def.GetString(key, v) && v && v[0];
  };
  // An empty key counts as absent, so a table with neither key filled leaves the car without a
  // controller, as does the mode None.
  if (!(text("deploy_def") || text("deploy_design")) || car.m_deploymentMode == EDeploymentMode::None) return;
  // A repeated call keeps the first controller and its timer. Another definition takes effect only
  // after ReleaseCabinDeployer.
  if (car.m_deployer) return;
  const StringView name = car.Def() ? car.Def()->Name() : StringView();
  // The car owns both objects. The timer comes first because the controller is built on its
  // address.
  car.m_deployerTimer = new SkillTimer();
  car.m_deployerTimer->owner = &car;
  car.m_deployer = new DeployerLogic(&car, car.m_deployerTimer);
  car.m_deployer->LoadFromDef(car.Def(), &def);
  car.m_autoDeployer = car.m_deploymentMode == EDeploymentMode::AutomaticAllyNear;
  if (car.m_autoDeployer) {
    f32 distance = 0.0f;
    def.GetFloat("autodeployer_max_distance", distance);
    // A missing, negative, infinite or NaN distance becomes 0; 30 stays 30.
    car.m_autoDeployerMaxDistance = std::isfinite(distance) && distance > 0.0f ? distance : 0.0f;
  }
  car.m_deployerAuras.Clear();
  // A key without a usable aura still adds a null entry, so index 0 belongs to the first key and
  // index 1 to the second. Readers of the list must expect nulls. One usable aura is enough to
  // make the deployer automatic in any mode.
  for (const char* key : {"deployer_auraspell", "deployer_auraspell2"}) {
    const SpellDef* aura = GetAuraSpellDef(def, name, key);
    car.m_deployerAuras.PushBack(aura);
    if (aura) car.m_autoDeployer = true;
  }
  car.m_ability.deployerPresent = 1;
}

void ReleaseCabinDeployer(Car& car) {
  if (!car.m_deployer) return;
  // The units go while the controller that tracks them still exists. The controller is then
  // deleted before the timer it points to.
  car.m_deployer->RemoveAllUnits(!car.IsReplica());
  delete car.m_deployer;
  car.m_deployer = nullptr;
  delete car.m_deployerTimer;
  car.m_deployerTimer = nullptr;
  car.m_deployerAuras.Clear();
}

bool CabinDeployerReady(const Car& car) {
  const DeployerLogic* d = car.GetDeployer();
  // The car being alive stands in for the power state that DeployerSkill passes to the same check.
  return d && d->CanDeploy(!car.IsKilled(), false);
}
// The built-in deployer's charge cycle: slots, cooldown and the end of a spent charge.
void CabinDeployerUpdate(Car& car, bool /*manual*/) {
  // Fire input and tension are both passed as false, so this update carries no press for the
  // controller to act on.
  if (DeployerLogic* d = car.GetDeployer()) d->Update(false, false, !car.IsKilled());
}
}  // namespace

EngineEntity* BotForcedTarget(EngineEntity& bot) {
  const Car* car = AsCar(&bot);
  return car ? car->GetAiTarget() : nullptr;
}

void SetBotForcedTarget(EngineEntity& bot, EngineEntity* target) {
  Car* car = AsCar(&bot);
  if (!car) return;
  // The bot's AI takes it as its target (none: it drops the one it had); clients see the change.
  car->SetAiTarget(target);
}

// IsVisibleToCar takes the target first and the observing car second, the reverse of this hook.
bool CarDetects(const Car& car, const EngineEntity& target) { return IsVisibleToCar(&target, car); }

// Bit n of the mask stands for group n: with a mask of 5 (binary 101), groups 0 and 2 are allowed
// and group 1 is not. The range test comes before the shift, so a negative group never becomes a
// shift count.
bool BotMayUseModule(const Car& car, i32 group) {
  // The bot drives the car and the script has left that group's modules to it.
  return car.m_aiActive && group >= 0 && group < 8 && (car.m_script.ai.weaponGroupMask & (1u << group)) != 0;
}

void InstallCabinDeployerHooks() {
  DeployerServices& deployer = GetDeployerServices();
  // These services are filled only while empty, so a rule installed earlier stays in force. The
  // car skill and ability entries further down are overwritten on each call.
  if (!deployer.botMayUseModule) deployer.botMayUseModule = &BotMayUseModule;
  if (!deployer.detectable) deployer.detectable = &CarDetects;
  if (!deployer.botForcedTarget) deployer.botForcedTarget = &BotForcedTarget;
  if (!deployer.setBotForcedTarget) deployer.setBotForcedTarget = &SetBotForcedTarget;
  InstallDeployDamageHooks();
  CarSkills().setUpCabinDeployer = &SetUpCabinDeployer;
  CarSkills().releaseCabinDeployer = &ReleaseCabinDeployer;
  CarAbilities().manualDeployerReady = &CabinDeployerReady;
  CarSkills().deployerUpdate = &CabinDeployerUpdate;
}

DeployerSkill::DeployerSkill() : logic(this, &timer) { SetClass(&s_class); }

void DeployerSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarSkill::Spawn(transform, defTable, xmlNode);
  const ScriptTable* t = defTable && defTable->IsTable() ? defTable : nullptr;
  const char* hint = nullptr;
  // A missing or empty hint keeps the value aiHint already has, which starts as kAiHintEnemyClose.
  if (t && t->GetString("ai_activation_hint", hint) && hint && *hint) aiHint = ParseAiActivationHint(hint);
  tensionMechanic = false;
  if (t) t->GetBool("tension_mechanic", tensionMechanic);
  logic.LoadFromDef(Def(), t);
}

void DeployerSkill::ReadPartParams(const SkillTimingArgs& args) {
  // A deployer that places shields works longer with the shields' work-time modifier.
  const ClassDescriptor* placed = logic.deployDef ? logic.deployDef->classRecord : nullptr;
  if (placed && placed->IsA(ProjectileShield::s_class)) {
    // The bonus goes into a copy, as the caller's arguments are const: 0.1 in extra[0] with a
    // modifier of 0.2 reaches the base as 0.3.
    SkillTimingArgs withShield = args;
    withShield.extra[0] += ShieldsWorkTimeModifier(*this);
    CarSkill::ReadPartParams(withShield);
  } else {
    CarSkill::ReadPartParams(args);
  }
  // Runs after the base has read the parameters, whichever branch was taken.
  logic.InitFromItem(*this);
}

void DeployerSkill::SetHidden(bool hidden) {
  CarSkill::SetHidden(hidden);
  RefreshVisuals();
}

i32 DeployerSkill::GetMaxAmmo() const {
  const AmmoStore& a = logic.ammo;
  if (a.kind == kCarAmmoOwn) return a.maximum;
  const Car* car = a.GetCar();
  // The kind indexes the car's table of maxima, hence the range test. Off a car, or with an
  // unknown kind, the maximum is 0.
  return car && a.kind >= 0 && a.kind < static_cast<i32>(kCarAmmoKinds) ? car->m_script.ammoMax[a.kind] : 0;
}

bool DeployerSkill::IsAmmoFull() const {
  // An own count of -1 means unlimited and reports full here, before it could be compared with the
  // maximum.
  if (!UsesAmmo()) return true;
  return GetAmmo() >= GetMaxAmmo();
}

void DeployerSkill::RefillAmmo(f32 fraction, CarPart* source) {
  Car* car = FindParentCar();
  // Only the authoritative copy refills, and a NaN or infinite fraction is dropped before it can
  // reach the count.
  if (!car || IsReplica() || !std::isfinite(fraction)) return;
  AmmoSetupSource from;
  from.def = Def() && Def()->scriptTable && Def()->scriptTable->IsTable() ? Def()->scriptTable : nullptr;
  from.defName = Def() ? Def()->Name().ptr : "?";
  from.item = GetEntityKepItem(this);
  logic.ammo.Setup(from, "deploy_ammo", false, car, nullptr, fraction, 1.0f, source);
}

bool DeployerSkill::IsActive() const {
  if (g_FrameTimer.gameTime < timer.workEnd) return true;
  // An entry can outlast its unit, so the list's size does not tell whether one still stands.
  for (u32 i = 0; i < logic.units.Size(); ++i)
    if (logic.GetUnit(i)) return true;
  return false;
}

f32 DeployerSkill::GetDeactivationHoldTime() const {
  // Zero marks that no hold is running; without this test the whole game time would be returned. A
  // hold begun at 12.0 gives 0.5 at 12.5.
  if (logic.deactivationHoldStart == 0.0) return 0.0f;
  return static_cast<f32>(std::max(0.0, g_FrameTimer.gameTime - logic.deactivationHoldStart));
}

// True means the request was queued, not that a unit will appear: Think may still refuse it.
// Several presses before the next think make one request.
bool DeployerSkill::RequestActivation(bool) {
  CORE_CHECK(!IsReplica());
  if (deployTrigger || tensionMechanic) return false;
  deployTrigger = true;
  return true;
}

void DeployerSkill::Think() {
  CarSkill::Think();
  Car* car = FindParentCar();
  const bool powered = !PowerDisabled();
  // The part's perk decides whether damage to the units drives the drone vendetta.
  logic.vendettaPerk = m_perkMechanics == static_cast<u32>(PerkMechanic::DRONE_VENDETTA);
  if (logic.vendettaPerk && perk.def) {
    // A perk that names no duration refunds one cooldown per stack.
    logic.vendettaPerkDuration = perk.def->perk_duration > 0.0f ? perk.def->perk_duration : 1.0f;
    logic.vendettaDamageMul = perk.def->perk_damage_mul;
    // A perk that names no "perk_param" scales the units' shots by one per stack.
    logic.vendettaPerkParam = perk.def->perk_param != 0.0f ? perk.def->perk_param : 1.0f;
    logic.vendettaSound = perk.def->perkSound;
  }
  // The fire input is the car's own control state: the module's group held (or fire all) on a car
  // that is alive, not blocked and driven.
  const bool held = car && car->IsGroupFiring(static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
  if (!IsReplica()) {
    if (tensionMechanic && !deployTrigger) {
      // ComputeDeployTransform with null only asks whether a spot exists. It stands last, so it
      // runs only once ammunition, power, slots and capacity have passed.
      const bool possible = logic.HasAmmo() && powered && logic.slots.Size() > 0 && logic.RemainingCapacity() > 0 &&
                            logic.ComputeDeployTransform(nullptr);
      // A press sets deployRequested once a deploy is possible, even if the input was already held
      // for some frames. Holding on changes nothing more. The first think without the input clears
      // the flag and raises deployTrigger, which is spent further down in the same think.
      if (deployRequested && !held) {
        // Once requested, the release always triggers; the deploy path checks again.
        deployRequested = false;
        deployTrigger = true;
      } else if (!deployRequested && held && possible) {
        deployRequested = true;
      }
    }
  }
  // Comes after the tension step, so on release the controller already sees the tension as ended,
  // and before the lock and deploy checks, so they judge this frame's state.
  logic.Update(held, IsTensionHeld(), powered);
  if (!IsReplica()) {
    // A lock awaiting confirmation goes first and is tried on each think. A trigger arriving
    // meanwhile is dropped below.
    if (logic.lockConfirmationEnd != 0.0) {
      if (logic.CommitLock()) PlayReactivateEffects();
    } else if (deployTrigger) {
      // When a target can be locked, the press is spent on the lock and places no unit, even if
      // CommitLock fails.
      if (logic.CanLockNow()) {
        if (logic.CommitLock()) PlayReactivateEffects();
      } else if (car && MayDeploy(*car) && logic.CanDeploy(powered, false)) {
        DeployNow();
      }
    }
    // Cleared even after a refusal, so a press that could not be served does not deploy by
    // surprise later.
    deployTrigger = false;
  }
  // Idle starts only when nothing plays or the last activity has ended, which lets the fire
  // activity run out first. Replicas do this too.
  if (m_renderModel && (CurrentActivity() == kActivityNone || IsActivityFinished()) &&
      ModelHasActivity(*m_renderModel, kActivityIdle))
    StartActivity(kActivityIdle, false);
}

bool DeployerSkill::PowerDisabled() const {
  const PowerComponent* power = FindPowerComponent(this);
  // A part without a power component counts as powered.
  return power && power->IsDisabled();
}

bool DeployerSkill::MayDeploy(const Car& car) const {
  const i32 slot = GetEntityPlayerIndex(&car);
  // Indices 0 to 31 are player slots. Any other index falls to the bot rule, and with no rule
  // installed the deploy is allowed.
  if (slot >= 0 && slot < 32) return true;
  const DeployerServices& s = GetDeployerServices();
  return !s.botMayUseModule || s.botMayUseModule(car, static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
}

void DeployerSkill::DeployNow() {
  const DeployerServices& s = GetDeployerServices();
  Vec3 position;
  EngineEntity* unit = nullptr;
  if (s.spawnUnit) {
    unit = s.spawnUnit(*this, logic, &position);
    // The service's unit is registered here, whereas SpawnUnit registers its own; doing it for
    // both would enter that unit twice.
    if (unit) logic.RegisterUnit(unit);
  } else {
    Transform at;
    if (logic.ComputeDeployTransform(&at)) unit = logic.SpawnUnit(at);
    position = at.position;
  }
  if (!unit) return;
  PlayDeployEffects(position);
  PlayActivateEffects();
  // SwitchFireActivity makes the same test, but only for the local model. Here it also keeps the
  // call from going out to the clients.
  if (!(m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) SendSwitchFireActivity();
}

void DeployerSkill::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  CarSkill::Precache(set, def, element);
  if (def.scriptTable && def.scriptTable->IsTable()) PrecacheDeployKeys(set, *def.scriptTable);
}

void DeployerSkill::PrecacheDeployKeys(PreservedAssetSet& set, const ScriptTable& table) {
  const ScriptTable* t = &table;
  const char* name = nullptr;
  if (t->GetString("preview_model", name) && name && *name) set.AddModel(NameTable::Intern(StringView(name)));
  name = nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* deploy = nullptr;
  if (t->GetString("deploy_def", name) && name && *name && defs) deploy = defs->Find(NameTable::Intern(name));
  // The preview model is already in the set, so a table without a known deploy definition still
  // gets that much.
  if (!deploy) return;
  // What the deployed unit's own class loads, and a pole's beam, deploy and work effects.
  PrecacheHandlerTable::Precache(set, *deploy, nullptr);
  const ScriptTable* d = deploy->scriptTable && deploy->scriptTable->IsTable() ? deploy->scriptTable : nullptr;
  bool pole = false;
  if (d) d->GetBool("is_electric_pole", pole);
  // Past this point d is not null, because pole can only become true through it.
  if (!pole) return;
  for (const char* key : {"deploy_effect", "electric_pole_beam_effect", "work_effect"}) {
    const char* v = nullptr;
    if (d->GetString(key, v) && v && *v) set.AddEffect(NameTable::Intern(StringView(v)));
  }
}

void DeployerSkill::OnDestroyed(const DamageInfo& killingDamage) {
  CarSkill::OnDestroyed(killingDamage);
  // A replica leaves its units alone here.
  if (!IsReplica()) logic.DestroyUnits(true);
}

void DeployerSkill::Remove() {
  // Units go before the base removes the module they belong to. The flag tells the controller
  // whether this copy is the authoritative one.
  logic.RemoveAllUnits(!IsReplica());
  CarSkill::Remove();
}

void DeployerSkill::SwitchFireActivity() {
  if (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) return;
  if (m_renderModel && ModelHasActivity(*m_renderModel, kActivityFire)) StartActivity(kActivityFire, false);
}

void DeployerSkill::SendSwitchFireActivity() {
  SwitchFireActivity();
  // The local model has switched by now. The message holds the id byte, the hash of the handler's
  // name and the network id, in that order; renaming the call changes the hash that receivers must
  // match.
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    message.WriteU8(NamedCallSend::kMessageId);
    message.WriteUInt32(GameRpcManager::RpcHash(StringView("SwitchFireActivity")));
    message.WriteUInt32(NetworkId());
    NamedCallSend::ToClients(message, 32, true);
  }
}

void DeployerSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarSkill::WriteNetState(context, stream);
  // Only channel 0 carries this class's fields. ReadNetState has to make the same test and read in
  // the same order, or every later value is misread.
  if (context.channel != 0) return;
  stream.WriteBool(deployRequested);
  logic.WriteNetState(context, stream);
}

bool DeployerSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarSkill::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  // Read into a local first, so a failed stream leaves deployRequested as it was. A failure in the
  // controller's part comes after the flag is stored.
  const bool requested = stream.ReadBool();
  if (stream.failed) return false;
  deployRequested = requested;
  return logic.ReadNetState(context, stream);
}

// Looks at the car's parts only, not at its built-in controller. Two turrets and a drone give
// turret and quadrocopter true and car false.
DeployedUnitKinds DeployedKindsOf(const Car& car) {
  DeployedUnitKinds kinds;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    DeployerSkill* deployer = AsDeployerSkill(car.PartAt(i));
    if (!deployer) continue;
    for (u32 u = 0; u < deployer->logic.units.Size(); ++u) {
      const EngineEntity* unit = deployer->logic.GetUnit(u);
      if (!unit) continue;
      if (unit->IsA(Turret::s_class))
        kinds.turret = true;
      else if (unit->IsA(Quadrocopter::s_class))
        kinds.quadrocopter = true;
      else if (unit->IsA(Car::s_class))
        kinds.car = true;
    }
  }
  return kinds;
}
