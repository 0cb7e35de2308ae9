// `DominationPoint`: the capture point of the domination and field-battle modes. One team's cars alone
// inside raise the progress; at 1 the team owns the point, the rules score it and the clients hear of
// it; another team recaptures with its own table, and an empty point drains. The server runs the
// capture step; a client copy extrapolates between snapshots from the replicated fields.
//
// Main thread only. Every live point is in the class list (`All`).
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Entity/BaseEntity.h"

struct PreservedAssetSet;

class DominationPoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kDefaultRegenSeconds = 10.0f;
  static constexpr f32 kMinRadius = 0.1f;
  static constexpr u32 kIdleSkips = 4;  // snapshots an idle point may be left out of, per client
  static constexpr i32 kTickChannel = 0, kWorkChannel = 4, kAlertChannel = 41;

  DominationPoint();
  ~DominationPoint() override;
  static const Vector<DominationPoint*>& All();
  // The level loads the definition's "active_fx" with the base entity's assets.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool SkipInSnapshot(u32 skipped) const override { return IsIdle() && skipped < kIdleSkips; }

  i32 GetOwner() const { return m_owner; }
  // Back to unowned with no progress (on a client copy only the effects are marked dirty).
  void SetDisabled(bool disabled);
  // The server's capture step, or a client copy's extrapolation.
  void UpdateCapture(f32 dt);
  // Both tables become `seconds` (the rules' override).
  void SetCaptureTimes(const f32* seconds, u32 count);
  bool IsIdle() const { return (m_weight == 0 && m_progress == 0.0f) || m_capturingTeam == -1; }

  // The two calls to clients; each runs its handler here first.
  void EmitAlert(i32 team);
  void EmitCapture(i32 team);
  // What the handlers do here: the alert cue (channel 41) and, for a capture the local player's car
  // took part in, the timeline event. The voice lines wait for the character sentences' service.
  void OnAlert(i32 team);
  void OnCapture(i32 team);
  // Stops the point's sound channels 0, 4 and 41, then the base removal.
  void Remove() override;
  // The owner's colour on the point's "active_fx" effect and, brightened, on its "active_pointlight"
  // light at the "pointlight" attachment; each is made again when its entity is gone. White while
  // nobody owns the point, the ally colour for an owner friendly to the local team, else the enemy's.
  void UpdatePointEffects();
  // The colour `UpdatePointEffects` gives (packed, alpha in the top byte).
  u32 EffectColour() const;
  EntityHandle ActiveEffect() const { return m_activeEffect; }
  EntityHandle PointLightHandle() const { return m_pointLight; }

  CaptureVolume volume;
  CaptureTimeTable captureTimes, recaptureTimes;
  f32 regenSeconds = kDefaultRegenSeconds;
  i32 pointIndex = 0;  // "domination_point_idx"
  bool effectsDirty = true;

  f32 Progress() const { return m_progress; }
  i32 CapturingTeam() const { return m_capturingTeam; }
  i32 PresentTeam() const { return m_presentTeam; }
  i32 Weight() const { return m_weight; }
  bool Capturing() const { return m_capturing; }
  bool Disabled() const { return m_disabled; }
  f32 Remaining() const { return m_remaining; }

 private:
  void Drain(f32 dt);
  void Advance(f32 dt, const CaptureTimeTable& table, const CountedSlots& counted);
  void Capture(const CountedSlots& counted);
  // The local player's car, when there is one.
  const EngineEntity* LocalCar() const;
  void UpdateSounds();
  void UpdateWorkSound();
  // Plays a cue read at spawn; none plays nothing.
  void PlayCue(i32 channel, u32 cue);

  f32 m_progress = 0.0f;
  i32 m_owner = -1;
  i32 m_capturingTeam = -1;
  i32 m_presentTeam = -1;
  i32 m_weight = 0;
  bool m_capturing = false;
  bool m_disabled = false;
  f32 m_remaining = 0.0f;
  i32 m_listIndex = -1;
  f64 m_nextTick = 0.0;
  bool m_shownHidden = false;  // the hidden state last applied to match `m_disabled`
  EntityHandle m_activeEffect = kNoEntityHandle;
  EntityHandle m_pointLight = kNoEntityHandle;
  f32 m_workRange2 = 0.0f;  // squared range of the "work_sound" cue
  // The cues the definition names ("work_sound", "tick_sound", "alert_sound"), read at spawn so that
  // none is read first mid-battle; 0 for none.
  u32 m_workSound = 0;
  u32 m_tickSound = 0;
  u32 m_alertSound = 0;
};
