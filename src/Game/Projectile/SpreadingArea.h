// `SpreadingArea`, `SpreadingFireArea` and `SpreadingFrostArea`: a damaging area that grows. It starts
// as one sphere at its position and adds one sphere per growth step, up to seven, in six fixed
// directions around the first (opposite pairs at 60 degrees), each dropped onto the ground by rays so
// that the cluster follows the terrain and stops at walls. Its targets take damage, heat and its spell
// in the same 0.5 s ticks as a `DamagingArea`; every sphere shows a ground effect.
//
// The authority counts the growth steps (`spreadCount`, 0..7) and replicates the count; every machine
// places the spheres itself from it (`placedCount` follows one step per think), so each builds the
// same cluster from the same ground. A step whose ground ray finds nothing leaves a gap but counts.
//
// Net state, after the base entity's, in order: spread count (3 bits), radius scale (float), colour
// variant (bool), player index + 1 (var u32), relationship group (u32), damage scale (float). A record
// naming a player beyond 32 or a group beyond the relationship table, or a scale that is not finite,
// is refused and changes nothing; scales are held to [0, 1000].
//
// Spread points keep room for 8 inline; the target list is rebuilt each frame in a second list kept
// by the area, so a think allocates nothing once both have grown. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Projectile/DamagingArea.h"

class BitStreamDelta;

struct SpreadingAreaNetRecord {
  u32 spreadCount = 0;
  f32 radiusScale = 1.0f;
  bool colourVariant = false;
  i32 playerIndex = -1;
  i32 relationshipGroup = 0;
  f32 damageScale = 1.0f;
};
// False (and the stream failed) for a record that is cut short or out of range.
bool ReadSpreadingAreaNetRecord(BitStreamDelta& stream, SpreadingAreaNetRecord& out);
void WriteSpreadingAreaNetRecord(BitStreamDelta& stream, const SpreadingAreaNetRecord& record);

class SpreadingArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxSpreadCount = 7;
  static constexpr f32 kTickSeconds = DamagingArea::kTickSeconds;
  static constexpr f32 kCeilingProbeStart = 0.2f;  // metres above the first point

  struct SpreadPoint {
    Vec3 position;
    Vec3 normal;
    u32 effectId = AreaTicks::kNoWorkSpot;
  };
  struct Target {
    EntityHandle handle = kNoEntityHandle;
    f32 cooldown = 0.0f;  // seconds until the next tick
    u8 contactA = 0;
  };

  SpreadingArea();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  EntityHandle GetOwnerHandle() const override { return m_ownerHandle; }
  void SetOwner(EntityHandle owner) { m_ownerHandle = owner; }

  virtual u32 DamageKindFlags() const { return 0x401u; }
  virtual u32 EffectKind() const { return 0; }

  // Radius of each sphere: height x radius scale x the entity's Y scale.
  f32 EffectiveRadius() const;
  // One growth step carried out here when the replicated count is ahead.
  void Grow();
  void AddSpreadPoint(const Vec3& position, const Vec3& normal);
  // Authority steps: who stands in any sphere (a new list each frame, cooldowns carried over for those
  // still inside), then their ticks; cooldowns run down by the frame after each entry is handled.
  void CollectTargets();
  void AddTarget(EngineEntity* entity, u32 objectFlags);
  void ApplyDamage(f32 frameSeconds);
  // Moves a finite expiry on by `seconds` from the time still left (nothing once it has passed).
  void ExtendLifeTime(f32 seconds);

  const InlineVector<SpreadPoint, 8>& SpreadPoints() const { return m_points; }
  const Vector<Target>& Targets() const { return m_targets; }

  f32 damage = 0.0f;
  f32 damageScale = 1.0f;
  f32 calcinationIncrement = 0.0f;
  f32 height = 2.0f;
  f32 radiusScale = 1.0f;
  f32 spreadTime = 0.0f;
  f32 leviathanDamageMultiplier = 1.0f;
  f64 nextSpreadTime = 0.0;
  f64 expiryTime = 0.0;  // 0: never
  u32 spreadCount = 0;
  u32 placedCount = 0;
  bool colourVariant = false;
  bool spawnerFlag = false;
  f32 raycastStartHeight = 0.2f;
  f32 raycastLength = 6.0f;
  u32 spell = 0;  // NameTable id, 0 none
  u64 itemTagMask = 0;
  f32 taggedDamageMultiplier = 0.0f;
  f32 taggedCalcinationMultiplier = 0.0f;

 private:
  InlineVector<SpreadPoint, 8> m_points;
  EntityHandle m_ownerHandle = kNoEntityHandle;
  Vector<Target> m_targets;
  Vector<Target> m_nextTargets;
  f32 m_workSoundRangeSq = 0.0f;
};

class SpreadingFireArea : public SpreadingArea {
 public:
  static ClassDescriptor s_class;
  u32 DamageKindFlags() const override { return 0x410u; }
  u32 EffectKind() const override { return 1; }
};

class SpreadingFrostArea : public SpreadingArea {
 public:
  static ClassDescriptor s_class;
  u32 DamageKindFlags() const override { return 0x440u; }
  u32 EffectKind() const override { return 2; }
};

// The status bits the areas give a car: 4 while it stands in a fire area, 8 in a frost area (plain
// areas give none). A car is in an area when the area's authority lists it among its targets (its
// parts' bodies touched the sphere) or, on every machine, when its position lies within one of the
// area's spheres; removed areas count for nothing. The lists are the world's areas of each family.
u32 AreaStatusBitsOf(const EngineEntity& car, const Vector<EngineEntity*>* damaging,
                     const Vector<EngineEntity*>* spreading);
