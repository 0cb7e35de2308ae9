// Two decorations that follow their car: the blowing-logic decoration, whose effect, sound and
// animation follow a charge in [0, 1] rising and falling with the car's drive-control value (every
// machine computes it from the replicated control state), and the numeric-display decoration, a digit
// display that shows the damage the car has just dealt, summed over a short window, holds it, clears it
// and plays a work effect and sound at every new number (the authority counts; clients get the number
// through the net state and notification 0). Main thread only.
#pragma once
#include "Game/Car/CarPart.h"
#include "Game/GameEntity/NumericDisplay.h"

// The smallest positive float: the animation stands still but keeps its activity.
constexpr f32 kStillPlayback = 1.1754944e-38f;

// One think's charge step: toward the drive value (0 at or below the dead zone), at most `front` per
// second up and `back` per second down, within [0, 1]; a charge below 0.001 counts as 0.
f32 BlowingChargeStep(f32 charge, f32 drive, f32 deadZone, f32 front, f32 back, f32 dt);

class BlowingLogicDecor : public CarPart {
 public:
  static ClassDescriptor s_class;
  BlowingLogicDecor();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  bool IsWorking() const override { return m_working; }
  // Destroyed or detached: the work stops.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  void UpdateCharge(f32 dt);
  void StopWork();
  f32 Charge() const { return m_charge; }
  f32 PlaybackSpeed() const { return m_playbackSpeed; }
  // The car's instance of "work_sound" started for this decoration (-1: none).
  i32 WorkCue() const { return m_workCue; }

 private:
  f32 m_front = 0.0f, m_back = 0.0f, m_deadZone = 0.0f;
  f32 m_charge = 0.0f;
  f32 m_playbackSpeed = kStillPlayback;
  EntityHandle m_workEffect = kNoEntityHandle;
  i32 m_workCue = -1;
  bool m_working = false;
};

// The numeric display's counting: states 0 counting, 1 holding, 2 blank.
struct DamageCounterState {
  i32 state = 0;
  f64 deadline = 0.0;
  f32 shown = 0.0f, baseline = 0.0f;
  f32 maxValue = 0.0f, accumulate = 0.0f, timeout = 0.0f, fadeOut = 0.0f;
  bool accumulating = false;
  // One think with the car's damage total `total`; true when a new number starts work.
  bool Step(f64 now, f32 total);
};

class NumericDisplayDecor : public CarPart {
 public:
  static ClassDescriptor s_class;
  NumericDisplayDecor();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The work effect at "fx1" (an old one still playing goes first), the car's work sound, and on the
  // authority notification 0 so clients do the same.
  void StartWork();
  // Destroyed or detached: the work sound stops and the work effect goes.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  bool WorkSoundOn() const { return m_workSound; }
  EntityHandle WorkEffect() const { return m_workEffect; }
  u32 Displayed() const { return m_display.value; }
  const DamageCounterState& Counter() const { return m_counter; }

 private:
  void Show(u32 value);
  void StopWorkSound();
  NumericDisplayDigits m_display;
  DamageCounterState m_counter;
  EntityHandle m_workEffect = kNoEntityHandle;
  bool m_workSound = false;  // the car's "work_sound" runs for this display
};

// What the decorations load with their definitions: the car part's assets and the "work_effect"; the
// display adds its digits.
void ReactiveDecorPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
void NumericDisplayDecorPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

void RegisterReactiveDecorations();
