// `SuddenDeathArea`: a straight storm front that advances along its horizontal facing and, once a
// second on the server, damages every aggro target behind it by its depth. When a tick would kill
// every player at once the player with the most health left is spared for that tick, so a match keeps
// a last survivor (`SuddenDeathTick`, shared with the circular area).
//
// Main thread only. Every live front is in the class list; the camera effects and the HUD read it.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"
#include "Game/Entity/WorldEntityTally.h"

struct SuddenDeathAreaView;
struct RoundSuddenDeathAreaView;
struct PreservedAssetSet;
struct EntityDef;

// One damage tick's targets split into players and the rest, each with its tick damage. Kept by the
// area and cleared each tick, so a warm tick allocates nothing.
class SuddenDeathTick {
 public:
  struct Hit {
    EngineEntity* entity = nullptr;
    f32 damage = 0.0f;
    f32 health = 0.0f;  // the player's health before the tick
  };
  void Clear() {
    m_players.Clear();
    m_others.Clear();
  }
  void Add(EngineEntity* entity, f32 damage);
  // When at least two players would all die, the one with the most health left leaves the list
  // (logged) and is returned; otherwise null.
  EngineEntity* SpareLucky();
  // Every remaining player, then every other entity, takes its damage from `area` (kind generic,
  // ignoring the damage scale); `after` runs for each damaged entity.
  void Apply(BaseEntity& area, const Vec3& direction, void (*after)(BaseEntity& area, EngineEntity& hit) = nullptr);
  // The tick's damage, counted for the battle's tally when it hit anything.
  void Tally(WorldEntityTally::Kind kind) const;
  const Vector<Hit>& Players() const { return m_players; }
  const Vector<Hit>& Others() const { return m_others; }

  // Whether the areas may move and damage now: no rules, mode 0 or the active match (installed by the
  // rules; none installed: allowed).
  static inline bool (*s_rulesAllowMovement)() = nullptr;
  static bool MovementAllowed(const BaseEntity& area);
  // The areas' precache: the base entity's, then the named remap texture and storm effects of the
  // definition ("storm_effect2" too for the circle).
  static void CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

 private:
  Vector<Hit> m_players;
  Vector<Hit> m_others;
};

class SuddenDeathArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr u32 kMaxEffects = 20;
  static constexpr u32 kDamageFlags = 513;  // generic, ignoring the damage scale
  static constexpr f64 kTickSeconds = 1.0;

  SuddenDeathArea();
  ~SuddenDeathArea() override;
  static const Vector<SuddenDeathArea*>& All();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // Sent at most every fifth snapshot: its clients extrapolate the slow advance between records.
  bool SkipInSnapshot(u32 skipped) const override { return skipped < kSnapshotSkips; }
  static constexpr u32 kSnapshotSkips = 4;

  // The front's facing (local -Z in the world) and its horizontal part (zero when upright).
  Vec3 Forward() const;
  Vec3 HorizontalForward() const;
  // The offset along the front of effect i: 0, +d, -d, +2d, -2d, ...
  f32 EffectOffset(u32 i) const;
  // Stage one: the advance by one step of `dt` seconds.
  void Advance(f32 dt);
  // Stage two at game time `now`: the tick when it is due.
  void DamageTick(f64 now);
  const SuddenDeathTick& LastTick() const { return m_tick; }
  // The camera effects' reading of every front of the world.
  static u32 Views(const EntityWorld* world, const SuddenDeathAreaView** out);

  f32 m_speed = 1.0f;           // "speed", m/s
  f32 m_damage = 0.0f;          // "damage", per second per metre behind
  String m_stormAreaEffect;     // "storm_area_effect"
  String m_envMutator;          // "env_mutator"
  String m_remapTexture;        // "remap_texture"
  f32 m_remapLerpDist = 10.0f;  // "remap_lerp_dist"
  f32 m_stormSoundOffset = 50.0f;     // "storm_sound_offset"
  f32 m_stormEffectInterval = 50.0f;  // "storm_effect_interval"
  i32 m_stormEffectCount = 5;         // "storm_effect_count", at most 20
  bool m_fxOnlyLandscape = false;     // "fx_only_landscape"
  f64 nextDamageTime = 0.0;

 private:
  SuddenDeathTick m_tick;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<SuddenDeathArea, &SuddenDeathArea::m_listIndex>;
};

// `RoundSuddenDeathArea`: a safe circle (the entity's position and `m_radius`) outside which the
// storm hurts by the horizontal distance beyond the edge and heats cars, with the front's tick and
// lucky rule. Scripts set the radius and damage and slide the circle to a new centre and radius.
class RoundSuddenDeathArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr i32 kMaxRingEffects = 28;
  static constexpr f32 kMinRadius = 10.0f;

  RoundSuddenDeathArea();
  ~RoundSuddenDeathArea() override;
  static const Vector<RoundSuddenDeathArea*>& All();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // As the front: a record at most every fifth snapshot (the move's own fields carry its course).
  bool SkipInSnapshot(u32 skipped) const override { return skipped < SuddenDeathArea::kSnapshotSkips; }

  // The scripts' operations (arguments clamped).
  void SetRadius(f32 r);
  void SetDamage(f32 d);
  void StartMove(const Vec3& target, f32 targetRadius, f32 duration, f32 delay, f64 now);
  void StopMove();
  f64 MoveTimeRemaining(f64 now) const;
  // Stage one by a step of `dt` seconds at game time `now`.
  void Advance(f32 dt, f64 now);
  // Stage two at `now`: the tick when it is due.
  void DamageTick(f64 now);
  // Ring placement: the angular step (radians) and the first index offset of a ring of n effects.
  static f32 RingStep(u32 n, f32 radius, f32 interval);
  static i32 RingFirst(u32 n) { return -static_cast<i32>(n) / 2; }
  const SuddenDeathTick& LastTick() const { return m_tick; }
  static u32 Views(const EntityWorld* world, const RoundSuddenDeathAreaView** out);

  f32 m_damage = 0.0f;        // "damage", per second per metre outside
  f32 m_calcination = 0.0f;   // "calcination", per tick outside
  f32 m_radius = 1000.0f;     // "radius", at least 10
  String m_stormAreaEffect;   // "storm_area_effect"
  String m_envMutator;        // "env_mutator"
  f32 m_envMutatorOffset = 0.0f;  // "env_mutator_offset"
  String m_remapTexture;      // "remap_texture"
  f32 m_remapLerpDist = 10.0f;      // "remap_lerp_dist"
  f32 m_stormSoundOffset = 50.0f;   // "storm_sound_offset"
  f32 m_stormEffectInterval = 50.0f;   // "storm_effect_interval"
  f32 m_stormEffect2Interval = 50.0f;  // "storm_effect2_interval"
  f32 m_stormEffect2Depth = 0.0f;      // "storm_effect2_depth"
  i32 m_stormEffectCount = 14;         // "storm_effect_count", at most 28
  i32 m_stormEffect2Count = 5;         // "storm_effect2_count", at most 28
  bool m_fxOnlyLandscape = false;      // "fx_only_landscape"
  bool moving = false;
  f64 moveStartTime = 0.0, moveEndTime = 0.0;
  f32 targetRadius = kMinRadius;
  Vec3 targetPosition;
  f64 nextDamageTime = 0.0;

 private:
  SuddenDeathTick m_tick;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<RoundSuddenDeathArea, &RoundSuddenDeathArea::m_listIndex>;
};
