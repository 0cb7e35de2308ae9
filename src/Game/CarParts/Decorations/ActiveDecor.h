// A decorative part switched on for a while: on activation it shows its work effects, lights its
// light, raises its glow and plays its sounds and animation; after its work time it switches off and
// cools down. A decoration that counts kills shows one effect per activation, chosen by the counter
// that travels with the activation. The server decides activations and sends "CountOnActivated" with
// the counter to every client. Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPart.h"

class BitStream;

class ActiveDecor : public CarPart {
 public:
  static ClassDescriptor s_class;
  ActiveDecor();

  static constexpr u32 kMaxMaskedEffects = 64;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // Server: runs the activation here with the current counter and sends it to every client.
  bool RequestActivation();
  // Every side: the activation with the received counter (dropped while cooling down, switched off,
  // removed, or working without a kills counter).
  void OnActivated(u32 counter);
  void Activate();
  void StopWork();
  // The counter is only carried: the car's activation adds its uses to it.
  void AddUses(u32 count) { m_counter += count; }
  void SetAutoReactivate(bool on) { m_autoReactivate = on; }

  bool IsWorking() const override { return m_working; }
  f32 CooldownLength() const { return m_cooldown; }
  f32 RemainingCooldown(f64 now) const;
  bool IsCoolingDown(f64 now) const { return now < m_cooldownEnd; }
  bool IsCoolingDown() const override { return IsCoolingDown(g_FrameTimer.gameTime); }
  f32 WorkTime() const { return m_workTime; }
  f32 RemainingWorkTime(f64 now) const;
  u32 Counter() const { return m_counter; }
  f32 Glow() const { return m_glow; }
  bool LightOn() const { return m_lightOn; }
  // The "work_effects" entry index of each live work effect of this activation.
  const InlineVector<u32, 4>& EffectEntries() const { return m_effectEntries; }
  u64 ProjectMask() const { return m_projectMask; }
  u64 AlignSurfaceMask() const { return m_alignSurfaceMask; }
  u64 AlignCarMask() const { return m_alignCarMask; }

  // The "work_effects" entry a counting decoration shows for a counter: (counter - 1) modulo the
  // count, entry 0 for counter 0, taken unsigned.
  static u32 CountedEntry(u32 counter, u32 count);
  // The per-frame placement of the work effects: a projection pass lays the marked effects on the
  // ground 5 m under them (all in one frame with a view within 128 m, else one a frame from the last,
  // a pass every 0.1 s), and the align-to-car ones turn with the car.
  void UpdateEffects(f64 now);
  // Lays effect `i` on the ground under it (marked effects only); the tilt to a slope steeper than 40
  // degrees on either axis keeps the effect where it was.
  void ProjectEffect(u32 i);
  i32 ProjectionsLeft() const { return m_projectCount; }
  EntityHandle EffectAt(u32 i) const { return i < m_effects.Size() ? m_effects[i] : kNoEntityHandle; }
  // "CountOnActivated" for the part with that network id: 164, the call's hash, the id, the counter.
  static void WriteCountOnActivated(BitStream& message, u32 networkId, u32 counter);

 private:
  void SetGlow(f32 opacity);
  void SetLight(bool on);
  void ClearEffects();

  InlineVector<EntityHandle, 1> m_effects;
  InlineVector<Vec3, 3> m_offsets;
  InlineVector<u32, 4> m_effectEntries;
  EntityHandle m_light = kNoEntityHandle;
  f64 m_nextProjection = 0.0;
  i32 m_projectCount = 0;
  bool m_wholePass = false;
  f64 m_cooldownEnd = 0.0;
  f64 m_workEnd = 0.0;
  f64 m_activateSoundTime = 0.0;
  f32 m_cooldown = 10.0f;
  f32 m_editorCooldown = 1.0f;
  f32 m_workTime = 10.0f;
  f32 m_baseWorkTime = 10.0f;
  u64 m_projectMask = 0;
  u64 m_alignSurfaceMask = 0;
  u64 m_alignCarMask = 0;
  f32 m_inactiveGlow = 0.0f;
  f32 m_activeGlow = 1.0f;
  f32 m_glow = -1.0f;
  bool m_working = false;
  u32 m_counter = 0;
  bool m_autoReactivate = false;
  bool m_loopInEditor = false;
  bool m_killsCounter = false;
  bool m_lightOn = false;
};

ActiveDecor* AsActiveDecor(EngineEntity* entity);
