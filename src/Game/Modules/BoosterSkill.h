// The jet-booster module. Pulse mode (the default): one press boosts for the skill's work time, then
// the cooldown runs. Hold mode ("activate_hold"): it boosts while its group key is held (side boosters,
// "strafe_left" / "strafe_right", in group 0: while the car steers that way), spending "booster_ammo"
// at "fire_rate" per minute and heating up; overheating or an empty stock stops it. While it boosts
// the car's drive update pushes the car with `boostValue` at `GetThrustPoint`, its exhaust effect
// burns and its glow fades in.
//
// Network state after the skill's: bit boosting; in hold mode a sticky byte (1: the detail follows,
// written for the controlling client and the recording), then the own ammunition count, the heat and
// the overheated bit. State changes on the authoritative copy; main thread only.
#pragma once
#include "Game/Skills/CarSkill.h"
#include "Game/Weapons/AmmoStore.h"
#include "Game/Weapons/WeaponHeat.h"

class BoosterSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  BoosterSkill();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void ReadPartParams(const SkillTimingArgs& args) override;
  // A refill of that share by `source` (none: a script or the rules): the hold-mode store is read
  // again with the car's ammunition.
  void RefillAmmo(f32 fraction, CarPart* source) override;
  bool IsActive() const override { return boosting; }
  bool CanActivate() override;
  bool RequestActivation(bool pressed) override;
  // The part stops: boosting ends, the effect and the work sound stop.
  void OnDetached() override;

  // The thrust of the item ("boost_value", or the car's mass x "boost_value_relative_mass") under the
  // "boost_value_mul" perk sum, and the heat factor under "boost_heat_inc_mul".
  static f32 BoostValue(f32 boost, f32 relativeMass, f32 carMass, f32 perkMul);
  // The exhaust bone's world position, or the car's centre of mass with "apply_to_car_center_mass".
  Vec3 GetThrustPoint() const;
  f32 GetHeat() const { return heat.GetHeat(); }
  f32 GetMaxHeat() const { return heat.GetMaxHeat(); }
  bool IsOverheated() const { return heat.overheated; }
  i32 GetAmmo() const { return ammo.GetCount(); }
  bool HasAmmo() const { return ammo.HasAnyAmmo(); }
  bool UsesAmmo() const { return !ammo.IsUnlimited(); }
  static const char* GetAmmoTypeName() { return "booster_ammo"; }

  bool holdMode = false;
  AmmoStore ammo;
  f64 nextShotTime = 0.0;
  f32 shotInterval = 1.0f;  // s, 60 / "fire_rate"
  bool boosting = false;
  bool strafeLeft = false, strafeRight = false;
  f32 sinceLastPush = 0.0f;  // s
  i32 exhaustBone = 0;
  EntityHandle workEffect = kNoEntityHandle;
  f32 emission = 0.0f;  // 0..1, the glow
  WeaponHeat heat;
  bool applyToCenterMass = false;
  f32 boostValue = 0.0f;
  f32 heatIncMul = 1.0f;
  u32 speedEffectName = 0;
};

BoosterSkill* AsBoosterSkill(EngineEntity* entity);

// The car's drive update asks a part for its push: a boosting booster's boostValue at GetThrustPoint
// along the exhaust bone's -Z axis (world). False: not a booster; a thrust of 0 when it is not boosting.
bool BoosterThrustOf(const EngineEntity& part, f32* thrust, Vec3* point, Vec3* axis);

// What the booster asks of the item table (its definition's script floats; false: no item definition).
struct BoosterItemServices {
  bool (*itemFloat)(u32 itemName, const char* key, f32* out) = nullptr;
};
BoosterItemServices& GetBoosterItemServices();
