// `DvBaseEntity`: the game's base of level and gameplay objects that are more than scenery (switches,
// pick-ups, interactive props, destructible, revivable or stealthy objects). Over `BaseEntity` it
// adds, from its definition's keys: health with a death that kills or removes it (or deactivates it
// until the game entities are reset, for revivable ones), full activation, suicide, and per-player
// visibility, HUD presence and usability held as 32-bit masks (bit i = player slot i). The server
// writes its replicated state for each client; the client reads it into its copy.
//
// Slots outside 0..31 given to the per-player setters are refused with an ERROR. Server-only
// operations called on a replica are broken invariants. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Text/String.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"

class BitStream;
class BitStreamDelta;
struct ActionEventSpawner;
struct DamageInfo;
struct PreservedAssetSet;

class DvBaseEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr u32 kAllPlayers = 0xFFFFFFFFu;
  static constexpr f32 kPartialStealth = 0.85f;
  static constexpr f64 kStealthHold = 0.5;

  // Notifications the server sends to every client.
  enum Notification : u32 { kNotifyFullActivateEffect = 0, kNotifyPickUp = 1, kNotifyHiddenMask = 2 };

  DvBaseEntity();
  ~DvBaseEntity() override;

  // Gives an entity whose definition sets "is_magnetic_target" its record in the magnetic entity
  // system; that system installs it with its component kinds (none: no entity becomes a target).
  static void (*s_addMagneticTarget)(EngineEntity& entity);
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Remove() override;
  void Think() override;

  // ---- life and death (server) ----
  // The health component's died listener.
  void OnDied(const DamageInfo& request);
  void FullActivate(bool activate);
  // The FullActivate action: activates, then tells the clients to play the activation effect.
  void PlayFullActivateEffect();
  void Revive();
  // Kills the entity with its own health as damage (nothing on a replica or when dead).
  void Suicide();
  // Health = maxHealth × clamp(x, 0, 1).
  void SetHealthPercent(f32 x);
  // An entity with health is killed a few frames later (at most 16 a frame), one without is removed.
  static void KillOrRemove(EngineEntity* entity);
  // The frame's step of the deferred kills: at most 16 from the front, in order.
  static void ProcessDeferredKills();
  static u32 DeferredKillCount();
  // The entities to revive when the game entities are reset, and that reset.
  static void RunEntityResetList();
  static u32 EntityResetListSize();
  // The level's actions these entities took in this process (its logic's "SetHealthPercent",
  // "Suicide", "FullActivate" and "FullDeactivate"), for the run's figures.
  struct LevelActionCounts {
    u32 healthSets = 0;
    u32 suicides = 0;
    u32 activations = 0;
    u32 deactivations = 0;
  };
  static LevelActionCounts& LevelActions();
  // The player-change list: entities whose masks differ by player think again when the local slot
  // changes.
  static void RunPlayerChangeList();
  static u32 PlayerChangeListSize();
  // Other entities watch the local slot through the same list: `callback` runs for the entity of
  // `handle` while it resolves (once per handle; the entity leaves it on its removal).
  static void WatchPlayerChangeOf(EntityHandle handle, void (*callback)(EngineEntity*));
  static void StopWatchingPlayerChangeOf(EntityHandle handle);
  static const Vector<DvBaseEntity*>& Instances();
  // The class's precache handler: the base entity's, then the blow and health effects, the faction
  // and switching skins of the model and the class's effects.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  // ---- per-player state (server unless stated); slots outside 0..31 are refused (ERROR, false) ----
  bool SetHiddenForPlayer(i32 slot, bool hidden);
  void SetHiddenAllPlayers(bool hidden);
  void ShowInHud(bool show);
  bool SetShownInHudForPlayer(i32 slot, bool show);
  void EnableUsing(bool enabled);
  bool EnableUsingForPlayer(i32 slot, bool enabled);
  // The gameplay rules reset one slot of every server-side instance from the defaults.
  static void ResetPlayerSlot(i32 slot);
  // Any side: sends the hidden mask (server) and hides locally; a fade copy is the presentation's.
  void HideWithFade();
  bool HideWithFadeForPlayer(i32 slot);
  void HideWithFadeAllPlayers();
  void WatchPlayerChange();
  void EmitPickUpEffect(EngineEntity* picker);
  // Client: a notification of the class with its payload; an unknown number or a payload that does
  // not read is logged and dropped.
  void OnEntityNotification(u32 number, BitStream& payload) override;

  // ---- replication ----
  // The context's client slot is the receiving client's player slot (outside 0..31: none). The base
  // entity's record travels after the animated mock speed.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // False (the stream marked failed, logged) when the state does not read; what was held stays.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // Whether the snapshot builder leaves the entity out, after `skipped` snapshots in a row without it.
  bool SkipInSnapshot(u32 skipped) const override;

  // ---- script parameters ----
  bool SetScriptParam(i32 index, StringView text);
  // Null for an index outside 0..3 (logged).
  const String* GetScriptParam(i32 index) const;

  // ---- helpers ----
  bool IsHiddenFlag() const { return (m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  bool IsDead() const { return (m_stateFlags & ENTITY_DEAD) != 0; }
  bool HasBody() const;
  void SetAnimatedMockSpeed(f32 speed);
  void EnsureAggroTarget();
  void UpdateStealth(f64 gameTime, f32 dt, const Vec3& viewer);
  // The work effect for the local player's slot (without one: when every player sees it), and the
  // ally or hostile effect and light for the viewer's relationship to the entity.
  void UpdateVisuals();
  // The lights of `m_useLightIds` and the model's glow show only while the local player may use the
  // entity; without `force` nothing is done while that is unchanged.
  void UpdateUseVisuals(bool force);
  // The definition's skin named by `key`, when the model has it (mesh and tree items only).
  bool ApplySkinFromDefKey(const char* key);
  // A child entity of the definition `defName` at bone 0; null for an unknown definition.
  EngineEntity* SpawnLightChild(u32 defName);
  // The relationship group of the local viewer: 1 on a dedicated server or without a local player.
  static i32 ViewerGroup();
  void OnPhysicsStep();
  // A dynamic body (neither static nor kinematic) reads "limit_angular_speed"; when it is set the
  // entity is listed for the pre-physics pass, which runs OnPhysicsStep, until its body goes.
  void InitPhysics() override;
  void ReleasePhysics() override;
  void OnPrePhysicsUpdate(f32, u32, u32) override;

  // ---- fields (the order of the class's record) ----
  ActionEventSpawner* m_deadEvent = nullptr;
  i32 m_visionType = 6;
  u32 m_workEffectMask = 0;
  u32 m_hiddenMask = 0;
  bool m_hasWorkEffect = false;
  bool m_hasFactionFx = false;
  bool m_factionSkinPending = false;  // "ally_skin" and "hostile_skin" given and not yet applied
  bool m_hasWorkSound = false;
  bool m_workSoundDisabled = false;
  f32 m_workSoundParam = 0.0f;
  bool m_hasTickSound = false;
  bool m_hasUseLoopSound = false;
  f32 m_animatedMockSpeed = 1.0f;
  bool m_notifyContact = false;
  // The gameplay rules hear of every shot that hits the entity (the shot road's hit report). Off until
  // something asks for it: no definition key sets it.
  bool m_reportHitsToRules = false;
  bool m_absorbDamage = false;  // only generic damage reaches health
  bool m_limitAngularSpeed = false;
  bool m_inPlayerChangeList = false;
  bool m_hiddenForAll = false;
  bool m_shownInHud = true;
  bool m_usingEnabled = true;
  bool m_needsAnimUpdate = false;
  bool m_keepThinkingForEffects = false;
  bool m_hasUseSounds = false;
  bool m_needActivitySync = false;
  bool m_revivable = false;
  bool m_alwaysUpdateAnimation = false;
  bool m_suicideChildren = false;
  bool m_useEnableGlow = false;
  bool m_lastUsableState = false;
  Vector<EntityHandle> m_useLightIds;
  f32 m_maxLinearSpeed = -1.0f;
  u32 m_hudMask = kAllPlayers;
  i32 m_chestBone = -1;
  i32 m_eyeBone = -1;
  i32 m_switchSkin = -1;
  i32 m_stealthState = 0;
  f32 m_stealthVisibleDistance = 0.0f;
  f32 m_stealthInvisibleDistance = 0.0f;
  EntityHandle m_workEffectHandle = kNoEntityHandle;
  EntityHandle m_allyFxHandle = kNoEntityHandle;
  EntityHandle m_hostileFxHandle = kNoEntityHandle;
  u32 m_allyLight = 0;  // definition name ids of "ally_light" and "hostile_light", 0 when absent
  u32 m_hostileLight = 0;
  EntityHandle m_allyLightHandle = kNoEntityHandle;
  EntityHandle m_hostileLightHandle = kNoEntityHandle;
  f32 m_stealthFactor = 0.0f;
  f64 m_nextStealthEval = 0.0;
  String m_scriptParam[4];

 private:
  // The hidden flag with the class's follow-up (the entity and its children).
  void ApplyHiddenRecursive(bool hidden);
  void EnableThinking() { SetThinkEnabled(true); }
  bool UseStateMatters() const;
  void EnterPlayerChangeList();
  // The definition's "full_activate_effect" at the entity, played once.
  void PlayActivationEffect();
};

// The local player slot (-1 without one) and whether the process is a dedicated server, as the
// gameplay hooks answer them.
i32 LocalPlayerSlotOf();
