// The car module that places units in the world (turrets, drones, electric poles, bot cars). A skill
// with an embedded deploy controller: it turns the player's or the bot's input into a deploy request,
// drives the controller and answers the car's, the HUD's and the bots' skill queries from its state.
// With the tension mechanic a deploy happens on release of the held fire input instead of on a press.
//
// Network state after the skill's: the deploy-requested flag (delta-coded bool), then the controller's. Requests are taken on
// the authoritative copy only; main thread only.
#pragma once
#include "Game/Skills/CarSkill.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Modules/DeployerLogic.h"

class ScriptTable;
struct SpellDef;

class DeployerSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  CarSkillKind SkillKind() const override { return CarSkillKind::Deployer; }
  DeployerSkill();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void ReadPartParams(const SkillTimingArgs& args) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The skill's effects, the preview model, the deployed definition's own assets and a pole's effects.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // What a definition's deploy keys need: the preview model, the deployed unit's definition through
  // its class, and a pole's beam, deploy and work effects (a module's or a cabin's keys alike).
  static void PrecacheDeployKeys(PreservedAssetSet& set, const ScriptTable& table);
  // The module's death takes its units with it, with their own death effects.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The units and the preview leave with the module (no death effects).
  void Remove() override;
  // The module and its children, then its visuals.
  void SetHidden(bool hidden) override;
  // The slots' pre-deploy models after a change of the module's look.
  void RefreshVisuals() { logic.RefreshSlotModels(); }

  // False only once the work period is over and no unit is left.
  bool IsActive() const override;
  bool IsTensionHeld() const { return tensionMechanic && deployRequested; }
  bool HasAmmo() const { return logic.HasAmmo(); }
  // The deploy ammunition: the module's own count and maximum, or the car's of the kind it names.
  i32 GetAmmo() const { return logic.ammo.GetCount(); }
  i32 GetMaxAmmo() const;
  // The ammunition comes from the car, or the own count is limited.
  bool UsesAmmo() const { return logic.ammo.kind != kCarAmmoOwn || logic.ammo.count != -1; }
  bool IsAmmoFull() const override;
  const char* GetAmmoKeyName() const override { return "deploy_ammo"; }
  // On a car: "deploy_ammo" read again with the module's item, adding `fraction` of the maximum for
  // `source` (a refill by a part's perk).
  void RefillAmmo(f32 fraction, CarPart* source) override;
  bool IsWindingDown() const { return logic.deactivationHoldStart != 0.0; }
  f32 GetDeactivationHoldTime() const;
  // A one-shot deploy request for the next think; refused while one waits or with the tension mechanic.
  bool RequestActivation(bool pressed) override;
  bool CanLockTargets() const { return logic.HasSingleUnit() && logic.manualLock; }
  bool CanActivate() override { return logic.CanDeploy(!PowerDisabled(), false); }
  bool GetLockCandidate(bool respectAnimation) const { return logic.GetLockCandidate(respectAnimation) != nullptr; }
  bool HasLockedTarget(bool requireAnimationDone) const {
    return logic.HasSingleUnit() && logic.GetUnitTarget() &&
           (!requireAnimationDone || g_FrameTimer.gameTime >= logic.lockAnimationEnd);
  }
  i32 GetAiActivationHint(const Car& /*car*/) const override { return aiHint; }
  f32 GetAiOptimalDistance() const override { return logic.aiOptimalDistance; }
  bool IsUseBlocked() const override { return logic.placementBlocked; }

  // The handler of the remote call "SwitchFireActivity": the model's FIRE activity from its start.
  void SwitchFireActivity();
  // The handler here, then (server) the call to the clients.
  void SendSwitchFireActivity();

  // The autonomous use: the bots' target lock of the single unit; it never deploys.
  bool TryAutoActivate() override {
    logic.BotLock();
    return false;
  }
  // The module's power component reports it switched off.
  bool PowerDisabled() const;
  // The car may place a unit now: a player's car always, a bot car when its module use allows.
  bool MayDeploy(const Car& car) const;
  // Placement, spawn and the effects of one deploy; nothing is spent when either fails.
  void DeployNow();

  DeployerLogic logic;
  bool deployRequested = false;
  bool deployTrigger = false;
  i32 aiHint = kAiHintEnemyClose;
  bool tensionMechanic = false;
};

DeployerSkill* AsDeployerSkill(EngineEntity* entity);
// The spell a deployer aura key names when it is an aura aimed at its holder; absent or empty: null
// without a word, anything else: null with a warning.
const SpellDef* GetAuraSpellDef(const ScriptTable& def, StringView carName, const char* key);
// A deployer module's controller, or a car's built-in deployer while it has one; null otherwise.
DeployerLogic* GetDeployer(EngineEntity* entity);
// What a placed unit's damage takes from its car and its placing part: the car's outgoing damage
// multiplier (of no particular kind; 1 for what is no car) and the part's spot boost (0 for what is no
// part), installed at start-up.
f32 CarDeployDamageScale(EngineEntity& car);
f32 PartDeployDamageModifier(EngineEntity& part);
void InstallDeployDamageHooks();
// A bot car unit's forced target: its AI's scripted enemy (set: replicated, none drops it).
EngineEntity* BotForcedTarget(EngineEntity& bot);
void SetBotForcedTarget(EngineEntity& bot, EngineEntity* target);
// The car detects the target: its radar and auras let it see it.
bool CarDetects(const Car& car, const EngineEntity& target);
// A car without a player slot may use its module of the weapon group: its bot drives it and the group
// is among the bot's enabled weapon groups.
bool BotMayUseModule(const Car& car, i32 group);
// Start-up: the car's ability queries and skill update reach its built-in deployer, and the deploy
// takes the bot rule.
void InstallCabinDeployerHooks();

// What the car's deployer modules have placed that still stands: a turret, a drone, a car.
struct DeployedUnitKinds {
  bool turret = false;
  bool quadrocopter = false;
  bool car = false;
};
DeployedUnitKinds DeployedKindsOf(const Car& car);
