// A part welded to a car (cabin, running gear, weapons, decor): the entity of its own model, a child
// of its car. What the car's physics and running-gear set-up read of it lives here: its running-gear
// kind and compatibility flags from the definition, the placement flags the set-up writes, the hull
// flags. The part's own behaviour (equipping, activation, perks) belongs to the car parts' code, which
// extends this class. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/GameEntity/AnimatedEntity.h"

class BitStreamDelta;
class Car;
class EffectEntity;
class CarModifierSet;
class CollisionModel;
struct DamageInfo;
struct SnapshotContext;

// The running-gear kind of a part, from the definition's "type".
enum EWheelType : u8 {
  kWheelHover = 0,
  kWheelHoverPlatform = 1,
  kWheelTrack = 2,
  kWheelRegular = 3,
  kWheelSteering = 4,
  kWheelLeg = 5,
  kWheelWheelingLeg = 6,
  kWheelPropeller = 7,
  kWheelTailPropeller = 8,
  kWheelVerticalLeg = 9,
  kWheelNone = 10,
};
// The kind a "type" text names; none for any other text (case counts).
EWheelType WheelTypeFromName(StringView name);

// The perk a car or a part carries: the upper limits of its perk definition when it has one
// ("max_stack", "perk_max_value"; the perk code fills them), its stack and its value.
struct PerkDef;
struct CarPerkState {
  bool hasDef = false;
  i32 maxStack = 0;
  f32 maxValue = 0.0f;
  i32 stack = 0;
  f32 value = 0.0f;
  // The cabin perk's definition and the rest of its state (CarPerks.h): the burst flag, the auxiliary
  // value, the two timers (game times, 0 unset) and the presentation handles.
  const PerkDef* def = nullptr;
  bool active = false;
  f32 aux = 0.0f;
  f64 timer = 0.0;
  f64 timer2 = 0.0;
  bool chargeSoundPlayed = false;
  i32 workSound = -1;
};

// What a parameter read takes besides the part (CarPartParams.cpp): at the part's own spawn nothing but
// `initial`; the car's recomputation gives its parts, its health factor, the car whose hero counts and
// its gameplay modifiers.
struct PartParamsArgs {
  bool initial = true;
  const class CarPart* cabin = nullptr;   // the cabin's view, counted before the parts
  class CarPart* const* parts = nullptr;  // the car's parts (the part itself among them)
  u32 partCount = 0;
  f32 healthScale = 1.0f;  // used at least 0.001
  const Car* heroCar = nullptr;
  const CarModifierSet* modifiers = nullptr;
  i32 modifierClass = 0;  // the modifiers count only below 3
};

class CarPart : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  CarPart();

  // Reads the keys below from the definition, then the animated entity's spawn, then the flags and
  // damage phases (non-positive or non-finite phase times become 0).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The animated entity's think, then: a plain part (exactly this class) with nothing left to animate,
  // no damage phases and no indicators stops thinking; damage phases flip on the authoritative side;
  // indicators follow the part's hidden switch.
  void Think() override;
  // A child whose definition sets "weak_point_indicator" joins the indicators and takes their switch.
  void OnChildSpawned(EngineEntity& child, const EntityDef* childDef) override;
  // A welded part has no body of its own: its car's compound carries its shapes and mass.
  void InitPhysics() override {}
  // The part stops working: its sounds on channels 4 and 51, its car's high-acceleration sound for it
  // and its perk spell stop, and it thinks no more. Subclasses release their own sounds and effects,
  // then call this one.
  virtual void Deactivate();
  // A part that a repair put back on `car` rejoins it once the car's structure has been refreshed: it is
  // no longer destroyed, thinks again (it was released while off the car) and moves with the car. A part
  // being removed or one on another car is a broken invariant.
  void CompleteRestore(Car& car);
  // Deactivated first, then out of its car and the world.
  void Remove() override;
  // The car moved this part's running-gear mount (a rescale): the car parts' classes that place
  // something at the mount follow it.
  virtual void OnMountChanged() {}
  // The part was equipped on a running car (a brawl slot's replacement, or a placed part); skills
  // react to it.
  virtual void OnEquipped() {}
  // Whether the part's camera correction applies now for slot 0 or 1 (0: not; weapon classes answer 1
  // or 2 by their state).
  virtual i32 GetCameraCorrectionMode(u32 /*slot*/) const { return 0; }
  // A static body of its own from the definition (a car standing as a prop); true when it has one.
  bool CreateStaticBody() { return CreatePhysicsFromDef(ENTITY_PHYSICS_STATIC, 1); }

  // 0: merged into shared hulls; 1: a hull of its own (tracks and wheels); 2: a pair of hulls of its own
  // (platforms and legs).
  u32 GetPhysicsAttachMode() const;
  // The collision model of the part's render model, null without one.
  const CollisionModel* GetCollisionModel() const;

  EWheelType kind = kWheelNone;
  bool worksWithHovers = true;     // "works_with_hovers": read for movement parts, where it defaults to false
  bool worksWithPlatforms = true;  // "works_with_platforms"
  bool individualCollision = false;  // "individual_collision": never joins another part's hull
  bool blocksOwnProjectiles = true;  // "block_own_projectiles": stops its own car's shots and boxes
  Vec3 cmassTranslation;             // "cmass_translation": the mass sits there, the shapes carry none
  bool multiPart = false;            // made of sub-part entities (their own component says which)
  // Placement, written by the car's running-gear set-up.
  u8 placementAxisFlag = 0;
  u8 placementSideFlag = 0;
  u8 placementFrontFlag = 0;
  u8 placementReversedFlag = 0;
  // The reference wheels are the car's drift wheels: the drift perks boost them (replicated).
  u8 referenceWheelFlag = 0;
  // Hit collision bookkeeping of the car.
  bool hitShapesAdded = false;
  bool hitShapesDirty = false;
  CarPerkState perk;
  // Structure: the part leaves with a removal from here on; a destroyed part that stays on the car as
  // a wreck (keep in place) and has done so (destroyed in place); when it was welded on (game time).
  bool beingRemoved = false;
  bool keepInPlace = false;
  bool destroyedInPlace = false;
  f64 attachTime = 0.0;
  // Movement coefficient of a movement part (0 while it is suspended off the ground; the running gear
  // writes it); the perk machines read it. 1 until written.
  f32 m_movementCoef = 1.0f;

  // ---- replication (CarPartNetState.cpp) ----
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool SkipChannelInSnapshot(i32 channel, u32 skipped) const override { return CanSkipNetChannel(channel, skipped); }
  // Whether the snapshot may leave the channel out after `skipCounter` snapshots in a row without it
  // (0xFFFFFFFF, that is -1: no sent history, never skipped while something still moves).
  bool CanSkipNetChannel(i32 channel, u32 skipCounter) const;
  // The nearest `Car` above the part in the entity tree, null when none.
  Car* FindParentCar() const;
  // Whether the part must not act on its own now (true: blocked): AI thinking off, no car or a car
  // held by a forced parking brake, a playerless car that does not give the part's weapon group to its
  // AI, or rules that keep AI cars back and a car whose AI behaviour is not a companion's, a caravan's
  // or a kamikaze companion's. Weapons' and modules' own tests call it first.
  bool IsActionBlocked() const;
  // The part kind query: false for plain parts; weapons and chain saws compare with their own kinds.
  virtual bool IsPartKind(u32 kind) const {
    (void)kind;
    return false;
  }

  // ---- perk answers (CarPartPerkHooks.cpp) ----
  // The damage protection the part's perk gives now (stored in m_perkProtection; a replica or a part
  // without a car keeps the stored value), with its perk machine's self protection multiply term.
  virtual f32 GetPerkProtection();
  // Dealt damage into the two charge-from-damage mechanics (a share when "perk_param" is above 0).
  u32 AddPerkDamageProgress(const DamageInfo& damage, f32 amount, u32 shares);
  // The part dealt damage / killed: the perk's progress, the perk machine, BLOODTHIRSTY stacks.
  void OnPerkDamageDealt(EngineEntity* victim, const DamageInfo& damage, f32 amount);
  void OnPerkKill(EngineEntity* victim);
  // The perk's emission intensity (m_emissionIntensity) by mechanic, else the perk machine's.
  virtual void UpdateEmissionIntensity();
  // Runs `UpdateEmissionIntensity` on a part with a mesh item and writes the clamped value into the
  // item's emission word when it changed (the part's think).
  void PushEmissionIntensity();
  // Writes `value` (clamped to [0, 1]) straight into the item's emission word, whatever the
  // intensity; nothing without a mesh item.
  void SetModelEmission(f32 value);
  // A perk part keeps thinking for its glow and pushes it from the part's think.
  bool PushesPerkGlowInThink() const;
  bool m_emissionPushed = false;
  f32 m_perkProtection = 0.0f;
  // The protection a grinder perk gives by the car's mass, set by the part's saw with its damage.
  f32 m_grinderProtection = 0.0f;
  // The per-frame mechanics update the car runs for each perk part (CarPartPerkMechanics.cpp);
  // weapons and skills that override it call this one.
  virtual void UpdatePerk(struct CarPerkModifiers& modifiers);
  // Installs the part's perk (null: none): its definition with its limits, its index in the perk table
  // and its mechanics number for the net state, and a fresh state (no stacks, value, progress or timers).
  // The part's first parameter read installs its item's perk so (InstallPartPerks).
  void SetPerk(const PerkDef* def);
  // The part's power component reports it disabled (false without one).
  bool IsSwitchedOff() const;
  // The part does its job: alive, not being removed and not switched off for lack of power.
  virtual bool IsFunctional() const;
  // What the mechanics ask of a part; a plain part answers no (weapons and movement parts answer).
  virtual bool IsWorking() const { return false; }
  // How hard the part works now; a part counts as working for its car's work animation above 1.
  virtual f32 GetWorkValue() const { return 0.0f; }
  virtual bool IsShotInProgress() const { return false; }
  virtual bool HasBurstAmmo() const { return false; }
  virtual bool IsBurstCharged() const { return false; }
  virtual bool IsModeSwitchable() const { return false; }
  virtual bool IsModeSwitched() const { return false; }
  virtual bool IsAmmoFull() const { return true; }
  // The car holds its handbrake while one of its parts asks for it (a charging gun that needs a
  // still car); a plain part never does.
  virtual bool WantsOwnerHandbrake() const { return false; }
  // The ammunition key ("ammo", "deploy_ammo") of a weapon, "" for a plain part; a refill by a perk.
  virtual const char* GetAmmoKeyName() const { return ""; }
  virtual void RefillAmmo(f32 fraction, CarPart* source) {
    (void)fraction;
    (void)source;
  }
  // Drops this part from the targets of the perk's spell and removes the spell (CAST_SPELL_WHEN_MOVE).
  void RemovePerkSpell();
  u32 m_perkSpellEntity = 0;  // the services' handle of that spell (0: none)
  // What the HUD shows for the part: its buff indicator kind and its aim reticle type, both read with
  // the definition (CarPartStateQueries.h).
  virtual i32 GetBuffIndicatorKind() const { return m_buffIndicatorKind; }
  // The length of the part's work period in seconds (0: a part that has none); modules and the
  // shredder's blade answer their own.
  virtual f32 GetWorkTime() const { return 0.0f; }
  // The part waits out a cooldown (a plain part never does); its texture then scrolls at the cooldown
  // speed.
  virtual bool IsCoolingDown() const { return false; }
  virtual i32 GetUiAimType() const { return m_uiAimType; }
  i32 m_buffIndicatorKind = 0;
  i32 m_uiAimType = 0;
  // How the aim shows the part's perk: 0 its progress ("ui_aim_perk_type" "progress" in any case), else
  // another mark (1; a deployer's manual lock shows 12, the unstable lock).
  i32 m_uiAimPerkType = 1;
  f32 m_emissionIntensity = 1.0f;

  // ---- perk presentation (CarPartPerkEffects.cpp) ----
  // Sounds, animation input and the looping perk effect of the part's perk; every think of the car,
  // right after `UpdatePerk`, on every side.
  void UpdatePerkEffects();
  // "perk_charge" once each time the stacks become 1.
  void UpdatePerkChargeSound();
  // Run the handler here, then (server, with a network id) send "EmitCarPartPerkEffect" /
  // "EmitCarPartPerkStackEffect" to the clients.
  void EmitPerkEffect(bool on);
  void EmitPerkStackEffect(u32 stacks);
  // The handlers: the activation effect and sound, and the one-shot effect of a new stack count.
  void PlayPerkEffect(bool on);
  void PlayPerkStackEffect(i32 stacks);
  u32 m_perkFxEffect = 0;  // the looping effect's name (0: none)
  u32 m_perkFxEntity = 0;  // its handle from the presentation services (0: none)

  // ---- parameters and incoming damage (CarPartParams.cpp) ----
  // The fighting values from the item, its perks, the hero, the other parts and the modifiers: maximum
  // health, death blast, collision damage factor, self protection, wheel perk coefficient. Every read
  // starts again from the item; a later (not initial) read keeps a damaged part's health ratio. Weapon
  // and module classes read their own values beside these.
  void ReadPartParams(const PartParamsArgs& args);
  // What the part takes of a damage request aimed at it, before its health applies the common factors
  // (authoritative side): damage phases, a part on a decoration anchor, the attacker's Dynamo hero, the
  // car's structure bonuses, the shield perk, the weak point flag and, for a part that cannot be
  // damaged, the redirection to its car.
  void PrepareIncomingDamage(const DamageInfo& request, DamageInfo& result);
  u8 m_editorFlag = 0;                // the editor's byte, set through the car (`Car::SetEditorFlag`)
  f32 m_itemHealth = 0.0f;            // the item's "health", kept by the initial read
  f32 m_selfProtection = 0.0f;        // the perks' "self_protection_mul"
  f32 m_spotBoost = 0.0f;             // the welded neighbours' spot boost; every read resets it
  f32 m_spotProtection = 0.0f;        // the welded neighbours' spot protection; every read resets it
  f32 m_wheelPerkCoef = 0.0f;         // a movement part's share of an innate perk of its kind
  f32 m_collisionDamageFactor = 0.0f;  // 1 + the collision damage with its multipliers
  bool m_useThresholdSpeedMul = false;
  bool m_carParamsRead = false;  // the car has read the part's values once (its initial read)

  // ---- destruction (CarPartDeath.cpp) ----
  // The part was destroyed in battle: its death spells and the hero's reaction (authoritative side).
  virtual void OnDestroyed(const DamageInfo& killingDamage);
  // The part's car was killed: the part's death spells, as for its own destruction.
  virtual void OnCarKilled(const DamageInfo& killingDamage);
  // Another car was destroyed by `killerPart`, a part of this part's car (authoritative side).
  virtual void OnOwnerCarKill(i32 count, CarPart* killerPart) {
    (void)count;
    (void)killerPart;
  }
  virtual bool HasDeathBlast() const { return m_deathBlastDamage > 0.0f && m_deathBlastRadius > 0.0f; }
  virtual bool CanEmitDeathBlow() const { return HasDeathBlast() && !m_deathBlowEmitted; }
  // The death blow: blast damage around the part's centre, its effects and, on a server, message 185.
  // Nested blows (a blast destroying further parts) stop past a depth of 5.
  virtual void EmitDeathBlow(Car& car, const DamageInfo& killingDamage);
  // The blast's effects, sound, camera shake, the push to the car and the server's message.
  void PlayDeathBlast();
  // The centre of the part's local box in the world.
  Vec3 WorldBoxCentre() const;

  // Orientation relative to the parent: an index into the part orientation table (0..23; any other
  // value reads as the identity).
  i32 m_orientationIndex = 0;
  // Perk state (the perk code fills the definition's index in the perk table and its mechanics
  // number; -1 and 0: none). Stacks and value are `perk.stack` and `perk.value`.
  i32 m_perkDefIndex = -1;
  u32 m_perkMechanics = 0;
  bool m_perkActive = false;
  f32 m_perkProgress = 0.0f;
  f64 m_perkTimer = 0.0;   // game time, 0: none
  f64 m_perkTimer2 = 0.0;  // game time, 0: none
  bool m_hasHealthFx = false;  // "health_fx"
  // Damage phases: seconds of each phase ("damage_allowed_time", "no_damage_allowed_time"; 0: none).
  f32 m_damageAllowedTime = 0.0f;
  f32 m_noDamageAllowedTime = 0.0f;
  bool m_damageAllowed = true;
  f64 m_nextPhaseTime = 0.0;
  // The phases' effects as the viewer sees the part: allowed and not allowed for a friend, then for a
  // foe (effects on the part, made stopped when first wanted); only the viewer's pair plays.
  EntityHandle m_phaseEffects[4] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  void UpdateDamagePhaseEffects();
  // The live effect in `field`, else a new stopped one of the definition's text under `key` on the part
  // (none without the text or when it cannot be made).
  EffectEntity* EnsureDefEffect(EntityHandle& field, const char* key);
  bool m_collisionIgnored = false;
  // From the definition: "ignore_collision", "important", "decor", "repairable_after_destroy"; the
  // spawn's game time.
  bool m_ignoreCollision = false;
  bool m_important = false;
  bool m_decor = false;
  bool m_repairableAfterDestroy = false;
  bool m_needOpenCloseAnimation = false;  // "need_open_close_animation": keeps the part thinking
  // The texture scroll of a part with a track animation: "idle_uv_speed", "cooldown_uv_speed" (absent:
  // the idle one) and the factor on the idle speed that spinning weapons raise.
  f32 m_idleUvSpeed = 0.0f;
  f32 m_cooldownUvSpeed = 0.0f;
  f32 m_uvSpeedFactor = 1.0f;
  // The "horn_effect" (on the "horn_fx" bone when the model has one), made stopped at spawn; it plays
  // while the car's horn sounds.
  EntityHandle m_hornEffect = kNoEntityHandle;
  void UpdateHornEffect();
  // The track animation's speed from the cooldown state (nothing without the component).
  void UpdateTrackAnimSpeed();
  // A part with "shooting_cooldown_mul" works while some part of its car does: activity 2 and its
  // "work_sound" on channel 4, else activity 1; a car whose weapons' wear speeds its cooldowns plays
  // the work faster with that wear, between "animation_speed_min" and "animation_speed_max".
  void UpdateWorkAnimation(Car& car);
  bool m_hasShootingCooldownMul = false;
  f32 m_animSpeedMin = 1.0f;
  f32 m_animSpeedMax = 1.0f;
  f64 m_spawnTime = 0.0;
  bool m_weldedInBattle = false;
  bool m_repairMark = false;  // car repair allowed: channel 1 always travels, with the attachment
  bool m_disabled = false;
  // Set by the car editor on the parts of a car it shows (any editor state but none and test drive);
  // an activated decoration then cools down by its editor cooldown.
  bool m_inCarEditor = false;
  bool m_indicatorsHidden = true;
  InlineVector<EntityHandle, 4> m_indicatorEntities;
  // Children that depend on the viewer: "children_ally" while the part is a friend of the viewer,
  // "children_hostile" otherwise; the other set is removed when one is spawned.
  struct RelationshipChildren {
    Vector<EntityHandle> ally;
    Vector<EntityHandle> hostile;
    bool allySpawned = false;
    bool hostileSpawned = false;
    bool enabled = false;
  };
  RelationshipChildren m_relChildren;
  void UpdateRelationshipChildren();
  // Death blast (the parameter read fills damage, radius (at most 10) and the impulses; the spawn the
  // shape values).
  f32 m_deathBlastDamage = 0.0f;
  f32 m_deathBlastRadius = 0.0f;
  f32 m_deathBlastImpulse = 0.0f;
  f32 m_deathBlastCarImpulse = 0.0f;
  f32 m_deathBlastOriginOffset = 0.0f;
  f32 m_deathBlastFalloffDistance = 0.0f;
  f32 m_deathBlastCoefAtMaxDist = 0.0f;
  bool m_deathBlowEmitted = false;
  // A snapshot named a parent this client cannot use: said once until an attachment succeeds.
  bool m_attachRefusalLogged = false;
};

// The part of an entity, null when it is none.
CarPart* AsCarPart(EngineEntity* entity);
// The definition table of the part's item (the part's own definition when the item is it); null when
// the part has no item or the item names no definition.
const ScriptTable* PartItemTable(const CarPart& part);
// The item's upgrade parameter tables: the definition tables of the item and of its second reference
// (the qualifier), either null when missing. False when the item names no definition.
bool ItemUpgradeTables(const CarPart& part, const ScriptTable* tables[2]);
