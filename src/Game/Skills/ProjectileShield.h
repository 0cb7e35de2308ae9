// The energy shield entity: a sphere, box or model barrier that takes hits in place of what lies
// behind it. Its own rules live here: the size factor with its guards, the invulnerable window and the
// one damage buff it grants, the absorbed-damage accounting (battle progress every 3000, rules score
// per absorption value), the push of enemy characters out of the sphere, the hit-beam slots and the
// damage pool's test of which shields a pool reaches. Network state: the base entity's, then the
// scale as a float, the owner player + 1 in 6 bits and the health component's state.
// The projectile meets a shield only through `OnProjectileHit` and `ShieldPoolTakes`; building the
// collision object goes through `ProjectileShieldPhysics` (the physics wrapper installs it).
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

class BitStream;
class BitStreamDelta;
struct DamageInfo;

constexpr u32 kShieldCollisionFlag = 0x4000;  // bit 14 of the shield body's secondary flag word
constexpr u32 kShieldHitBeamSlots = 16;
constexpr f32 kShieldStripeStep = 3000.0f;   // absorbed damage per battle-progress step
constexpr u32 kShieldProgressEvent = 11;
constexpr f32 kShieldMaxScale = 1000.0f;
constexpr i32 kShieldScoreKind = 7;

enum class ShieldShapeType : u8 { SPHERE = 0, BOX = 1, MODEL = 2 };

// "sphere", "box", "model"; anything else (null or empty too) is a sphere, `known` false.
ShieldShapeType ParseShieldShapeType(const char* text, bool* known);

// The scale a shield takes for `incoming`: a non-finite value, one at or below 0 or above 1000 keeps
// `current` (false).
bool AcceptShieldScale(f32 current, f32 incoming, f32* out);

// Battle statistics: adds `amount` to the accumulator; once it exceeds 3000 returns the progress count
// (whole steps) and keeps the rest. Non-finite or negative amounts add nothing.
u32 AccumulateShieldStripes(f32& accumulator, f32 amount);

// A player's absorbed-damage accumulator of the battle statistics: every shield of the player adds to
// the same one (player slots 0-31; null for any other index). Emptied when the battle's world goes.
f32* ShieldStripesOf(i32 player);
void ResetShieldStripes();

// Rules score for an absorbed amount: r = A mod V, A += amount, points = trunc((r + amount) / V) * reward.
// V below 0.01 (or NaN) counts as 0.01.
i32 ShieldAbsorptionPoints(f32& absorbed, f32 amount, f32 value, i32 reward);

// The push handed to a character's movement for a shield of effective radius R at `shield`: u * R / D
// with D at least 0.1; false (no push) outside the sphere or when R is 0.
bool ShieldPushVector(const Vec3& shield, const Vec3& characterCentre, f32 radius, Vec3* push);

// The zoom view's target of the own-view factor: 0.5 up to zoom 1, then linear to 1.0 at 2.8.
f32 ShieldZoomViewTarget(f32 zoom);
// The camera back-offset part of the own-view factor: (v - 2.5) * 0.5 / (-4 - 2.5).
f32 ShieldBackOffsetFactor(f32 backOffset);

// What a projectile's damage pool asks of a shield it overlaps.
struct ShieldPoolQuery {
  Vec3 centre;
  Vec3 direction;
  f32 radius = 0.0f;
};
struct ShieldPoolCandidate {
  Vec3 centre;
  f32 effectiveRadius = 0.0f;
  bool dealsDamage = false;
  bool ownShield = false;
};
// The pool's shield rule: its own shield is skipped, a damaging shield taken, another one skipped
// while the query moves away from it, else taken once the query centre is at least (R - query radius)
// from its centre.
bool ShieldPoolTakes(const ShieldPoolQuery& query, const ShieldPoolCandidate& shield);

// The own-view factor of a local player's shield: how much the player looks at it from behind. The
// floor f is the camera back-offset part, moved toward the zoom view's target as the view blends in
// (fully in it, the target); the result is the larger of f and the share of the view along the
// shield's back axis.
struct ShieldCameraView {
  Vec3 direction{0.0f, 0.0f, -1.0f};  // from the camera toward its look point
  bool hasZoom = false;              // the camera has a zoom view
  f32 zoom = 1.0f;
  f32 zoomBlend = 0.0f;  // 0..1 while blending into or out of the zoom view
  bool blending = false;
  bool inZoom = false;  // fully in the zoom view
};
f32 ShieldOwnViewFactor(f32 backOffset, const ShieldCameraView& view, const Vec3& shieldBackAxis);

// What the shield asks of the player's camera: the active car camera's view (false: none).
struct ProjectileShieldView {
  bool (*carCamera)(ShieldCameraView* out) = nullptr;
};
ProjectileShieldView& GetProjectileShieldView();

// The physics wrapper's side: builds and installs the collision object for the shield (shape, scale,
// material) and marks it with the shield flag. Null in a world without physics.
struct ProjectileShieldPhysics {
  bool (*build)(class ProjectileShield& shield, ShieldShapeType type, f32 radius, const Vec3& halfExt) = nullptr;
};
ProjectileShieldPhysics& GetProjectileShieldPhysics();
// The game's build: a static sphere or box through the entity body maker, the shield mark in the body's
// secondary flags (the projectiles also test the owner's class). Installed with the module classes.
void InstallProjectileShieldBodies();

// The gameplay rules' side of an absorption: the reward per absorption value (0 = none), the value
// and the score of kind 7. The application fills it while rules exist; empty, no score is given.
struct ProjectileShieldRules {
  i32 (*reward)() = nullptr;
  f32 (*absorptionValue)() = nullptr;
  f32* (*absorbedOf)(i32 player) = nullptr;  // the player's accumulated absorbed amount
  void (*addScore)(i32 player, i32 points, i32 kind) = nullptr;
  void (*reportProgress)(i32 player, u32 event, u32 count) = nullptr;
};
ProjectileShieldRules& GetProjectileShieldRules();

class ProjectileShield : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  ProjectileShield();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // With its body the shield joins the pre- and post-physics list (its pushback runs before each step).
  void InitPhysics() override;
  void ReleasePhysics() override;
  void OnPrePhysicsUpdate(f32, u32, u32) override { PushBackCharacters(); }
  // The beams go, the work sound stops, then the base removal (which takes the attached effects).
  void Remove() override;
  // Number 0 plays the death effect; others are logged and ignored.
  void OnEntityNotification(u32 number, BitStream& payload) override;
  // The death effect at the shield's transform; on the server notification 0 tells the clients.
  void PlayDeathEffect();
  // Handlers of the shield's remote calls (run here first, then on every client).
  void OnDamageBuff();
  void OnDamageBeam(EngineEntity* harmed);
  void OnBlastImpact(u32 playerMask);
  // Senders: the handler here, then (a server with the shield numbered) the call to all clients.
  void SendActivateShieldDamageBuff();
  void SendEmitDamageBeamEffect(EngineEntity* harmed);
  void SendEmitShieldBlastImpactEffect(u32 playerMask);
  // How much the local player looks at its own shield `entity` from behind (0 for another's shield or
  // without a car camera).
  static f32 GetOwnViewFactor(const EngineEntity* entity);

  // Before each physics step: every enemy on-foot character of the owner's within the sphere gets the
  // push of `ShieldPushVector`. Nothing without pushback, with effective radius 0 or without an owner
  // (the entity of the shield's player slot). Returns the characters pushed.
  u32 PushBackCharacters();
  // Whether `character` is one the shield of `owner` pushes: alive, sharing a layer bit with both the
  // owner and the shield, an enemy of the owner and neither untargetable nor excluded from enemy memory.
  bool PushesCharacter(const EngineEntity& owner, const EngineEntity& character) const;

  // Rebuilds the collision object for a new scale; the same scale, a bad one or no definition change
  // nothing.
  void SetShapeScale(f32 scale);
  // The base precache, then the six effect names that are set.
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The projectile subsystem's entry: a projectile struck the shield at `hitPosition`. Grants the
  // damage buff once inside the invulnerable window; shows a hit beam in the first free slot (the slot,
  // -1 when all 16 are busy).
  i32 OnProjectileHit(const Vec3& hitPosition);
  // The health component's listener: the absorbed amount's battle progress and score.
  void OnDamaged(const DamageInfo& damage, f32 amount);
  // The damage buff goes to the owner at most once per shield, only inside the invulnerable window.
  bool TryGrantDamageBuff();
  // The first hit-beam slot whose beam is gone, -1 when all are alive.
  i32 FreeBeamSlot() const;

  f32 ShapeScale() const { return m_shapeScale; }
  f32 EffectiveRadius() const { return m_radius * m_shapeScale; }
  ShieldShapeType ShapeType() const { return m_type; }
  bool DealsDamage() const { return m_dealsDamage; }
  bool GivesScores() const { return m_givesScores; }
  bool StealthHidden() const { return m_stealthHidden; }
  bool BuffSent() const { return m_buffSent; }
  f64 InvulnerableUntil() const { return m_invulnerableUntil; }
  bool IsInvulnerable() const;

  // Called on a buff grant (the remote call "ActivateShieldDamageBuff" runs through it); u32 counts.
  u32 buffGrants = 0;
  u32 progressReported = 0;    // battle-progress steps reported (event 11)
  EntityHandle hitBeams[kShieldHitBeamSlots];
  EntityHandle workEffect = kNoEntityHandle;
  EntityHandle linkBeam = kNoEntityHandle;

 private:
  // A beam from `from` at `fromBone` to `to` at `toBone` with the end offset in `to`'s frame, living
  // until removed.
  EntityHandle MakeBeam(u32 effect, EngineEntity& from, i32 fromBone, EngineEntity& to, const Vec3& endOffset);
  void UpdateBeams();

  u32 m_linkBeamEffect = 0, m_hitBeamEffect = 0, m_damageBeamEffect = 0, m_damagedPartEffect = 0;
  u32 m_blastSound = 0, m_damageRumbleSound = 0;
  Vec3 m_cmassOffset;
  f32 m_shapeScale = 0.0f;
  f32 m_radius = 0.0f;
  Vec3 m_halfExt{2.5f, 2.5f, 0.1f};
  ShieldShapeType m_type = ShieldShapeType::SPHERE;
  bool m_givesScores = false;
  bool m_dealsDamage = false;
  bool m_stealthHidden = false;
  bool m_ignoreStripes = false;
  bool m_hasPushback = false;
  bool m_buffSent = false;
  f64 m_invulnerableUntil = 0.0;
};

ProjectileShield* AsProjectileShield(EngineEntity* entity);
// Whether the entity's group is an enemy of the local player's (group 1 without a local player): what
// the shields' and poles' effects show as their hostility.
bool HostileToLocalPlayer(const BaseEntity& entity);
