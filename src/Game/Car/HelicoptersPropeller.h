// The car part of a main or tail rotor: its switching cycle (off, starting, working, stopping) with the
// switch, work and cooldown times. It applies no force itself: the car's flight code reads its state,
// turns it into the rotor's spin and hands that to the car's physics propeller every step, and writes
// the part's throttle back. The part itself turns its blades (pose angle and blur blend), picks the
// blur skin by the spin, and plays the engine loop, the blade-hit sound, the locked-blades alarm and
// the switch sounds. Main thread only, except the read-only queries the car's pre-update makes
// (possibly on a task-graph worker).
#pragma once
#include <algorithm>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPart.h"

struct EntityDef;
struct PreservedAssetSet;

class HelicoptersPropeller : public CarPart {
 public:
  static ClassDescriptor s_class;
  HelicoptersPropeller();

  enum State : i32 { kOff = 0, kStarting = 1, kWorking = 2, kStopping = 3 };

  // Reads "switch_time", "cooldown_time", "work_time" (each at least 0) and "start_on_spawn"; a tail
  // propeller ("type" TailPropeller) and one started on spawn begin working. The player switches it
  // in weapon group 5; a tail rotor or one with "disable_state_swithing" sits in group 6.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // What a level loads for a rotor definition: the car part's assets, and for a main or tail rotor with
  // a model the two blur skins of that model.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // Not on a replica: a wrecked car stops the rotor at once; a passed switch end completes starting
  // (the work period begins) or stopping (the cooldown shortened by the unused work time); a spent
  // work period starts stopping.
  void Think() override;
  // Stops the engine loop for this part on the car.
  void Remove() override;
  // 0 plays "deactivate_sound", 1 "activate_sound" (the server's switch feedback).
  void OnEntityNotification(u32 number, BitStream& payload) override;
  // Broken off: the detach sound (when running), then the timers reset and the rotor is off.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The timers and state cleared: the rotor is off, free of cooldown.
  void OnDetached();
  // Server side: off -> starting, working -> stopping. Refused while starting or stopping, before the
  // switch or cooldown end, without a car or with a wrecked car.
  bool RequestActivation();
  // After the part's own state: switch, work and cooldown ends (server game times), the weapon group
  // and the state. A replica takes the times on its own clock and refuses a time that is not finite.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  State GetState() const { return m_state; }
  bool IsTail() const { return m_tail; }
  bool IsToggledOn() const { return m_state != kOff; }
  bool HasToggleState() const { return !m_tail; }
  // The share of the current switch still to run: time left / switch time, 0 without a switch under way.
  f32 SwitchShareLeft(f64 now) const;
  // The rotor's visual ramp: off 0, starting (1 - r)^2, working 1, stopping r^2 (r the share left).
  f32 GetSpinFactor(f64 now) const;
  f32 GetCooldownLeft(f64 now) const;
  // The length of the running switch, else of the running cooldown, else 0.
  f32 GetCooldownTime(f64 now) const;
  f32 GetWorkTime() const override { return m_workTime; }
  f32 GetWorkLeft(f64 now) const { return static_cast<f32>(std::max(m_workEnd - now, 0.0)); }
  bool HasAmmo() const { return true; }
  bool IgnoresAiCheck() const { return m_ignoreAiCheck; }
  // The skin the spin shows: 0 "default" (still blades), 1 "blades_motion_1", 2 "blades_motion_2".
  static i32 SkinStateFor(f32 spinFactor);
  i32 SkinState() const { return m_skinState; }
  bool BladesStill() const { return m_bladesStill; }
  // The skin state is not on the model yet (it was still loading).
  bool SkinPending() const { return m_skinPending; }
  // throttle^2 x spin ramp, as last turned; the blade angle (degrees, [-180, 180]) and blur blend.
  f32 SpinFactor() const { return m_spinFactor; }
  f32 PoseAngle() const { return m_poseAngle; }
  f32 BladeBlend() const { return m_bladeBlend; }
  bool CollisionArmed() const { return !m_collisionPlayed; }
  bool AlarmArmed() const { return !m_alarmPlayed; }
  bool IsCoolingDown(f64 now) const { return now < m_switchEnd || now < m_cooldownEnd || now < m_workEnd; }
  bool IsCoolingDown() const override { return IsCoolingDown(g_FrameTimer.gameTime); }

  // Written by the car's flight code every step (0 on a wrecked car).
  f32 throttle = 1.0f;

 private:
  f64 m_cooldownEnd = 0.0;
  f64 m_workEnd = 0.0;
  f64 m_switchEnd = 0.0;
  f32 m_switchTime = 1.0f;
  f32 m_cooldownTime = 0.0f;
  f32 m_workTime = 0.0f;
  State m_state = kOff;
  bool m_tail = false;

  // Presentation (every machine).
  void UpdateSwitching(bool wrecked);
  void UpdateRotation(Car* car, bool wrecked);
  void UpdateSkin(bool wrecked);
  void UpdateSounds(Car* car, bool wrecked);
  // Applies the named skin when the model has it; false (look kept) otherwise. Only an animated model
  // item takes a skin; a tree item only answers whether its model has one.
  bool SetSkin(const char* name);
  // The skin of a skin state ("blades_motion_1" in place of a missing "blades_motion_2" when asked);
  // without a model yet it waits for the next think that has one.
  void ApplySkinState(i32 state, bool fallBack);
  void PlayActivate();
  void PlayDeactivate();
  static void OnDied(EngineEntity* listener, EngineEntity* dead, const DamageInfo& request, f32 damage);

  u32 m_bladeCollisionEffect = 0;
  f32 m_spinFactor = 0.0f;
  f32 m_collisionTracker = 0.0f;
  f32 m_poseStep = 36.0f;
  f32 m_poseAngle = 0.0f;
  f32 m_bladeBlend = 0.0f;
  i32 m_alarmCue = -1;
  i32 m_collisionCue = -1;
  i32 m_workCue = -1;
  bool m_collisionPlayed = false;
  bool m_alarmPlayed = false;
  bool m_wreckSpin = true;
  bool m_ignoreAiCheck = false;
  bool m_bladesStill = true;
  bool m_skinPending = false;
  i32 m_skinState = 2;
};

HelicoptersPropeller* AsHelicoptersPropeller(EngineEntity* entity);
