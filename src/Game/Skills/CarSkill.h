// The base of every activatable car module (a skill): boosters, shields, stealth devices, spell casters,
// deployers, two-state devices. A skill is a welded car part that adds a work and cooldown timer
// (`SkillTimer`), the perk bookkeeping of its next cooldown and work period, the HUD's cooldown and work
// queries, the presentation of its four events (0 activate, 1 deactivate, 2 reactivate, 3 deploy) with
// their forwarding to clients as entity notifications, autonomous use in a leviathan's autonomous weapon
// groups, and the replication of its timer and weapon group.
//
// The base never starts a work period or a cooldown itself: a derived module implements
// `RequestActivation` and its own think and calls the timer, the effects and the queries below. State
// changes happen on the authoritative copy only; a replica takes the timer from snapshots. Main thread
// only.
//
// Wire forms (entity notifications, bits most significant first):
//   0 activate, 2 reactivate: no payload.
//   1 deactivate: 1 bit "detail follows"; then value (raw f32), position (ShortVec3, 64 bits), rotation
//     (PackQuaternion32), scale x, y, z (raw f32 each).
//   3 deploy: position (ShortVec3, 64 bits).
// Network state after the part's: work end, cooldown end, current cooldown, current work (delta-coded
// f32; times on the server's clock, 0 = not running), then the weapon group (delta-coded u8).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Entity/SkillTimer.h"

class BitStream;
class Car;
class CarSkill;
namespace DamageItems {
struct ItemRef;
}
class EffectEntity;
struct PreservedAssetSet;

// The AI activation hint kinds a skill may name ("ai_activation_hint" and the like).
enum CarSkillAiHint : i32 {
  kAiHintNone = 0,
  kAiHintEnemyVisible = 1,
  kAiHintEnemyClose = 2,
  kAiHintDamage = 3,
  kAiHintDefend = 4,
  kAiHintBuffAlly = 5,
  kAiHintHealAlly = 6,
  kAiHintReloadWeapon = 7,
};

// The optional detail of a deactivation (the hit that broke a shield): effect parameter 0 and the local
// transform of the deactivation effect.
struct DeactivateInfo {
  f32 value = 0.0f;
  Transform transform;
};

class CarSkill;
// The parameters of a shield's deactivation effect: the impact time (parameter 0) and the impact transform
// as the effect's own when there is an impact; the local view's factor of the shield (1); 1 when `owner`
// is an enemy of the local player's group, group 1 without a local player (2); the active effect
// override's value, 0.5 without one (3).
void SetShieldDeactivateParams(EffectEntity& effect, const CarSkill& shield, const EngineEntity& owner,
                               const f32* impactTime, const Transform* impactTransform);

// What a skill asks of subsystems that are not in yet. Each hook is optional; the answer without it is
// given beside it. The AI installs the hint test, the item and perk tables the perk lookups, the shield
// and the projectile shield their presentation values.
struct CarSkillServices {
  // Whether hint `kind` of `skill` holds for the car at `range` metres with `count` (false).
  bool (*evaluateAiHint)(Car& car, const EngineEntity& skill, i32 kind, f32 range, i32 count) = nullptr;
  // The perk named by an item definition's perk field (false: the item table has no such item).
  bool (*itemDefinitionPerk)(u32 itemName, u32* perkName) = nullptr;
  // A float of a perk definition's script table (false: no such perk or no table, nothing added).
  bool (*perkFloat)(u32 perkName, const char* key, f32* out) = nullptr;
  // The bone the skill's shield component attaches its effects at (0 without a shield component);
  // null or false: the skill has no shield component.
  bool (*shieldBone)(const EngineEntity& skill, i32* bone) = nullptr;
  // The projectile shield's effect factor of the local view for the skill's shield (1).
  f32 (*shieldEffectFactor)(const EngineEntity& skill) = nullptr;
  // The active effect-override definition's deactivation value (false: none active, 0.5 is used).
  bool (*overrideEffectValue)(f32* out) = nullptr;
  // ---- the gameplay focus switch of a two-state module ----
  // The local player view's focus entity handle; false: there is no player view.
  bool (*playerViewFocusEntity)(EntityHandle* handle) = nullptr;
  // Sets the player view's gameplay focus-switch flag (none).
  void (*setPlayerViewFocusSwitch)(bool on) = nullptr;
  // Whether the gameplay rules allow a gameplay focus entity (false).
  bool (*rulesAllowFocusEntity)() = nullptr;
  // Adds one to the focus-switch counter of the slot's battle statistics (none).
  void (*countFocusSwitch)(i32 slot) = nullptr;
  // The shield work-time value the item defines for its level (false: none, 0 is used).
  bool (*itemShieldWorkTime)(const DamageItems::ItemRef& item, f32* out) = nullptr;
  // The bonus sources the car holds for its skill (equipment records, perk list, modifier definition,
  // PvE set, the owner's modifier table); none: the skill reads its item alone.
  void (*carTimingArgs)(const Car& car, const CarSkill& skill, SkillTimingArgs* args) = nullptr;
};
CarSkillServices& GetCarSkillServices();

class CarSkill : public CarPart {
 public:
  static ClassDescriptor s_class;
  CarSkill();

  // The part's spawn, then weapon group 5 (the modules' default until the car design sets another).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The part's think, the perk bonus, then (authoritative copy only) autonomous use.
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool CanEmitDeathBlow() const override;
  // The part stops: broken off (its health ran out) or removed (with its car too). `OnDetached` runs
  // once, before the part's own handling.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  void Remove() override;
  // What a module does when it stops (boosting ends, maintained auras go); nothing by default.
  virtual void OnDetached() {}

  // The timer's base lengths and flags from the item and its bonuses, and the perk cooldown sum of the
  // item's perks. Runs at spawn and after every parts refresh of its car (`ReadCarParams`).
  virtual void ReadPartParams(const SkillTimingArgs& args);
  // The read of a parts refresh: with the bonus sources of the car (`carTimingArgs`).
  void ReadCarParams(const Car& car);
  // The cooldown bonus of the skill's own stacking perk (kinds 118 value, 119 stacks); the part's perk
  // mechanics keep their own overload.
  using CarPart::UpdatePerk;
  virtual void UpdatePerk();

  // ---- queries (HUD, AI, other modules) ----
  f32 GetCooldownTime() const;  // the running cooldown's length, else the base cooldown
  f32 GetCooldownLeft() const;  // seconds, never below 0
  bool IsCoolingDown() const override;
  void ResetCooldown() { timer.cooldownEnd = 0.0; }
  // A cooldown of the base length through the timer (modifiers and pending perk values apply).
  void StartCooldown();
  // A work period through the timer (the pending work modifier applies).
  void StartWork(f32 length, f32 minimum);
  f32 GetWorkTime() const override;  // the running work period's length, else the base work time
  virtual f32 GetWorkLeft() const;  // seconds, never below 0
  // Working: the game clock is before the work end.
  virtual bool IsActive() const;
  bool HasAmmo() const { return true; }
  bool DisablesStealth() const { return m_disablesStealth && IsActive(); }
  static constexpr i32 GetPartKind() { return 5; }
  static constexpr bool IsCarSkill() { return true; }

  // ---- activation (derived modules) ----
  // Whether RequestActivation may start the module now (the car applies perk modifiers only then).
  virtual bool CanActivate() { return true; }
  // The module's answer to its group's command (or its own autonomous use); true when it changed
  // something. The base changes nothing.
  virtual bool RequestActivation(bool pressed);
  // Which of the car's perk totals the skill keeps (Other: none).
  virtual CarSkillKind SkillKind() const { return CarSkillKind::Other; }
  // The spell skill's opt-out of the car's work modifier.
  virtual bool IgnoresWorkPerk() const { return false; }
  virtual bool IsAutonomousGroup() const;
  virtual bool TryAutoActivate();
  virtual i32 GetAiActivationHint(const Car& /*car*/) const { return kAiHintNone; }
  virtual f32 GetAiOptimalDistance() const { return 0.0f; }
  virtual f32 GetAiHintDelay() const { return 0.0f; }
  virtual i32 GetAiHintCount() const { return 0; }
  virtual bool IsUseBlocked() const { return false; }
  // Whether the AI must leave the module alone: the part's own action test.
  bool IsAiUseBlocked() const { return IsActionBlocked(); }
  // The hint gate: hint `GetAiActivationHint` must hold without a break for `GetAiHintDelay` seconds;
  // each firing restarts the wait.
  bool AiHintHolds(Car& car);

  // ---- presentation of the events ----
  void PlayActivateEffects();
  void PlayDeactivateEffects(const DeactivateInfo* info);
  void PlayReactivateEffects();
  void PlayDeployEffects(const Vec3& position);
  // The handler of the remote call "EmitStartDelayEffect".
  void PlayStartDelayEffects();

  // The hint kind of a name (case matters); null or unknown: 0.
  static i32 ParseAiActivationHint(const char* name);
  // The part's precache, then the four named effects.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The deactivation payload as notification 1 carries it; false when it does not read.
  static void WriteDeactivateInfo(BitStream& out, const DeactivateInfo* info);
  static bool ReadDeactivateInfo(BitStream& in, bool* hasDetail, DeactivateInfo* info);

  // The car's perk totals of the skill, consumed by the next StartCooldown (neutral 0, 1, 0).
  CarSkillPerkTotals& PendingPerkTotals() { return m_pending; }
  const SkillBonuses& Bonuses() const { return m_bonuses; }

  SkillTimer timer;
  f64 aiHintSince = 0.0;        // game time the hint must still hold until; 0 while it does not hold
  f32 perkCooldownMul = 0.0f;   // the item's perks' "perk_cooldown_mul" sum

 protected:
  // The spawn's read: the only one that fills the module's ammunition (a later read keeps its share).
  void ReadSpawnParams();
  bool SpawnRead() const { return m_spawnRead; }
  // The car's perk totals moved into the timer's one-shot bonuses and back around a timer call.
  void SyncPendingIn();
  void SyncPendingOut();
  // The sound key through the car's part sounds and the effect key spawned attached at `bone`.
  EffectEntity* PlayEventPresentation(Car& car, const char* soundKey, bool soundFlag, const char* effectKey, i32 bone);

  SkillBonuses m_bonuses;  // cooldownBonus is the perk cooldown bonus
  CarSkillPerkTotals m_pending;
  bool m_detachHandled = false;
  bool m_spawnRead = false;
  bool m_disablesStealth = false;     // "disable_stealth"
  bool m_explosiveWhenActive = false;  // "explosive_when_active"
};

CarSkill* AsCarSkill(EngineEntity* entity);
// The value of the car's perk parameter list for the part's item (`CarItems().perkParameter`): 0 off a
// car, without the list or the key, when the key leaves the item out, or when it is not finite.
f32 CarPerkParameter(const CarPart& part, const char* key);
