// The lightning gun: a weapon that launches nothing. While it fires it strikes every hostile object
// inside a cone before its barrel: each frame it collects the objects in the cone, keeps one struck
// part per object, checks the line of fire to it, and every shot interval deals a tick of continuous
// damage to each struck part, passing the excess of a destroyed part on to one welded neighbour. An
// object that leaves the cone keeps its damage rhythm for when it comes back. Without a target it
// arcs to a metal surface among its traces' first hits. The authority searches and damages; the
// struck points reach the clients in the snapshot record and, at once when their references change,
// in game message 199. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/Weapon.h"

struct LightningTarget {
  EntityHandle part = kNoEntityHandle, hit = kNoEntityHandle, root = kNoEntityHandle;
  i32 material = -1;
  f64 nextDamageTime = 0.0;
  bool stale = false, visible = false, resist = true, weakPoint = false;
};

struct LightningRemembered {
  EntityHandle root = kNoEntityHandle;
  f64 nextDamageTime = 0.0;
};

struct LightningHit {
  Vec3 point;
  Vec3 normal{0.0f, 1.0f, 0.0f};
  i32 material = -1;
  Game::EntityReference source = {0, 0xFFFFFFFFu, 0};
  Game::EntityReference target = Game::kNoEntityReference;
};

// One entity the cone touched, with the game material of the touched shape.
struct LightningContact {
  EngineEntity* entity = nullptr;
  i32 material = -1;
};

struct LightningArcCandidate {
  EntityHandle handle = kNoEntityHandle;
  Vec3 point, normal;
  i32 material = -1;
};

class LightningGun : public Weapon {
 public:
  static ClassDescriptor s_class;
  static constexpr u8 kHitsMessage = 199;
  static constexpr u32 kMaxContacts = 64;
  static constexpr u32 kMaxHits = 255;
  LightningGun();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;

  // The cone from the item keys (height >= 0, half-angle at most 89 degrees) with the perk's percent
  // factors; the shot countdown restarts.
  void SetCone(f32 height, f32 angleDegrees, f32 rangeMul, f32 angleMul);
  // The authority's frame: countdown, trigger, firing, search, damage, heat; then the message.
  void AuthorityStep(f32 dt);
  // The search over this frame's contacts (what the cone query found, in order).
  void Search(const LightningContact* contacts, u32 count);
  // The ticks due this frame, with the one-step overflow.
  void Damage();
  // The perk's share of a tick: the value or the stacks times "perk_damage_mul" by the percent rule
  // (the two script-buff mechanics), else 1.
  f32 PerkDamageFactor() const;
  // The cone from the weapon's item ("cone_height", "cone_angle") and its perk ("max_range_mul",
  // "cone_angle_mul"); the shot countdown starts again.
  void ReadFamilyParams() override;
  // The shot the current ticks belong to (the tracker's id taken when its ammunition was spent; 0
  // before the first).
  u32 CurrentShotId() const { return m_shotId; }
  // The spells a strike casts: the perk's for a projectile-spell perk, else "spell"; then "spell2".
  void StrikeSpells(const struct SpellDef** out) const;
  // The neighbour that takes a destroyed part's excess (none: null).
  EngineEntity* OverflowNeighbour(EngineEntity& part, EngineEntity* const* damaged, u32 damagedCount) const;
  // Game message 199 when the hits' references, the firing flag or the lost mark changed; true when sent.
  bool SendHits();
  // Writes the message (id first) for the current hits.
  void WriteHitsMessage(BitStream& out) const;
  // The client's handler: the gun's hits from the message (read to its end in any case).
  static void OnHitsMessage(BitStream& stream);
  // The message after the gun's id, into `gun` (null: read through and dropped).
  static void ReadHits(BitStream& stream, LightningGun* gun);
  // Every machine's frame of the lightning's look: the shot loop sound while firing and a beam from
  // the muzzle to each struck target, moved with its hit, removed when the target leaves the hits or
  // its source is suppressed. (Impacts, arcs and the per-material loop sounds join with the effects'
  // and materials' owners.)
  void UpdatePresentation();
  // An impact where the lightning strikes `entity`: the struck local player's rumble and haptics, the
  // material's impact effect of the gun's impact type, and an arc from the previous impact when the
  // two lie 2 to 6 m apart.
  void PlayImpact(const Vec3& point, const Vec3& normal, i32 material, EngineEntity* entity);
  // The arc of a gun that fires without hits: to the metal candidate, else to a random point of the
  // cone (two shared draws), for the idle-beam time; removed once the gun strikes or stops.
  void UpdateArc(const Vec3& muzzle, bool suppressed);
  // Loop sound slot `slot` at `point` on `material`: kept, moved, started or refused (false: the slot
  // is to be cleared); within 100 m of the listener only.
  bool UpdateLoopSound(u32 slot, const Vec3& point, i32 material);
  struct SoundSlot {
    i32 cue = -1;
    i32 material = -1;
    u32 name = 0;  // interned, 0 none
  };
  const SoundSlot& SoundSlotAt(u32 i) const { return m_soundSlots[i]; }
  EntityHandle ArcEffect() const { return m_arcEffect; }
  const Vec3& ArcPoint() const { return m_arcPoint; }
  f64 ArcEndTime() const { return m_arcShownUntil; }
  EntityHandle HitsBeamAt(u32 i) const { return m_hitsBeams[i]; }
  struct Beam {
    EntityHandle target = kNoEntityHandle;
    i32 material = -1;
    EntityHandle effect = kNoEntityHandle;
    f64 nextImpact = 0.0;
  };
  const Vector<Beam>& Beams() const { return m_beams; }

  f32 ConeHeight() const { return m_coneHeight; }
  f32 ConeHalfAngle() const { return m_coneHalfAngle; }
  const Vector<LightningTarget>& Targets() const { return m_targets; }
  const Vector<LightningRemembered>& Remembered() const { return m_remembered; }
  const Vector<LightningHit>& Hits() const { return m_hits; }
  bool TargetsLost() const { return m_targetsLost; }
  const LightningArcCandidate& ArcCandidate() const { return m_arc; }
  f64 FiringHoldUntil() const { return m_firingHoldUntil; }
  f32 ShotCountdown() const { return m_shotCountdown; }

 private:
  void LineOfFire(const Vec3& origin);
  void ChooseArcCandidate();
  bool FireFrame(Vec3* origin, Vec3* direction) const;
  void CollectCone(const Vec3& origin, const Vec3& direction);
  void RememberTarget(const LightningTarget& t);

  f32 m_coneHeight = 0.0f, m_coneHalfAngle = 0.0f;
  Vector<LightningTarget> m_targets;
  Vector<LightningRemembered> m_remembered;
  Vector<LightningHit> m_hits, m_sentHits;
  bool m_sentFiring = false, m_sentLost = false;
  LightningArcCandidate m_arc;
  Vector<LightningArcCandidate> m_arcCandidates;
  f64 m_arcEndTime = 0.0;
  bool m_targetsLost = false;
  f32 m_shotCountdown = 0.0f;
  u32 m_shotId = 0;
  bool m_spentThisFiring = false;  // this firing has spent a unit (its first one interval after it began)
  f64 m_firingHoldUntil = 0.0;
  Vector<LightningContact> m_contacts;  // this frame's cone contacts (kept to spare the heap)
  Vector<Beam> m_beams;
  bool m_loopPlaying = false;
  u32 m_spellNames[2] = {0, 0};  // interned "spell" and "spell2"
  u32 m_impactType = 0, m_hitsBeamEffect = 0, m_shot2Effect = 0;  // interned definition names, 0 none
  EntityHandle m_arcEffect = kNoEntityHandle;
  Vec3 m_arcPoint;
  i32 m_arcMaterial = -1;
  f64 m_arcShownUntil = 0.0;
  Vec3 m_lastImpactPoint;  // in the last impact entity's frame
  EntityHandle m_lastImpactEntity = kNoEntityHandle;
  EntityHandle m_hitsBeams[8] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                                 kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  EntityHandle m_shot2Handle = kNoEntityHandle;
  SoundSlot m_soundSlots[3];
  void StopShot2();
  void UpdateLoopSounds();
  void ClearSoundSlot(SoundSlot& slot);
  void RemoveBeams();
};

LightningGun* AsLightningGun(EngineEntity* entity);
// Message 199 after the gun's id: the firing and lost bits and at most 255 hits (into `out` when
// given; what was read before a short or broken hit stays). False when the message ended early.
bool ReadLightningHits(BitStream& in, bool* firing, bool* lost, Vector<LightningHit>* out);
// The physics query of the strike cone: apex at `origin`, opening along unit `direction`.
struct QueryShape LightningConeShape(const Vec3& origin, const Vec3& direction, f32 height, f32 radius);
