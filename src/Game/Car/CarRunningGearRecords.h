// The car's records of its running-gear units other than wheels: each names its part (and, for legs of a
// multi-part, its sub-part) by handle, points to the unit the vehicle made for it (the vehicle owns the
// unit) and keeps the bones and definition values that animation, sounds and effects read. A record
// whose unit is null is dropped by the running-gear pass's compaction. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Game/Entity/FootEffects.h"

class VehicleLeg;
class VehiclePropeller;
class VehiclePropellerGroup;
class VehicleVerticalLeg;

struct CarTrackRoller {
  i32 centreBone = -1;  // "wheel_center_0N"
  i32 wheelBone = -1;   // "wheel_0N"
};

struct CarTrackRecord {
  CarTrackRoller rollers[kMaxTrackRollers];
  VehicleTrack* unit = nullptr;
  i32 uprightReference = -1;   // the upright roller nearest the middle of the track
  i32 invertedReference = -1;  // the inverted roller nearest the middle
  i32 effect = -1;
  i32 sound = -1;
  f32 rimWidth = 0.0f;  // "width" × 1.8, unscaled
  bool wheelSounds = false;
  bool metalSounds = false;
  bool auger = false;
  bool sphere = false;
  u32 rollerCount = 0;
  EntityHandle part = kNoEntityHandle;
  u32 workSound = 0;  // NameTable id of "track_work_sound", 0 none
  i32 sphereBones[kMaxTrackRollers] = {-1, -1, -1, -1, -1, -1, -1, -1};  // "sphere_rotation_0N"

  // The upright and the inverted roller nearest the middle of the rollers' spread along `axis` (the
  // car's world forward), from the rollers' centre-bone positions; the first found wins a tie.
  void PickReferenceRollers(const Vec3* centres, const Vec3& axis);
};

struct CarHoverRecord {
  u32 jetCount = 0;
  i32 jetBones[kMaxHoverJets] = {-1, -1, -1, -1, -1, -1, -1, -1};
  VehicleHover* unit = nullptr;
  u32 workEffect = 0;      // NameTable id of "work_effect"
  u32 perkWorkEffect = 0;  // "perk_work_effect"
  f32 perkWorkEffectActivationTime = 0.0f;
  bool platform = false;
  EntityHandle part = kNoEntityHandle;
};

// Where a leg sits: its part and, for a leg of a multi-part, the sub-part and its index.
struct CarLegOwner {
  EntityHandle part = kNoEntityHandle;
  bool hasSubPart = false;
  EntityHandle subPart = kNoEntityHandle;
  i32 subPartIndex = -1;
};

struct CarLegRecord {
  i32 effect = -1;
  i32 sound = -1;
  i32 footBone = -1;
  i32 mountBone = -1;
  VehicleLeg* unit = nullptr;
  f32 poseAnimSpeed = 0.0f;  // "pose_params_anim_speed"
  bool spiderStepMode = false;
  bool dashOnGroundOnly = false;
  bool physicsJump = false;
  bool physicsEntrenchment = false;
  f32 soundVolumeDecrease = 0.075f;
  f32 soundVolumeThreshold = 0.05f;
  f32 cameraQuakeImpulse = 0.0f;
  f32 cameraQuakeMaxDistance = 0.0f;
  f32 cameraQuakeDuration = 0.0f;
  u32 stepEffectKind = 0;  // 0 leg, 1 hell spider, 2 giant spider
  u32 stepSound = 0;       // NameTable id of "leg_step_sound"
  CarLegOwner owner;
  bool stepped = false;  // the foot was put down this frame (taken from the leg physics once a frame)
};

struct CarPropellerRecord {
  EntityHandle part = kNoEntityHandle;
  VehiclePropeller* unit = nullptr;
  f32 flightTonnageAdd = 0.0f;
  i32 centreBone = 0;
};

struct CarPropellerGroupRecord {
  EntityHandle part = kNoEntityHandle;
  VehiclePropellerGroup* unit = nullptr;
  i32 centreBone = 0;
};

struct CarVerticalLegRecord {
  i32 footBone = -1;
  f32 maxHipAngleLimit = 35.0f;
  f32 defaultHipAngleLimit = 15.0f;
  f32 maxFootSideOffset = 0.5f;
  f32 poleVectorAngleOffset = 5.0f * 0.0174532925f;  // radians
  f32 walkDownUpOffsetCoef = 1.0f;
  f32 walkDownFootNormalOffsetCoef = 1.0f;
  f32 maxStepLength = 3.5f;
  f32 pointDiffLimitMul = 1.0f;
  f32 forwardOffsetCoef = 0.1f;
  i32 ikChainHipBoneIndex = 1;
  bool poseParamsAnim = false;
  f32 poseParamsAnimSpeed = 20.0f;
  bool millipedeAnim = false;
  f32 millipedeWalkUpOffsetCoef = 1.0f;
  VehicleVerticalLeg* unit = nullptr;
  Vec3 stepDecalScale{1, 1, 1};
  f32 stepEffectScale = 1.0f;
  i32 fxFootBone = -1;
  i32 mountBone = -1;
  i32 sound = -1;
  u32 stepSound = 0;  // NameTable id of "leg_step_sound"
  f32 footWidth = 1.8f;
  bool disableContactSweepPoint = false;
  f32 reducedTractionRotCoef = 0.0f;
  f32 soundVolumeDecrease = 0.075f;
  f32 soundVolumeThreshold = 0.05f;
  f32 maxStrafingSpeed = 0.0f;
  f32 cameraQuakeImpulse = 0.0f;
  f32 cameraQuakeMaxDistance = 0.0f;
  f32 cameraQuakeDuration = 0.0f;
  CarLegOwner owner;
  // The leg's jets: "jet_effect" of its definition at the leg entity's "fx_m_*" bones, stopped until the
  // car's jets fire; created means the leg has jets.
  LegJetEffects jetEffects;
  bool HasJets() const { return jetEffects.created; }
  // Removes the jet effect entities (the record forgets them).
  void ReleaseJetEffect() { LegJetEffects::Release(jetEffects); }
  // Kept by the car's legs animation controller: set in the frame the foot is put down, cleared at each
  // of its updates; the step-effects flag says the leg makes step sounds and decals.
  bool stepped = false;
  bool stepEffects = true;
};
