// Two movement parts that the player switches between two shapes with the part's activation (weapon
// group 5). `HoppingWheel` is a wheel with a raised and a lowered suspension, optionally animated
// between them; `WheelingLeg` turns from a wheel into a leg and back over `car_wheelingLegSwitchTime`.
// Neither uses the physics skills: the car reads their shape when it rebuilds its running gear.
//
// Network state after the part's: hopping wheel [u8 weapon group, bool raised]; wheeling leg [f32
// switch end, u8 weapon group, 2-bit mode]. Wheeling-leg notifications: 0 leg sound, 1 wheel sound.
// Main thread only; the activation and the switch timing run on the authoritative copy.
#pragma once
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/CarPart.h"

class HoppingWheel : public CarPart {
 public:
  static ClassDescriptor s_class;
  HoppingWheel();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Applies a pending toggle: the car takes the target shape's record, then the shape counts as applied.
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // Flips the target shape; refused (false) before the activation delay has passed.
  bool RequestActivation();
  // The raised record from the main wheel parameters, the lowered one from the first "special_params"
  // set (the raised one again, with a warning, when there is none); heights follow the vertical scale.
  void RefreshWheelSuspension();
  // The record of the target shape.
  const SuspensionPreset& TargetSuspension() const { return raisedTarget ? raised : lowered; }

  bool HasAmmo() const { return true; }
  bool HasToggleState() const { return true; }
  bool IsToggledOn() const { return raisedCurrent; }

  f64 nextToggle = 0.0;
  bool raisedTarget = true;
  bool raisedCurrent = true;
  SuspensionPreset raised;
  SuspensionPreset lowered;
  f32 activationDelay = 0.1f;  // "activation_delay", at least 0.1
  bool suspensionTransition = false;  // "suspension_transition"

 private:
  void PlayShapeActivity();
};

class WheelingLeg : public CarPart {
 public:
  static ClassDescriptor s_class;
  WheelingLeg();

  enum Mode : i32 { kLeg = 0, kToWheel = 1, kWheel = 2, kToLeg = 3 };

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Authoritative: a due switch completes (the mode moves on, wrapping from 3 to 0).
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  // Starts a switch; refused during one, before the last one's end or without a car.
  bool RequestActivation();

  bool HasAmmo() const { return true; }
  bool HasToggleState() const { return true; }
  // Engaged as a wheel in modes 2 and 3: the car drives on the old shape until a switch completes.
  bool IsToggledOn() const { return mode == kWheel || mode == kToLeg; }
  f32 GetCooldownTime() const;
  f32 GetCooldownLeft() const;
  bool IsCoolingDown() const override;

  f64 switchEnd = 0.0;
  i32 mode = kWheel;

 private:
  void PlaySwitchSound(bool toWheel);
};

HoppingWheel* AsHoppingWheel(EngineEntity* entity);
WheelingLeg* AsWheelingLeg(EngineEntity* entity);

// Start-up: both classes and the car's hooks (hopping-wheel count, wheeling-leg mode, the wheel
// suspension of a hopping wheel's target shape). A second call changes nothing.
void RegisterMovementToggleParts();
