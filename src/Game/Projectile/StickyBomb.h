// `StickyBomb`: what a sticky shot leaves on what it hits. It rides its carrier at the hit bone, hurts
// the carrier every periodic timeout, and ends in the blast its shot carried: when its timer runs
// out, when it has dealt its last periodic hit (the blast shrinks with every hit dealt), or when the
// carrier dies. Shot down, it is defused and goes without a blast. The decisions are the authority's;
// a replica only shows the bomb. Every live bomb is listed. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

struct DamageInfo;
struct SpellDef;
class BitStreamDelta;

// A bomb's own part of its net state, as it travels: the group, the bomb time, the network id of the
// aura each spell entry keeps up (both sides know the entries from the definition), the carrier.
struct StickyBombNetRecord {
  static constexpr u32 kMaxAuras = 2;
  i32 relationshipGroup = 0;
  f32 bombTime = 0.0f;  // the sender's game time of the timer blast; 0 = none
  u32 auraCount = 0;    // the bomb's spell entries, at most kMaxAuras
  u32 auraNetworkIds[kMaxAuras] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  u32 carrierNetworkId = 0xFFFFFFFFu;
};
// A group that does not exist or a bomb time that is not finite fails the stream (logged). The reader
// takes `auraCount` aura ids (the entries it has itself).
bool ReadStickyBombNetRecord(BitStreamDelta& stream, StickyBombNetRecord& out);
void WriteStickyBombNetRecord(BitStreamDelta& stream, const StickyBombNetRecord& record);

class StickyBomb : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kPeriodicFlag = 0x400u;
  static constexpr u32 kExtraBlastFlag = 0x10000000u;
  // What the periodic box meets: the level's bodies and the hit boxes of cars' parts.
  static constexpr u32 kPeriodicBoxMask = 0x20000003u;

  // What the shot hands over at creation: its deploy blast and the multipliers of its launch.
  struct Blast {
    i32 type = 0;
    u32 shrapnelCount = 10;
    f32 shrapnelDistance = 0.0f;
    f32 shrapnelDistanceCoef = 1.0f;
    f32 damage = 0.0f;
    f32 radiusModifier = 0.0f;
    f32 cumulativeRadius = 0.0f;
    f32 cumulativeDepth = 0.0f;
    f32 cumulativeInitialReduceCoef = 0.0f;
    f32 cumulativeReduceAddModifier = 0.0f;
    f32 originOffset = DefaultBlastOriginOffset();
    f32 falloffDistance = DefaultBlastFalloffDistance();
    f32 coefAtMaxDistance = DefaultBlastCoefAtMaxDist();
    u32 damageKind = 4;
    u32 extraFlags = 0;
    u8 effectFlag = 0;
  };

  StickyBomb();
  ~StickyBomb() override;

  // Health with the defuse handler, then the periodic keys (negative amounts are 0, the box all zero
  // hurts the carrier alone) and the cast-type checks of the two spells.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // Leaves the carrier's death list; then the animated entity's removal.
  void Remove() override;
  // After the base state: the group, the bomb time in the sender's game time (0 = none) and the
  // carrier's network id + 1. A reader moves the bomb time into its own game time; a group that does
  // not exist or a bomb time that is not finite fails the stream and changes nothing.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // Where spells aim at the bomb: its "chest" bone when the model has one, else its bounds' centre.
  Vec3 GetTargetPoint() const override;

  // Sticks to `target` (a target without network id is not stuck to: the bomb is its own carrier and
  // hurts nobody), watches its death, and starts the timer: "bomb_timer" scaled by m + 1 for m >= 0
  // and 1 / (1 - m) below.
  void Attach(EngineEntity* target, i32 bone, f32 timerModifier);
  // The end: the blast, scaled by the share of periodic hits not yet dealt; with none left, the death
  // effect only. Authority only; once.
  void Explode();

  void SetOwner(EntityHandle owner) { m_owner = owner; }
  EntityHandle GetOwnerHandle() const override { return m_owner; }

  Blast blast;
  EntityHandle launcher = kNoEntityHandle;
  f32 periodicDamageMultiplier = 0.0f;
  f32 spellStrength = 0.0f;
  // What a leviathan car or its parts take of the periodic hits and the blast (the shot's coefficient).
  f32 leviathanDamageMultiplier = 0.0f;
  f32 calcinationMultiplier = 0.0f;
  i32 shotTag = 0;

  f64 BombTime() const { return m_bombTime; }
  bool Exploded() const { return m_exploded; }
  bool Stuck() const { return m_carrier != kNoEntityHandle && m_carrier != Handle(); }
  EntityHandle Carrier() const { return m_carrier; }
  // The carrier as the network knows it (the bomb's own id when it did not stick; none before Attach).
  u32 CarrierNetworkId() const { return m_carrierNetworkId; }
  u32 PeriodicKind() const { return m_periodicKind; }
  f32 PeriodicDamage() const { return m_periodicDamage; }
  f32 PeriodicTimeout() const { return m_periodicTimeout; }
  i32 MaxPeriodicTargets() const { return m_maxTargets; }
  u32 PeriodicHits() const { return m_hitCount; }
  // The share of the blast left: 1 less the part of the periodic hits dealt (1 without a limit).
  f32 BlastShare() const;
  // The kind bit of a "periodic_damage_type" name; 0 for another name.
  static u32 PeriodicKindFromName(const char* name);

  static const Vector<StickyBomb*>& All() { return List::All(); }

  // When a spell of the bomb is cast: on attach, every period, or when the bomb timer runs out.
  enum CastType : u32 { kCastAttach = 1, kCastPeriodic = 2, kCastBombTimer = 4 };
  struct SpellEntry {
    const SpellDef* spell = nullptr;
    u32 castType = kCastAttach;
    EntityHandle aura = kNoEntityHandle;  // the aura the last cast made
  };
  static constexpr u32 kMaxSpells = 2;
  u32 SpellCount() const { return m_spellCount; }
  const SpellEntry& Spell(u32 i) const { return m_spells[i]; }
  f32 PeriodDuration() const { return m_periodDuration; }
  bool Penetrating() const { return m_penetrating; }
  i32 ChestBone() const { return m_chestBone; }
  f32 RemainingStopDistance() const { return m_remainingStopDistance; }
  // The bomb timer's cast: its effect at the bomb and its sound (the "_p" event for the local player's
  // own bomb), here and, from the authority, on every client.
  void EmitBombTimerCastEffect();

 private:
  // The spell of the key with the cast type of the other key, checked as the definition may get it wrong.
  void AddSpell(const ScriptTable* table, const char* spellKey, const char* castKey);
  // Casts the entries whose type is in the mask on the carrier (none when the bomb did not stick).
  void CastSpells(u32 mask);
  // What every copy shows and plays: the unique work sound while it has a carrier, whether it can hurt
  // what it sits on (the "damageable" parameter of its sounds and work effect), the attach sound once
  // and the glow.
  void Present();
  // Moves the bomb along its axis into the parent while it may: without limit while penetrating,
  // else up to the stopping distance; a bomb whose box no longer touches the parent falls out.
  void Burrow();
  // The cue name with "_p" for the local player's own bomb.
  u32 OwnCueName(u32 cue) const;
  static void OnCarrierDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  static void OnDestroyed(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  void WatchCarrier(EngineEntity* carrier);
  void RefundLauncher();
  void DealPeriodicDamage();
  void PeriodicHit(EngineEntity* target);
  void RemoveWithDeathEffect(u32 killFlags);
  // The debug box of a bomb's reach (cl_debugWeapons), placed as the bomb's boxes are.
  void DrawDebugBox(const Vec3& centre, const Vec3& size, u32 argb, f32 seconds) const;

  f64 m_bombTime = 0.0;
  f64 m_nextPeriodicDamage = 0.0;
  f32 m_periodicTimeout = 0.0f;
  f32 m_periodicDamage = 0.0f;
  f32 m_periodicCalcination = 0.0f;
  i32 m_maxTargets = 0;
  u32 m_hitCount = 0;
  u32 m_periodicKind = 2;
  Vec3 m_periodicBox{0.0f, 0.0f, 0.0f};
  EntityHandle m_owner = kNoEntityHandle;
  EntityHandle m_carrier = kNoEntityHandle;
  u32 m_carrierNetworkId = kNoNetworkId;
  EntityHandle m_watched = kNoEntityHandle;  // whose death list holds the bomb
  bool m_exploded = false;
  SpellEntry m_spells[kMaxSpells];
  u32 m_spellCount = 0;
  f32 m_periodDuration = 0.0f;
  f64 m_nextPeriodicCast = 0.0;
  u32 m_timerCastEffect = 0;  // NameTable ids, 0 none
  u32 m_timerCastSound = 0;
  u32 m_uniqueWorkSound = 0;
  i32 m_uniqueWorkCue = -1;
  u32 m_attachSound = 0;
  bool m_attachSoundPending = false;
  f32 m_glowTime = 0.0f;  // negative: fade out
  // Burrowing into the carrier.
  f32 m_penetrationSpeed = 0.0f;
  f32 m_maxStopDistance = 0.0f;
  f32 m_remainingStopDistance = 0.0f;
  bool m_penetrating = false;
  u64 m_penetrationTags = 0;
  Vec3 m_penetrationBox{1.0f, 1.0f, 1.0f};
  EntityHandle m_workEffect = kNoEntityHandle;
  i32 m_chestBone = -1;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<StickyBomb, &StickyBomb::m_listIndex>;
};
