// `PlasmaHoop`: a map hazard cycling idle -> charging -> working on fixed timers. While it works it
// hurts every car inside a cylinder around its "active_zone" bone and every car crossing one of its
// damage lines, at most once per damage interval per victim, or kills them outright when its damage
// is negative. The server runs the timers and the damage; the phase travels in the net state and
// clients derive the looping work effect and the phase sounds from it. Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Game/Entity/BaseEntity.h"

struct DamageInfo;
struct EntityDef;
struct PreservedAssetSet;
class XmlNode;

class alignas(16) PlasmaHoop : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  enum State : i32 { kNone = 0, kInactive = 1, kIdle = 2, kCharging = 3, kWorking = 4 };
  static constexpr i32 kSoundChannel = 4;
  static constexpr u32 kQueryMask = 0x20000003u;
  static constexpr u32 kKillFlags = 0x201u;
  static constexpr f32 kMinRate = 2e-4f;   // hits per minute
  static constexpr f32 kMaxRate = 1800.0f;  // hits per minute
  static constexpr u32 kNotifyVictimEffect = 0;

  struct Victim {
    EntityHandle entity = kNoEntityHandle;
    f64 nextHit = 0.0;  // game time
  };
  struct DamageLine {
    Vec3 start, stop;  // in the zone bone's space
  };

  PlasmaHoop();
  ~PlasmaHoop() override;

  // How a hit heats its victim (hundredths of heat); the projectiles' start-up installs it. Without
  // one hits do not heat.
  using CalcinationAdder = bool (*)(EntityHandle attacker, EngineEntity* victim, f32 percent);
  static void InstallCalcination(CalcinationAdder adder) { s_addCalcination = adder; }

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void DebugInfo(void* view) override;
  // Notification 0: the victim's network id + 1 (compact index); its effect plays here.
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A state outside 0..4 comes from no hoop: ignored, the stream stays good.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  void SetState(i32 state);
  // One damage sweep of the working phase (server; nothing in the level editor).
  void DamagePass();
  // True drops the candidate (the hoop itself, what cannot be damaged, what is going away).
  bool VictimFilter(EngineEntity* owner, EngineEntity* hit) const;
  void HitVictim(EngineEntity* victim, u32 contactFlags);
  // The whole health of the car the victim belongs to, dealt to that car.
  void KillVictim(EngineEntity* victim);
  void PlayVictimEffect(EngineEntity* victim);

  i32 CurrentState() const { return m_state; }
  f64 StateEndTime() const { return m_stateEndTime; }
  f32 DamageInterval() const { return m_damageInterval; }
  u32 DamageTypeBits() const { return m_damageTypeBits; }
  const Vector<Victim>& Victims() const { return m_victims; }
  u32 DamageLineCount() const { return m_lines.Size(); }
  // The zone's transform: the zone bone turned a quarter about its x axis (the cylinder's axis along
  // the bone's z axis).
  Matrix4 ZoneMatrix() const;

  f32 m_zoneRadius = 0.0f;
  f32 m_zoneHalfHeight = 0.0f;
  f32 m_idleDuration = 1.0f;    // seconds
  f32 m_chargeDuration = 1.0f;  // seconds
  f32 m_workDuration = 1.0f;    // seconds
  f32 m_damage = -1.0f;         // per hit; below 0 kills
  f32 m_calcinationInc = 0.0f;
  u32 m_victimEffect = 0;  // name id

 private:
  static CalcinationAdder s_addCalcination;
  static void OnDamageDealt(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  void Victimise(EngineEntity* victim, u32 contactFlags);
  void UpdateWorkEffect();
  void PlayPhaseSound(const char* key);

  Vector<Victim> m_victims;
  InlineVector<DamageLine, 4> m_lines;
  i32 m_zoneBone = 0;
  i32 m_workEffectBone = 0;
  EntityHandle m_workEffect = kNoEntityHandle;
  i32 m_state = kNone;
  f64 m_stateEndTime = 0.0;
  f32 m_damageInterval = 1.0f;  // seconds
  u32 m_damageTypeBits = 1;
};
