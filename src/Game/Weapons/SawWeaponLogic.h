// The contact-damage engine of everything that cuts or burns by touch: the saw parts, the shredder gun
// and the car's own cabin saw. A plain member of its owner (not an entity): it reads its settings from
// the owner's definition, keeps up to four oriented damage boxes on bones of the owner's model, finds
// what overlaps them and deals damage to each touched entity at once and then every half second. The
// owner sets `working` and calls Update and then UpdateEffects every think. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStreamDelta;
class Car;
class EngineEntity;
class ScriptTable;
struct CarPerkState;
struct PerkDef;
struct SnapshotContext;
enum class PerkMechanic : i32;

struct SawDamageBox {
  Vec3 min;  // bone space
  Vec3 max;
  Vec3 directionalScale{1.0f, 1.0f, 1.0f};
  i32 bone = 0;
  i32 effectBone = 0;
  // Effect entities: four attached at the effect bone, the burn effect free-standing at the hit point;
  // none when the definition names no effect.
  EntityHandle workEffect = kNoEntityHandle, idleWorkEffect = kNoEntityHandle;
  EntityHandle firingEffect = kNoEntityHandle, firingPerkEffect = kNoEntityHandle;
  EntityHandle burnEffect = kNoEntityHandle;
  u8 hit = 0;
  u8 perkOnly = 0;
};

struct SawEditorBox {
  Vec3 min;
  Vec3 max;
  i32 bone = 0;
};

struct SawContact {
  u8 stale = 0;
  u8 highCarResist = 1;
  u8 weakPoint = 0;
  u8 perkTriggered = 0;
  u8 firstHit = 1;
  f32 timer = 0.0f;
  EntityHandle entity = kNoEntityHandle;
};

// An oriented box in world space; all zero for a box that does not exist.
struct SawWorldBox {
  Vec3 center;
  Vec3 halfExtents;
  Quat rotation{0.0f, 0.0f, 0.0f, 0.0f};
};

// What the effects pass decided for one box: which of its effects play now, and their parameters.
struct SawBoxEffectState {
  bool work = false, idleWork = false, firing = false, firingPerk = false, burn = false;
  f32 speedFraction = 0.0f;
  f32 hitFraction = 1.0f;  // where the sweep met something between the near and the far face
  f32 perkValue = 0.0f;
  bool perkActive = false;
  Vec3 burnPoint;
};

// The perk mechanics the saw reacts to.
bool IsSawPerkMechanic(PerkMechanic mechanic);

// What the owner's parameter pass hands the damage recomputation. The source item is the one the pass
// reads for (the car's, once the car reads its parts; none at the part's spawn): its two perks'
// "saw_damage_mul" count first. When it is none or another item than the owner's own, the owner's own
// two perks join (their "saw_damage_mul" and, for a grinder perk, the share of the car's mass).
struct SawDamageInputs {
  f32 sourcePerkMul = 0.0f;
  bool ownPerksJoin = true;
  f32 ownPerkMul = 0.0f;
  const PerkDef* ownPerks[2] = {nullptr, nullptr};
  bool grinderCar = false;    // the owner has a car, none of whose movement parts is in its alternate mode
  bool listedPart = false;    // the owner is among the car's suspended movement parts: no grinder share
  f32 itemSetMul = 0.0f;      // the item set's "item_set_saw_damage_mul" sum
};

class SawWeaponLogic {
 public:
  static constexpr u32 kMaxBoxes = 4;
  static constexpr f32 kHitInterval = 0.5f;
  static constexpr f32 kProbeInterval = 0.5f;
  static constexpr u32 kQueryMask = 0x20000003u;

  SawWeaponLogic() = default;

  // Reads the definition; the owner tests `boxes` being non-empty afterwards.
  void Init(EngineEntity* owner, const ScriptTable* def, bool weaponMode);
  // "saw_damage" with the perks and the item set (SawDamageFromMul's rule); with `takeCarMass` the car's
  // mass becomes the grinder value first. When the owner's own perks join, `protection` (may be null)
  // gets the grinder share of the last one times its "perk_protection" (0 for other mechanics) and the
  // result is true; otherwise it is left and the result is false.
  bool RecomputeDamage(bool takeCarMass, const ScriptTable* ownDef, const SawDamageInputs& in, f32* protection);
  // The damage tick.
  void Update(Car* car, bool stop, f32 scale, f32 multiplier);
  void UpdateEffects(Car* car, f32 speedFraction, f32 perkValue);
  void Stop(Car* car);
  void Reset();
  void ReleaseBurnEffects();
  bool CanReachTarget(Car* car);
  bool IsPerkActive() const;
  SawWorldBox GetBoxWorldBox(u32 index) const;
  SawWorldBox GetEditorBoxWorldBox(u32 index) const;
  void UpdateEvisceratorStacks(CarPerkState& perk) const;
  void DebugDraw(Car* car) const;
  // The car editor's test: whether a box sinks more than 0.05 m into a shape of the groups in
  // `groupMask` (the landscape bit 0x20000000 among them) that `filter` lets through; the entities of
  // those shapes are appended to `out` (may be null) once each. With "Game.VisualizeOverlaps" on the
  // boxes are drawn.
  bool FindOverlappingParts(class QueryIgnoreFilter* filter, u32 groupMask, Vector<EntityHandle>* out) const;
  // The state block; both sides hold the same boxes because they read the same definition.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream);

  // The damage multiplier of the speed band for the car's speed now (1 when the band is empty).
  f32 SpeedFactor(Car& car) const;
  void UpdateDirectionalBlend(Car& car);
  const PerkDef* Perk() const;
  PerkMechanic Mechanics() const;

  InlineVector<SawDamageBox, kMaxBoxes + 1> boxes;
  Vector<SawEditorBox> editorBoxes;
  f32 sawDamage = 0.0f;
  bool working = false;
  bool keepWorkingWithoutContacts = false;
  bool harvestActive = false;
  bool isBurner = false;
  EngineEntity* owner = nullptr;
  CarPerkState* perkState = nullptr;
  bool weaponMode = false;
  bool aiPrimaryWeapon = false;
  bool fireGodActive = false;
  f64 nextProbeTime = 0.0;
  bool probeResult = false;
  Vector<SawContact> contacts;
  bool speedupPlaying = false;
  EntityHandle speedupEffect = kNoEntityHandle;  // "speedup_effect", made when first needed
  bool localVictim = false;
  i32 rumbleEvent = -1;
  u32 damageType = 0x8u;  // DMG_COLLISION
  f32 workSoundDistSq = 0.0f, idleWorkSoundDistSq = 0.0f, firingSoundDistSq = 0.0f;
  f32 sawWorkSoundDistSq = 0.0f, sawIdleWorkSoundDistSq = 0.0f;
  f32 leviathanDamageCoef = 1.0f;
  f32 speedDamageCoef = 0.0f;
  f32 minSpeedForDamage = 0.0f;
  f32 maxSpeedForDamage = 0.0f;
  f32 secondHitCoef = 1.0f;
  bool hasDirectionalScale = false;
  f32 directionalBlend = 0.0f;
  f32 grinderValue = 0.0f;

 private:
  bool AddBox(const ScriptTable& def, i32 index, bool perkOnly);
  bool AddEditorBox(const ScriptTable& def, i32 index);
  void SearchContacts(Car& car, u32 box);
  SawWorldBox WorldBox(const Vec3& min, const Vec3& max, i32 bone) const;
  bool ContactIsLocalCar(EngineEntity* local) const;
  void SetSounds(Car* car, bool hitting, bool fireGod);
  void BoxEffects(Car* car, u32 index, bool active, bool fireGod, bool fireMode, f32 speedFraction, f32 perkValue);
  void CreateBoxEffects(const ScriptTable& def, SawDamageBox& box) const;
  void ApplyBoxEffects(u32 index, const SawBoxEffectState& state) const;
  void SpeedupEffect(bool play);
};

// "saw_damage" after the multiplier rule: (1 + mul) x base for mul of 0 or more, else base / (1 - mul).
f32 SawDamageFromMul(f32 base, f32 mul);
// The grinder perk's share of its damage multiplier for a car mass: 0 at perk_param or below, 1 at
// perk_max_value or above, linear between (0 when the two are equal).
f32 SawGrinderShare(f32 mass, f32 perkParam, f32 perkMaxValue);
// The directional blend for a velocity and the saw's forward axis: 1 at 0.5 m/s or slower; else the
// larger of the forward share (0 at a cosine of 0.6 or less, 1 at 0.7 or more) and the slow share
// (falling from 1 at 0.5 m/s to 0 at 1.5 m/s).
f32 SawDirectionalBlend(const Vec3& velocity, const Vec3& forward);
// The query groups of the design check's blade test: the landscape bit and group 0.
constexpr u32 kSawDesignCheckMask = 0x20000001u;
// The design check's blade test: whether the saw's boxes sink into the car under test or into one of
// its parts other than `blade` (the saw's own entity; the car itself for its cabin saw). The ground and
// everything else do not count.
bool SawCutsCar(const SawWeaponLogic& saw, Car& car, const EngineEntity& blade);
// Whether the segment a-b crosses the entity's local bounding box (separating axes in its local space);
// false for a null entity.
bool SegmentIntersectsEntityBox(const EngineEntity* entity, const Vec3& a, const Vec3& b);
