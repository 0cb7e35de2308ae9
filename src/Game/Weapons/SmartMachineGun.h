// The smart machine gun picks its own target: the player holds fire on an enemy near the aim ray,
// the lock completes after the locking time, and from then on the gun turns to it and fires by
// itself through its barrels in turn while it sees the target, keeping the lock for
// "forget_target_time" seconds after losing sight. An AI gun takes its AI's target instead. The
// authority searches, locks and fires; the firing and locking flags, the lock end and both references
// are replicated. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/Weapon.h"

class SmartMachineGun : public Weapon {
 public:
  static ClassDescriptor s_class;
  SmartMachineGun();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;
  f32 GetRemainingChargeFraction() const override;
  void UpdateAimPoint() override;

  // The enemy nearest the aim ray within the lock radius (the running lock's candidate sticks up to
  // 1.5 lock radii); none without one.
  EngineEntity* SearchTarget(const Vec3& origin, const Vec3& direction) const;
  // The frame's choice and lock (authority).
  void ChooseTarget();
  // The frame's shooting (authority).
  void ShootStep(f32 dt);
  // Following the locked target: seen keeps the aim, unseen runs the forget deadline, else the lock goes.
  void AiFireStep() override;
  // The gun aims at its AI aim point while its lock resolves.
  bool UsesAiAim() const override { return GetLockedTarget() != nullptr; }
  bool IsReadyToActivate() const override { return GetLockedTarget() != nullptr; }
  bool OnTriggerPressed();
  // The AI's own choice (the car AI's target; none without it).
  void SetAiChoice(EngineEntity* e) { m_aiChoice = Game::MakeEntityReference(e); }
  void DropLock();
  // Every machine's frame of the gun's look and sound: the shot2 effects at each barrel while firing
  // and for the shot2 window after a burst starts, the tail sound when firing ends, the idle
  // activity, the shot loop, and for the local player the lock's charge loop and end sound.
  void UpdateEffectsAndSounds();
  bool Shot2Shown(u32 bone) const { return bone < m_shot2Effects.Size() && m_shot2Effects[bone] != kNoEntityHandle; }
  f64 Shot2WindowEnd() const { return m_shot2WindowEnd; }

  bool IsLocking() const { return m_locking; }
  bool IsCharging() const { return m_locking; }
  f64 LockEnd() const { return m_lockEnd; }
  EngineEntity* GetLockedTarget() const { return Game::ResolveEntityReference(m_locked); }
  EngineEntity* GetCandidateTarget() const { return Game::ResolveEntityReference(m_candidate); }
  bool OnTarget() const { return m_onTarget; }
  f64 ForgetDeadline() const { return m_forgetDeadline; }
  f32 LockRadiusSquared() const { return m_lockRadiusSquared; }
  bool RelockedSame() const { return m_relockedSame; }
  bool HoldCharge() const { return m_holdCharge; }

 private:
  bool Seen(EngineEntity& e) const;
  bool CanShoot() const;
  f32 m_shotCountdown = 0.0f;
  Game::EntityReference m_locked = Game::kNoEntityReference, m_candidate = Game::kNoEntityReference;
  Game::EntityReference m_aiChoice = Game::kNoEntityReference;
  f32 m_lockRadiusSquared = 1.0f;
  bool m_lockRequested = false, m_locking = false;
  f64 m_lockEnd = 0.0, m_forgetDeadline = 0.0;
  f32 m_forgetTime = 0.0f, m_lockingTime = 0.0f;
  bool m_holdCharge = false, m_relockedSame = false, m_onTarget = false;
  bool m_triggerWas = false;  // the trigger of the previous choice, for the press
  bool m_wasFiringTail = false, m_wasFiringEffects = false, m_lockWasRunning = false;
  bool m_shotLoopPlaying = false, m_chargeLoopPlaying = false;
  bool m_hasShot2 = false;
  f64 m_shot2WindowEnd = 0.0;
  f32 m_shot2Time = 0.0f;
  // One per fire bone, -1 none; held in the gun, so a car built again takes no block for them.
  InlineVector<EntityHandle, kMaxFireBones> m_shot2Effects;
};

SmartMachineGun* AsSmartMachineGun(EngineEntity* entity);
