// `Projectile`: the entity of everything a weapon, turret, drone or script fires that then flies on its
// own. The authoritative copy (server or local game) moves, ends its flight and detonates; a client's
// replica only extrapolates its straight flight, hides for 0.2 s where it meets level geometry and
// follows the server's net state. Its launch parameters are its own copy of the launcher's block
// (`ProjectileParams`), filled by `Launch`.
//
// Net state, in order: position (ShortVec3, delta 64 bits), rotation (PackQuaternion32, delta 32
// bits), speed (delta float). A record whose position or rotation does not decode to a finite
// placement with a unit rotation fails the stream and changes nothing.
//
// Live damageable projectiles are listed in `ProjectileList` (target searches walk it). Main thread
// only; the list and the nested detonation counter are plain globals.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/ProjectileParams.h"

class Breakable;
class Projectile;
struct BlastDamageParams;
struct ContactEvent;
struct SweepHit;
class PhysicsWorld;
struct DamageInfo;
struct HitEvent;
struct HitGeometry;
struct EntityDef;

// The window in which physics contacts with the owner are ignored.
struct OwnerContactIgnore {
  Projectile* projectile = nullptr;
  EntityHandle ignored = kNoEntityHandle;
  bool active = false;
  f64 endTime = 0.0;  // game time, seconds
};

// The proximity fuse's state (its check comes with the flight step): off while the radius is 0 or less.
struct ProximityFuse {
  bool sweepAhead = false;
  f32 radius = 0.0f;
  f32 closest = 3.402823466e38f;  // squared distance to the tracked target at the last check
  EntityHandle target = kNoEntityHandle;
};

// What the projectile asks of the level around it, installed by the game logic (none: no geometry).
struct ProjectileWorldHooks {
  // The closest hit of the level's static world on the segment (mask 0x20008006); false for none.
  bool (*replicaWallRay)(EntityWorld& world, const Vec3& from, const Vec3& to, Vec3* hitPoint) = nullptr;
};
ProjectileWorldHooks& ProjectileWorld();

class Projectile : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  // Definition limits of the spawn keys.
  static constexpr f32 kMinSpeed = 50.0f, kMaxSpeed = 300.0f, kDefaultSpeed = 100.0f;
  static constexpr f32 kMinTimeToLive = 0.1f, kMaxTimeToLive = 10.0f, kDefaultTimeToLive = 5.0f;
  static constexpr f32 kMaxSweepRadius = 5.0f;
  static constexpr f64 kReplicaHideSeconds = 0.2;
  static constexpr f64 kOwnerContactSeconds = 1.0;
  static constexpr f32 kRangeWithoutLauncher = 5000.0f;  // metres

  Projectile();
  ~Projectile() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // What a level loads for a projectile definition: the base class's assets, the definitions its
  // deployable and child keys name (through their own class's routine; a chain of definitions naming
  // each other stops at a fixed depth), its effects and its impact types.
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const class XmlNode* element);
  // What a projectile table names: its definitions (through their classes, never `self` again, at
  // most 8 deep), its effects and its impact kinds. Other tables in the projectile's form (a part's
  // perk explosion) are read the same way.
  static void PrecacheTable(struct PreservedAssetSet& set, const class ScriptTable& table, const EntityDef* self);
  // Damageable projectiles only: a sphere body of "hit_collision_radius" (else the largest half-extent
  // of the model's box) at the box's centre, of game material "Metal_Car"; what other shots hit when
  // they shoot the projectile down.
  void InitPhysics() override;
  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  EntityHandle GetOwnerHandle() const override { return m_ownerHandle; }
  // None (-1) only on a replica; refused with an ERROR on the authoritative copy.
  void SetOwner(EntityHandle owner);

  // Takes the launcher's block under one shot's modifiers (`laterShot`: not the burst's first shot)
  // and arms the flight: expiry, the shot's handles and flags, the proximity fuse, and, when the block
  // asks for it, the owner's velocity at the muzzle added to the launch speed.
  virtual void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize);
  // Position + forward x speed x dt; orientation and scale kept.
  virtual Transform PredictTransform(f32 dt) const;
  virtual Vec3 GetVelocity() const { return Forward() * params.projectile_speed; }
  // The blast and the end of the flight, once. Nested deeper than DetonationDepth::kMaxDepth it does
  // nothing at all (no blast, no removal), which ends chains of projectiles setting each other off.
  virtual void Detonate(const Vec3& position, const Vec3& normal, bool importantHit, bool proximityDetonation);
  // The blast where the pool ran out: at the hit point along the shot, the range falloff applied. The
  // caller removes the projectile.
  void OnTerminalHit(const SweepHit& hit, f32 hitDistance, const Vec3& direction);
  // Whether the owner car's fire perk colours this shot's burning area: then its blast shows the perk look.
  bool HasOwnerBurningArea() const;
  // Radius, damage and impulse of this projectile's blast after `x` metres (a terminal hit adds the
  // blast range falloff).
  // `voidBlast`: the void-blast perk took over the blast (it ignores the distance coefficient and
  // marks the hit special).
  struct BlastValues {
    f32 radius = 0.0f, damage = 0.0f, impulse = 0.0f;
    bool voidBlast = false;
  };
  // `missedTarget`: a terminal hit not on a valid target; `weakDetonation`: a detonation that is not
  // important or came from a proximity fuse.
  BlastValues ComputeBlastValues(f32 x, bool terminalHit, bool missedTarget, bool weakDetonation) const;
  // The blast record of this projectile at `position` (direction: the shot's or the surface normal).
  BlastDamageParams MakeBlastParams(const Vec3& position, const Vec3& direction, const BlastValues& v, f32 x) const;
  // The flight effect at the "nozzle" bone (bone 0 without one) by perk variant: "effect",
  // "perk_effect", "perk_effect_2", "perk_effect_3" and above ("effect" always for a trail that follows
  // the velocity or a definition that leaves an area); an earlier trail goes first. Its parameter 1 is
  // the shot's place in its burst, parameter 3 the trail parameter when it is 0 or more.
  void CreateTrailEffect(i32 perkVariant, i32 burstSize, i32 shotIndex, f32 trailParameter);
  // The event fields every presentation of this projectile shares, the detonation's blast and the
  // effects of a terminal hit (with its blast centre), through the installed presentation.
  void FillHitEvent(struct HitEvent& e) const;
  void PresentDetonationBlast(const Vec3& position, const Vec3& normal, const BlastValues& v) const;
  void EmitHitEffects(const SweepHit& hit, const Vec3& direction, const struct HitGeometry& blastCentre) const;
  // The frame's presentation after the step from `from` to `to` (`flownBefore`: metres flown before
  // it): the trail's emission, the light clear of the muzzle, the whiz past the listener (once; not
  // for the shooter's own shots, not within the first 22 m), the beams, the midpoint work sound.
  void PresentFlight(const Vec3& from, const Vec3& to, f32 flownBefore);
  // The projectile beam's far end follows the shot; the harpoon beam runs from its anchor to the shot
  // while the anchor lives and shows, and is removed once it does not.
  void UpdateBeams(const Vec3& position);
  // The key of a harpoon shot's shared work sound: the shot tag in the high half, the anchor's handle in
  // the low one.
  static i64 SharedWorkSoundKey(i32 shotTag, EntityHandle anchor);
  // Joins the shared work sound of this shot's key, or starts its "work_sound" cue and the record.
  void JoinSharedWorkSound(class HitPresentationServices& services);
  // The sub-shots of one event laid out by the definition's fixed pattern about `direction` (unit):
  // up to 8 instant-hit pellets ("pellet_def", a Tracer) at a detonation, and up to 8 further blasts
  // ("fixed_blast_*") after a terminal hit, each at the first surface its short ray meets. A missing
  // or short pattern logs an ERROR and fires nothing.
  void FirePellets(const Vec3& position, const Vec3& direction);
  void FireFixedBlasts(const Vec3& position, const Vec3& direction, EngineEntity* owner);
  // The shot's two hit spells (those set) at `position` on `target` (may be null), through the
  // installed caster.
  void CastHitSpells(EngineEntity* target, const Vec3& position);
  // A breakable met in the sweep: shown and broken when the shot's level reaches its resistance (and
  // it carries damage or does not block shots). True when the shot flies on through it.
  bool DamageBreakable(Breakable* breakable, const SweepHit& hit, const Vec3& direction);
  // The impact of a part the shot passed through, shown on every peer.
  void NotifyPassThroughHit(const SweepHit& hit, const Vec3& direction);
  // Homing missiles of the enemy within this shot's trap radius turn onto it (a decoy), unless they
  // already follow another decoy.
  void DecoyMissiles();
  // A freshly launched projectile was turned by the aim correction; plain projectiles need nothing.
  virtual void RedirectLaunchVelocity(const Vec3& /*forward*/) {}
  // The authoritative step to the predicted transform: the hit sweep along the step (a sphere of the
  // projectile's radius in 5 m segments, a ray for radius 0) hands each hit to the damage pool, then
  // the proximity fuse (tracking the nearest enemy), then age and range end the flight.
  virtual void FlightStep(const Transform& predicted);
  // One hit of the step, `distance` metres from the step's start: part damage out of the pool, the
  // three-entry ring of recent hits, and the end of the flight once the pool falls to its threshold.
  void ProcessSweepHit(const SweepHit& hit, f32 distance, f32 stepLength, const Vec3& forwardAxis,
                       EngineEntity** lastDamaged);
  // The sphere radius of the sweep after `elapsed` seconds of flight.
  f32 SweepRadiusAt(f32 elapsed) const;

  // ---- shield flight (ProjectileShieldFlight.cpp) ----
  // Once, at the launch: the definition's "shield_def" becomes the projectile's shield through the
  // installed shield maker; an active shield switches the flight to shield mode, reads the overlap keys
  // and detonates the projectile when the shield's health runs out. A replica, or a shield that does
  // not come up, leaves an ordinary projectile.
  void InitShield();
  // The relationship kinds of "shield_explode_on_direct_hit" as a mask (bit 0 friend, 1 neutral,
  // 2 enemy); a name that is none of "Friend", "Neutral", "Enemy" is logged and sets bit 3, which
  // matches no kind. A missing key gives 0.
  static u32 SpawnShield(const ScriptTable& def);
  // After a segment of a shield flight that met nothing stopping: every `distanceBetweenOverlaps`
  // metres the parts overlapping the shield's sphere are damaged out of the shield's health.
  void ApplyShieldOverlapDamage(EngineEntity* owner, const Vec3& segmentStart, const Vec3& segmentDisplacement,
                                EngineEntity* weapon);
  // The live shield entity of a shield flight, else null.
  EngineEntity* ActiveShield() const;

  // Every blast of the game (projectiles, mines, cars and parts dying, perks, scripts) and the shared
  // contact damage, through the installed blast services (none: nothing is damaged).
  static void DoBlastDamage(const BlastDamageParams& params);
  static void DoContactDamage(const ContactEvent& contact, u32 side, u32 point);
  // Every launcher's road to a projectile: creates one of definition `def` in the launcher's world
  // under the requested network id (kNoNetworkId: a fresh one on the authority), gives it the
  // launcher's group, player, owner and shot tag, the owner-contact window, and launches it with the
  // launcher's block under the shot's modifiers; it then carries the launcher as its anchor and is
  // placed. Null for a definition that is no projectile, a failed creation, or a replica launcher of
  // an instant-hit definition.
  static Projectile* SpawnFromLauncher(const EntityDef* def, const ProjectileParams& launcher, const ShotModifiers& shot,
                                       EngineEntity* launcherEntity, EntityHandle owner, i32 shotTag,
                                       const Transform& at, u32 networkId, i32 shotIndex, i32 burstSize,
                                       i32 perkVariant);

  // Local (0, 0, -1) turned by the orientation.
  Vec3 Forward() const;
  bool IsDetonated() const { return m_detonated; }

  ProjectileParams params;
  OwnerContactIgnore ownerContactIgnore;
  ProximityFuse proximityFuse;
  f64 expiryTime = 0.0;
  f32 distanceTravelled = 0.0f;  // metres
  f32 peakHeight = 0.0f;
  f64 hiddenUntil = 0.0;  // replica only
  f32 sweepRadius = 0.0f;
  u32 sweepDefName = 0;  // NameTable id of "sweep_def"; 0: none
  u32 breakableDamageLevel = 2;
  bool areaColourVariant = false;
  f32 whizSoundRadius = 0.0f;
  EntityHandle weaponHandle = kNoEntityHandle;
  i32 shotTag = 0;
  EntityHandle trailEffect = kNoEntityHandle;
  EntityHandle harpoonAnchor = kNoEntityHandle;
  EntityHandle pointLight = kNoEntityHandle;
  EntityHandle projectileBeam = kNoEntityHandle;  // "projectile_beam": from where the shot first showed
  EntityHandle harpoonBeam = kNoEntityHandle;     // "harpoon_beam": from the harpoon's anchor
  bool beamsCreated = false;
  Vec3 launchDirection{0.0f, 0.0f, -1.0f};
  f32 projectileRadius = 0.4f;
  f32 projectileRadiusMax = 0.0f;
  f32 projectileRadiusGrowth = 0.0f;  // metres per second
  bool specialHit = false;
  u8 launcherFeedbackFlag = 0;
  bool trailFollowsVelocity = false;
  u8 flameEffectType = 0;  // Durnvale::EFlameEffectType
  bool blastPosAfterDeadParts = false;
  EntityHandle distanceOverrideEntity = kNoEntityHandle;
  f32 distanceOverride = 0.0f;
  i32 feedbackFlag = 1;
  f32 damageMultiplier = 1.0f;
  bool needMidpointWorkSound = false;
  bool needPredictiveRayCast = false;
  f32 predictiveRayCastTime = 0.0f;  // seconds
  f32 delayedStopEffectTime = 0.0f;  // seconds
  bool collideWithGeysers = false;
  bool delayedEffectsStart = false;
  bool hasBlastImpactEffect = false;
  bool placed = false;
  bool skipThink = false;
  f32 hitCollisionRadius = 0.0f;
  bool damagePoolStarted = false;
  // The first target was damageable and no friend of the weapon (decided once, for the weapon's hit
  // report and the blast).
  bool firstTargetValid = false;
  bool firstTargetDecided = false;
  f32 damagePool = 0.0f;
  f32 damagePoolBase = 0.0f;
  f32 damagePoolDecay = 0.0f;
  f32 damagePoolCarry = 0.0f;
  f32 damagePoolFalloff = 1.0f;
  f32 firstHitDistance = 0.0f;
  Vec3 firstHitPosition;
  static constexpr u32 kRecentHits = 3;
  EntityHandle recentHits[kRecentHits] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  u32 recentHitIndex = 0;
  EntityHandle startInsideEntity = kNoEntityHandle;
  // Hits passed through so far (the part behind them took what was left); for presentation.
  u32 passThroughHits = 0;
  // Shield flight: the shield entity's health is the pool the overlaps pay from.
  bool shieldMode = false;
  bool shieldUseSphereContactQuery = false;
  bool shieldDealDamageToNearby = false;
  f32 shieldDistanceDamageCoef = 0.0f;
  f32 minDistanceBetweenOverlaps = 0.0f;
  u32 maxPartDamaged = 10;
  u32 shieldExplodeOnDirectHit = 0;  // relationship bits, see SpawnShield
  f32 distanceBetweenOverlaps = 3.0f;
  f32 distanceToNextOverlap = 3.0f;
  EntityHandle shieldEntity = kNoEntityHandle;
  f32 shieldRadius = 0.0f;
  f32 shieldScale = 1.0f;

 protected:
  bool m_detonated = false;
  EntityHandle m_ownerHandle = kNoEntityHandle;

 private:
  void ReadSpawnKeys(const ScriptTable& def);
  // The light named by "point_light_def" (only while lights are on), hidden, attached at bone 0.
  void CreatePointLight(const ScriptTable& def);
  // Removal's step for the attached trail effect.
  void ReleaseTrail();
  // The beams' first frame: made once, each when its effect is named (and the anchor shows).
  void CreateBeams();
  // Removal's step for the beams: the projectile beam fades out, the harpoon beam goes at once.
  void ReleaseBeams();
  void ThinkReplica(f32 dt);
  // The first part hit sets the pool up from the damage (the distance ramp applied).
  void BeginDamagePool(const SweepHit& hit, f32 x);
  // After a part took its share: decay and over-penetration rules; what cannot be passed empties it.
  // A shaped charge's plates before the jet's end take nothing out of the pool.
  void AdjustDamagePool(const SweepHit& hit, f32 hitDistance, const Vec3& forwardAxis, f32* poolLeft);
  bool IsRecentHit(const EngineEntity* e) const;
  // The hits of one query before they reach the pool: the start-inside part, breakables the shot
  // passes and the ring of recent hits are left out. False drops the hit.
  bool ScreenSweepHit(const SweepHit& hit, const Vec3& direction);
  // The proximity sweep for an entity of "sweep_def" along a step that met nothing.
  void ProximitySweep(const PhysicsWorld* physics, const Vec3& stepStart, const Vec3& displacement, f32 stepLength,
                      const Vec3& forwardAxis);
  // The launching weapon's perk scale of the shot's damage (1 without a weapon or a scale).
  f32 WeaponDamageScale() const;
  // The calcination feed of a first hit on `target`, with the owner's perk state.
  void ApplyHitToPerkState(EngineEntity* target, f32 amount);
  static void OnDestroyedByDamage(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
};

Projectile* AsProjectile(EngineEntity* entity);
// The rotation that looks along the unit `forward` (its third axis is -forward), `up` as the reference
// (world x when the two nearly meet).
Quat ShotLookRotation(const Vec3& forward, Vec3 up);
// The heat a shot's hit feeds `target`, credited to `owner`, and what the owner car's heat perk hears
// of it (nothing for a null target or an amount of 0).
void ApplyHitToPerkState(EntityHandle owner, EngineEntity* target, f32 amount);
// A shot's impact on a breakable: shown (the event names the breakable) and, when `breaks`, the
// breakable is broken at the impact point with `impulse` along the impact's direction.
void ImpactBreakable(Breakable& breakable, u32 layer, HitEvent event, const HitGeometry& geometry, f32 impulse,
                     bool breaks);
// The point of the segment a-b nearest to p.
Vec3 NearestSegmentPoint(const Vec3& p, const Vec3& a, const Vec3& b);

// One net state as read: the placement (scale 1) and the speed.
struct ProjectileNetRecord {
  Transform transform;
  f32 speed = 0.0f;
};
// False when the stream failed or the record does not decode to a finite placement with a unit
// rotation and a finite speed (logged; the stream is then marked failed).
bool ReadProjectileNetRecord(BitStreamDelta& stream, ProjectileNetRecord& out);

// The live projectiles flagged damageable, in no fixed order.
class ProjectileList {
 public:
  static void Add(Projectile* p) { s_list.PushBack(p); }
  // The last entry takes the place of the removed one; nothing for a projectile not listed.
  static void Remove(const Projectile* p);
  static u32 Count() { return s_list.Size(); }
  static Projectile* At(u32 i) { return s_list[i]; }
  static void Clear() { s_list.Clear(); }

 private:
  static inline Vector<Projectile*> s_list;
};

// Detonations in progress, nested through the damage one blast does to other projectiles.
namespace projectile {
// Any of the shot's damage, blast damage or deploy blast damage is set.
bool HasAnyDamage(const ProjectileParams& p);
// A first target that counts for the weapon: it (or its car) takes damage, is not going and is no
// friend of the weapon.
bool IsValidFirstTarget(const EngineEntity* target, const EngineEntity* weapon);
}  // namespace projectile

namespace DetonationDepth {
constexpr u32 kMaxDepth = 6;
u32 Current();
}  // namespace DetonationDepth
