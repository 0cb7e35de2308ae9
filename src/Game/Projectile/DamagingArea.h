// `DamagingArea`, `BurningArea` and `FrostArea`: a sphere left on the ground by a shot, a mine or a
// weapon that hurts, heats and casts its spell on everything of the other side inside it, one tick
// every 0.5 s per target (a target that leaves and comes back starts again at once). Damage is the
// authority's; replicas keep the area for its look: four quadrant ground effects placed once on the
// ground under it (merged with overlapping areas' effects by the shared registry; a quadrant over a
// drop stays empty) and the looping work sound while one of them shows and the listener is in range.
// Without "life_time" an area stays until removed.
//
// Net state, after the base entity's, in order: colour variant (bool), player index + 1 (var
// u32), relationship group (u32), damage scale, radius scale (floats). A record naming a player
// beyond 32 or a group beyond the relationship table, or a scale that is not finite, is refused and
// changes nothing; scales are held to [0, 1000]. Main thread only.
#pragma once
struct PreservedAssetSet;
class XmlNode;
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"

struct EntityDef;
class BitStreamDelta;

// What the areas ask of the layers above them: whether a target is a leviathan car or a part of one
// (its damage is scaled), the car a part belongs to, casting the area's spell, and the shared ground
// effects. Unset: no leviathans, parts have no car, no spell is cast, no ground effect is shown (and
// so no work sound is heard).
struct DamagingAreaServices {
  bool (*isLeviathan)(EngineEntity& target) = nullptr;
  EngineEntity* (*carOfPart)(EngineEntity& part) = nullptr;
  bool (*isCarPart)(EngineEntity& entity) = nullptr;
  // The spell on the target: the area casts it, `caster` is credited, at `aimPoint`, strength 1.
  void (*castSpell)(u32 spellName, EngineEntity& area, EntityHandle caster, EngineEntity& target,
                    const Vec3& aimPoint) = nullptr;
  // A ground effect of the area at a spot (facing the ground's normal, merged with overlapping ones of
  // its kind, `size` its scale): an id for the removal.
  u32 (*addWorkSpot)(EngineEntity& area, const Vec3& position, const Vec3& normal, f32 mergeRadius, i32 kind,
                     bool colourVariant, f32 size) = nullptr;
  void (*removeWorkSpot)(u32 id) = nullptr;
  // One of the shown (not merged away) ground effects belongs to the area.
  bool (*showsWorkSpot)(const EngineEntity& area) = nullptr;
};
DamagingAreaServices& GetDamagingAreaServices();

struct DamagingAreaNetRecord {
  bool colourVariant = false;
  i32 playerIndex = -1;
  i32 relationshipGroup = 0;
  f32 damageScale = 1.0f;
  f32 radiusScale = 1.0f;
};
// False (and the stream failed) for a record that is cut short or out of range.
bool ReadDamagingAreaNetRecord(BitStreamDelta& stream, DamagingAreaNetRecord& out);
void WriteDamagingAreaNetRecord(BitStreamDelta& stream, const DamagingAreaNetRecord& record);

// What both families of areas share: the work sound, the sphere query of their targets and one tick.
namespace AreaTicks {
constexpr f32 kTickSeconds = 0.5f;  // one tick per target this often, half the damage per second
constexpr i32 kWorkSoundChannel = 4;
constexpr u32 kNoWorkSpot = ~0u;
// The closest ground (mask 14, the area's layers, nothing removed) on the segment: its point and normal.
bool GroundRay(const EngineEntity& area, const Vec3& from, const Vec3& to, Vec3* point, Vec3* normal);
// The square of the maximum distance of the definition's "work_sound" cue (0 without one).
f32 WorkSoundRangeSq(const ScriptTable* defTable);
// The looping work sound on channel 4 plays while one of the area's ground effects shows and the
// listener is within range (distances in the sound's scaled space), and stops otherwise.
void UpdateWorkSound(EngineEntity& area, f32 rangeSq);
// Every entity the sphere overlaps (mask 0x20000003, the area's layers), leaving out removed
// entities and friends of a live owner: `touch` gets each with its body's collision flags.
void QueryTargets(EngineEntity& area, EntityHandle owner, const Vec3& centre, f32 radius,
                  void (*touch)(void* context, EngineEntity* entity, u32 objectFlags), void* context);

// One tick of an area on a target whose cooldown allowed it.
struct Tick {
  EngineEntity* area = nullptr;
  EntityHandle owner = kNoEntityHandle;
  f32 damage = 0.0f;  // the tick's damage and heat before tag and leviathan factors
  f32 calcination = 0.0f;
  u64 itemTagMask = 0;
  f32 taggedDamageMultiplier = 0.0f;
  f32 taggedCalcinationMultiplier = 0.0f;
  f32 leviathanDamageMultiplier = 1.0f;
  u32 kind = 0;  // the class's damage kind flags; the contact bits are added per target
  Vec3 direction;
  bool positionAtTarget = false;  // the hit lies at the target's centre, else at the area
  u32 spell = 0;
};
// Damage (not for a car part that takes none of its own), heat and the spell.
void ApplyTick(const Tick& tick, EngineEntity& target, bool contactA, bool contactB);
// The tick of an area of either family: half its damage per second (times its damage scale) and heat.
template <class Area>
Tick TickOf(Area& area, EntityHandle owner) {
  Tick t;
  t.area = &area;
  t.owner = owner;
  t.damage = area.damage * area.damageScale * kTickSeconds;
  t.calcination = area.calcinationIncrement * kTickSeconds;
  t.itemTagMask = area.itemTagMask;
  t.taggedDamageMultiplier = area.taggedDamageMultiplier;
  t.taggedCalcinationMultiplier = area.taggedCalcinationMultiplier;
  t.leviathanDamageMultiplier = area.leviathanDamageMultiplier;
  t.kind = area.DamageKindFlags();
  t.spell = area.spell;
  return t;
}
// The values both families' net states carry, as a peer sent them: false (the stream failed, logged
// with the class name) for a player beyond 32, a group beyond the relationship table or a scale that
// is not finite; otherwise the player index, group and scales (held to [0, 1000]) go to `out`.
bool AcceptNetValues(BitStreamDelta& stream, const char* className, u32 playerPlusOne, u32 group, f32 damageScale,
                     f32 radiusScale, struct DamagingAreaNetRecord& out);
}  // namespace AreaTicks

class DamagingArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kTickSeconds = AreaTicks::kTickSeconds;
  static constexpr u32 kTargetMask = 0x20000003u;
  static constexpr u32 kGroundMask = 14;
  static constexpr u32 kDebugColour = 0xFFFF4F4Fu;
  static constexpr u32 kContactFlagA = 1u << 6;
  static constexpr u32 kContactFlagB = 1u << 12;
  static constexpr f32 kMaxScale = 1000.0f;

  // An area made anew with every shot that leaves one: the cars it touches are held inline.
  static constexpr u32 kInlineTargets = 8;
  struct Target {
    u8 stale = 0;
    u8 contactA = 0;
    u8 contactB = 0;
    f32 cooldown = 0.0f;
    EntityHandle handle = kNoEntityHandle;
  };

  DamagingArea();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  // What a level loads for an area definition: the base entity's assets, then its "work_effect".
  static void CollectResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The owner as the level knows it: its network id while it has one (so the area names the same
  // player's entity on every side), else its handle; asked back, the entity that reference names
  // while it lives, else the handle given. The ticks credit the handle given.
  EntityHandle GetOwnerHandle() const override;
  void SetOwner(EntityHandle owner);
  const Game::EntityReference& OwnerReference() const { return m_ownerReference; }
  // The four quadrant ground effects, tried once each (a ray that finds no ground leaves a gap).
  void PlaceGroundEffects();

  virtual u32 DamageKindFlags() const { return 0x401u; }
  virtual u32 EffectKind() const { return 0; }

  // Moves a finite expiry on by `seconds` (from now when it has passed): nothing for an infinite
  // area or seconds <= 0.
  void ExtendLifeTime(f32 seconds);
  f32 EffectiveRadius() const { return radius * radiusScale; }

  // Authority steps of a think: who is inside (found by the sphere query), then their ticks.
  // The query between the two halves: every entry marked unseen and cooled by the frame, the
  // touches, then the unseen ones dropped (order kept).
  void CollectTargets(f32 frameSeconds);
  void BeginTouches(f32 frameSeconds);
  void TouchTarget(EngineEntity* entity, u32 objectFlags);
  void EndTouches();
  void ApplyDamage();
  const InlineVector<Target, kInlineTargets>& Targets() const { return m_targets; }
  const u32* GroundEffects() const { return m_groundEffects; }

  f32 radius = 1.0f;
  f32 damage = 0.0f;
  f32 damageScale = 1.0f;
  f32 radiusScale = 1.0f;
  f32 calcinationIncrement = 0.0f;
  f32 leviathanDamageMultiplier = 1.0f;
  f64 expiryTime = 0.0;
  bool infinite = false;
  bool colourVariant = false;
  bool spawnerFlag = false;
  u32 spell = 0;  // NameTable id, 0 none
  u64 itemTagMask = 0;
  f32 taggedDamageMultiplier = 0.0f;
  f32 taggedCalcinationMultiplier = 0.0f;

 private:
  EntityHandle m_ownerHandle = kNoEntityHandle;
  Game::EntityReference m_ownerReference = Game::kNoEntityReference;
  InlineVector<Target, kInlineTargets> m_targets;
  u32 m_groundEffects[4] = {AreaTicks::kNoWorkSpot, AreaTicks::kNoWorkSpot, AreaTicks::kNoWorkSpot,
                            AreaTicks::kNoWorkSpot};
  u32 m_placedQuadrants = 0;
  f32 m_workSoundRangeSq = 0.0f;
};

class BurningArea : public DamagingArea {
 public:
  static ClassDescriptor s_class;
  u32 DamageKindFlags() const override { return 0x410u; }
  u32 EffectKind() const override { return 1; }
};

class FrostArea : public DamagingArea {
 public:
  static ClassDescriptor s_class;
  u32 DamageKindFlags() const override { return 0x440u; }
  u32 EffectKind() const override { return 2; }
};

// The area of `def` on the ground within 9 m below `point`, in the spawner's world, with its owner,
// damage source, relationship group and player index. A degenerate ground normal is taken as up.
BaseEntity* SpawnAreaOnGround(const EntityDef& def, const Vec3& point, EngineEntity& spawner, EntityHandle owner);
// The area of the spawner's "burning_area_def" (a burning or spreading fire area); a wrong name is
// logged and spawns nothing.
BaseEntity* SpawnBurningAreaFromDef(const Vec3& point, EngineEntity& spawner, EntityHandle owner);
