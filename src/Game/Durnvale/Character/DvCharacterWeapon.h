// `DvCharacterWeapon`: a weapon entity an on-foot character carries, attached to its weapon bone. It
// does not think: the carrying character hands it its inputs and calls `Update` every frame. The
// authoritative side decides the shots, spawns the "bullet" projectiles of each and tells every client
// which it launched ("LaunchProjectiles"); a client copy spawns only those, under the server's ids.
// It keeps a spread that grows per shot and recovers between shots, heat, a loop sound while firing,
// shot effects and the local player's camera recoil. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Matrix4.h"
#include "Game/Car/HeatState.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Durnvale/Character/DvCharacterWeaponParams.h"
#include "Game/Projectile/ProjectileParams.h"

class DvCharacter;
class BitStream;
struct PreservedAssetSet;
struct RpcCall;


// What the carrying character hands its active weapon every frame: the weapon's shooting reads it.
struct DvCharacterWeaponState {
  bool firing = false;  // fire held while the body faces where the character aims
  bool moving = false;
  bool crouching = false;
  bool aiming = false;
  Vec3 aimPoint;
  f32 speed = 0.0f;  // the character's horizontal speed
};

// A reload in progress as the character HUD shows it: seconds done of `maximum`, and the flag that
// colours its bar (set: green). The weapon's reload writes it; the hand-held weapons have none yet, so
// it stays idle.
struct DvCharacterWeaponReload {
  bool inProgress = false;
  f32 progress = 0.0f;  // s
  f32 maximum = 0.0f;   // s
  bool state = false;
};

// A scoped weapon's two zoom levels and the one in use; the weapons' definitions fill it (a weapon
// without a scope keeps `present` false). The weapon step of the player's input flips between them.
struct DvCharacterWeaponScope {
  bool present = false;
  f32 firstZoom = 1.0f, secondZoom = 1.0f;
  f32 currentZoom = 1.0f;
};

// The definition's "ai_settings": how the AI shoots with the weapon (angles kept in radians).
struct DvCharacterWeaponAiSettings {
  f32 burstDurationMin = 0.3f, burstDurationMax = 0.7f;            // s
  f32 burstPauseDurationMin = 0.3f, burstPauseDurationMax = 0.5f;  // s
  f32 xDeviation = 15.0f * 0.017453292f, yDeviation = 10.0f * 0.017453292f;
  f32 visibleTime = 0.5f, visibleDeaccuracy = 0.2f;
  f32 maxLinearVelocity = 5.0f, linearVelocityDeaccuracy = 0.3f;
  f32 maxTargetVelocity = 5.0f, targetVelocityDeaccuracy = 0.3f;
  f32 targetVelocityChangeRate = 20.0f, targetVelocityChangeDeaccuracy = 0.2f;
  f32 minDistance = 10.0f, maxDistance = 70.0f, distanceDeaccuracy = 0.2f;
  u32 targetTags = 0;
  f32 changeTargetPartTime = 0.0f;  // s

  // The keys present in the table; absent ones keep their values.
  void Read(const ScriptTable& table);
};

// One projectile a shot launched: its network id (-1 without) and the frame it left from.
struct DvCharacterShot {
  i32 networkId = -1;
  Transform transform;
};

class DvCharacterWeapon : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxPellets = CharacterPelletSpread::kMaxPellets;
  static constexpr i32 kLoopSoundChannel = 4;
  DvCharacterWeapon();
  ~DvCharacterWeapon() override;

  // Reads the weapon's parameters (the slot type among them: Primary when absent or not a slot name),
  // its "bullet" and its launcher block, its fixed pellet pattern, recoil, shells, AI settings and heat.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Remove() override;
  // After the base entity's state: next-shot time, spread (a byte of 45/255 degrees), heat, the
  // overheated, firing and active flags.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The frame's work, called by the carrying character after it set `m_ownerState`: spread recovery,
  // heat, the shot decision (authoritative side only, at most one shot), the loop sound.
  void Update(f32 dt, f64 now);
  // One shot (authoritative side only; a client copy never fires by itself).
  void Fire(f64 now);
  // The projectiles the server announced: spawned under their ids (an id already in use is skipped),
  // then the shot's spread, effects and heat as for an own shot.
  void OnLaunchProjectiles(const DvCharacterShot* shots, u32 count, f64 now);
  // (minimum, maximum) spread in degrees for the current inputs.
  void GetSpreadLimits(f32* minimum, f32* maximum) const;
  // Spread growth by "spread_inc" within the limits; next shot no earlier than a shot interval away.
  void OnShotFired(f64 now);
  // The muzzle bone's world frame, turned to the aim point.
  Matrix4 GetMuzzleTransform() const;
  // Moves the aim point ahead of the target by the target's motion during the shot's flight from the
  // muzzle; a weapon whose shots arrive at once leaves it.
  void PredictLead(Vec3& aimPoint, EngineEntity& target) const;
  void PlayShotEffects();
  // With an "aim_beam_effect": while the weapon fires (and is not removed, nor suppressed by an
  // ancestor) the beam runs from the muzzle toward the aim point, "max_range" long, to the first thing
  // the aim-beam trace stops at; the beam goes when the firing stops.
  void UpdateAimBeam();
  EntityHandle AimBeam() const { return m_aimBeam; }
  // The aim beam's trace from `from` to `to`: true with the hit point in `hit` when something stops it.
  // The weapons install the one with their shot filter (the weapon as owner) at start-up; without one
  // the beam runs its full length.
  using AimBeamTrace = bool (*)(DvCharacterWeapon& weapon, const Vec3& from, const Vec3& to, Vec3* hit);
  static void SetAimBeamTrace(AimBeamTrace trace) { s_aimBeamTrace = trace; }
  // Ejects a case of `shell` at `at`, thrown along `direction` (`ownedLocally`: the local player's
  // weapon). The game logic installs the one over its case pools; without one no case is ejected.
  using ShellSpawner = void (*)(DvCharacterWeapon& weapon, const EntityDef& shell, const Transform& at,
                                const Vec3& direction, bool ownedLocally);
  static void SetShellSpawner(ShellSpawner spawner) { s_shellSpawner = spawner; }
  // The muzzle flash the weapon owns, one light, made and driven by the weapons' light layer that
  // installs these at start-up; without them no weapon shows a flash.
  struct FlashHooks {
    // The flash of the light definition `lightDef` (may be null); null when it shows no light.
    void* (*make)(DvCharacterWeapon& weapon, const char* lightDef) = nullptr;
    // One shot: the light comes on at `at`.
    void (*fire)(void* flash, const Matrix4& at) = nullptr;
    // Every frame: the light follows the muzzle frame, fades and goes out by its definition.
    void (*follow)(void* flash, u32 layerMask, const Matrix4& muzzle, f32 dt, f64 now) = nullptr;
    // The light is taken down; the flash stays for the next shot.
    void (*lightOff)(void* flash) = nullptr;
    void (*destroy)(void* flash) = nullptr;
  };
  static void SetFlashHooks(const FlashHooks& hooks) { s_flashHooks = hooks; }
  // The flash `make` gave, null when none.
  void* Flash() const { return m_flash; }
  // Sets up the heat record from the definition and the weapon's item (the weapons' heat rules,
  // installed at start-up); without one the weapon has no heat.
  using HeatSetup = void (*)(HeatState& heat, const ScriptTable* def, const DamageItems::ItemRef& item);
  static void SetHeatSetup(HeatSetup setup) { s_heatSetup = setup; }
  // Whether the definition's "bullet" named a definition.
  const EntityDef* BulletDef() const { return m_bulletDef; }
  f32 CurrentSpread() const { return m_spread; }
  bool IsFiring() const { return m_firing; }
  f64 NextShotTime() const { return m_nextShotTime; }
  f32 ShotTimer() const { return m_shotTimer; }
  const HeatState& Heat() const { return m_heat; }
  HeatState& Heat() { return m_heat; }
  // The last shot's projectiles (what "LaunchProjectiles" carried or would carry).
  const InlineVector<DvCharacterShot, kMaxPellets>& LastShots() const { return m_lastShots; }
  // Message 164 "LaunchProjectiles" for `shots` (network id first): count, then per shot the compact
  // id, the position, the packed rotation and the three scale floats.
  static void WriteLaunchProjectiles(BitStream& message, u32 weaponNetworkId, const DvCharacterShot* shots, u32 count);
  // The class's precache: the base entity's, the definition its "bullet" names (through that
  // definition's class) and its "shot_effect".
  static void PrecacheDef(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // Reads every key of the definition that the spawn reads, so that a key the definition lacks has
  // its string kept from the precache on: a battle client spawns the weapons it is sent in play.
  static void ReadSpawnKeys(const EntityDef& def);
  // The call's handler cell filled (start-up).
  static void InstallRemoteCalls();

  bool IsActive() const { return m_active; }
  // Out: the flag set and the weapon shown.
  void Activate();
  // Away: the flag cleared, the bound effect released, the weapon hidden.
  void Deactivate();
  // The parent when it is a character, else null.
  DvCharacter* GetOwnerCharacter() const;

  // The definition's "weapon_bone" ("weapon"), interned.
  u32 BoneName() const;
  DvCharacterWeaponScope m_scope;

  i32 m_slotType = Durnvale::DvCharacterWeaponParams::Primary;
  Durnvale::DvCharacterWeaponParams m_params;
  CharacterPelletSpread m_pelletSpread;
  bool m_active = false;
  bool m_drawn = false;  // in the character's hand as its authoritative side keeps it
  DvCharacterWeaponState m_ownerState;
  EntityHandle m_boundEffect = kNoEntityHandle;
  DvCharacterWeaponReload m_reload;
  DvCharacterWeaponAiSettings m_aiSettings;
  f32 m_recoilMeanX = 0.0f, m_recoilMeanY = 0.0f, m_recoilSpread = 0.0f;  // radians
  bool m_hideInactive = false;
  bool m_hasAimBeam = false;
  // How a behaviour fights with the weapon. The weapon definitions do not carry these yet: they stay
  // at their defaults (no bursts, no lead) until the weapon parameters do.
  struct AiParams {
    f32 refreshInterval = 0.5f;  // s between the aim-part choices
    f32 fireMin = 0.0f, fireMax = 0.0f;    // s, one firing phase of a burst
    f32 pauseMin = 0.0f, pauseMax = 0.0f;  // s, one pause
    f32 projectileSpeed = 0.0f;            // m/s; 0: hits at once
    f32 optimalRange = 0.0f;               // m
  } m_ai;

 private:
  // `shotId`: the registered shot of an authoritative fire (0 for a client copy's spawn).
  void SpawnShot(const Transform& at, u32 networkId, DvCharacterShot* record, u32 shotId = 0);
  void AddShotHeat(f64 now);
  // The carrying character's radar record takes the shot's time.
  void RecordShotTime(f64 now);
  EngineEntity* ShotOwner();

  const EntityDef* m_bulletDef = nullptr;
  const EntityDef* m_shellDef = nullptr;
  ProjectileParams m_launcher;
  i32 m_muzzleBone = 0;
  i32 m_shellBone = -1;
  bool m_firing = false;
  f32 m_shotTimer = 0.0f;
  f32 m_spread = 0.0f;  // degrees, within [0, 45]
  f64 m_nextShotTime = 0.0;
  HeatState m_heat;
  // The flash of the "muzzleflash" light definition (see FlashHooks).
  void* m_flash = nullptr;
  InlineVector<DvCharacterShot, kMaxPellets> m_lastShots;
  u32 m_aimBeamEffect = 0;  // interned "aim_beam_effect"
  EntityHandle m_aimBeam = kNoEntityHandle;
  static AimBeamTrace s_aimBeamTrace;
  static ShellSpawner s_shellSpawner;
  static FlashHooks s_flashHooks;
  static HeatSetup s_heatSetup;
};

// The weapon of an entity, null when it is none.
DvCharacterWeapon* AsCharacterWeapon(EngineEntity* entity);
