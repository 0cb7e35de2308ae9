// The shield module: a car skill that raises a projectile shield for its work time and cools down
// when the work ends, the shield dies or the part is disabled. `ShieldComponentRecord` is what an owner
// (this skill; later projectiles, turrets, drones) keeps of its shield: the definition, the multipliers
// of radius and health, the attach bone and the live shield's handle. Network state: the skill's, then
// the active flag as one bit. Authoritative copy only for the shield's life; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/ComponentStorages.h"

class ProjectileShield;
struct EntityDef;

struct ShieldComponentRecord {
  const EntityDef* shieldDef = nullptr;
  i32 attachBone = 0;
  f32 radius = 1.0f;            // the shield definition's "radius"
  f32 damageMul = 0.0f;         // "shield_damage_mul"
  f32 buffDuration = 0.0f;      // "shield_damage_buff_duration"
  f32 healthMul = 1.0f;
  f32 radiusMul = 1.0f;
  f64 buffEnd = 0.0;
  EntityHandle shield = kNoEntityHandle;

  // The named definition, when it exists and is a projectile shield (else logged for `ownerName`).
  bool Init(const char* shieldDefName, const char* ownerName);
  // Perk and modifier-table sums into multipliers: factor(d) for health (perk + table), factor(e) for
  // the radius (perk only).
  void SetMultipliers(f32 perkRadius, f32 perkHealth, f32 tableHealth);
  bool CreateShield(EngineEntity& owner);
  void DestroyShield();
  bool IsShieldAlive() const;
  ProjectileShield* GetShield() const;
  bool CanCreateShield() const { return shieldDef && !IsShieldAlive(); }
};

// The shield of a part that is not a shield module ("ShieldComponent"): a part whose definition names a
// "shield_def" gets one the first time its parameters are read, and its multipliers with every read.
// A part perk raises the shield (the wheels' charge).
struct ShieldComponent {
  EngineEntity* entity = nullptr;
  ShieldComponentRecord record;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using ShieldComponentType = ComponentType<ShieldComponent, ComponentStorageKind::Pooled, 64>;
// The part's shield record: a shield module's own, else its component's (null: none).
ShieldComponentRecord* FindPartShield(CarPart& part);
// A parts refresh's read of a part: its component made from "shield_def" the first time (an invalid name
// is logged once and never raises a shield), then the multipliers of its item's perk and of the car's
// modifier table.
void ReadPartShieldParams(CarPart& part);

// A work time under the cooling-down shields of the same car: t * factor(n * diminish).
f32 ShieldWorkTime(f32 base, u32 othersCooling, f32 diminish);
// One frame of the emitter's turn toward its targets, at most `step` degrees per axis; the yaw takes
// the shorter way and stays in [-180, 180], the pitch is not wrapped.
void StepShieldEmitter(f32& yaw, f32& pitch, f32 yawTarget, f32 pitchTarget, f32 step);
// The work blend's half-second ramp.
f32 StepShieldWorkBlend(f32 blend, bool active, f32 dt);

class ShieldSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  CarSkillKind SkillKind() const override { return CarSkillKind::Shield; }
  ShieldSkill();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool IsActive() const override { return m_active; }
  bool CanActivate() override;
  bool RequestActivation(bool pressed) override;
  i32 GetAiActivationHint(const Car&) const override { return 3; }
  // The skill's reading with one more work-time modifier: the item's shield work time for its level
  // and the modifier table's "shields_work_time_mul".
  void ReadPartParams(const SkillTimingArgs& args) override;
  // Takes the shield down with its detail (health share and transform), then the full cooldown.
  void TakeShieldDown();
  // The part stops: a working shield goes down, the work effect, blend and sound stop.
  void OnDetached() override;
  // The emitter's turn toward the car's aim point over one frame (nothing without a rotation speed, a
  // car that can aim or while the part is disabled).
  void TurnEmitter(Car& car, f32 dt);
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  ShieldComponentRecord shield;
  f32 rotationSpeed = 0.0f;
  f32 yaw = 0.0f;
  f32 pitch = 0.0f;
  f32 workBlend = 0.0f;
  f32 diminishByOtherCooldown = 0.0f;
  bool detachAfterActivation = false;
  EntityHandle workEffect = kNoEntityHandle;

 private:
  bool m_active = false;
};

ShieldSkill* AsShieldSkill(EngineEntity* entity);
// The car's perk parameter list's "shields_work_time_mul" for the skill's item (0 when the list gives
// none or leaves the item out): what every module that raises shields adds to its work time.
f32 ShieldsWorkTimeModifier(const CarPart& skill);

// The car's shield ability is its shield modules': the car has a shield while one of its shield skills
// has a shield definition, the shield is up while one of them works, taking it down deactivates the
// working ones, and the car's activation raises the first that can. The car's ability timer follows the
// skill's work time and cooldown. Installed with the module classes.
void InstallShieldSkillHooks();
