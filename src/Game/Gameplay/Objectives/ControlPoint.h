// `ControlPoint`: a team's base in the assault modes. The point belongs to relationship group 1 or 2;
// its enemies' cars take it sector by sector (three sectors take the base), any friendly car inside
// holds the attack, an empty point drains the current sector. In the bomb variant an enemy bomb
// inside replaces the cars' rate with the bomb's. The first fallen base freezes every base.
//
// The server runs the capture step and replicates the result; a client copy only plays its cues.
// Main thread only. Every live point is in the class list (`All`).
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/GameEntity/UnorderedObjectList.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Entity/BaseEntity.h"

class ControlPoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr i32 kSectors = 3;
  static constexpr f32 kMinRadius = 0.1f;
  static constexpr f32 kDefaultRegenSeconds = 20.0f;
  static constexpr f32 kMaxBombSeconds = 60.0f;
  static constexpr u32 kIdleSkips = 4;  // snapshots an idle point may be left out of, per client
  static constexpr i32 kTickChannel = 0, kWorkChannel = 4, kAlertChannel = 41;
  // The assault modes (the rules' gameplay types): the bomb variant is 17.
  static constexpr i32 kModeAssault = 1, kModeBomberAssault = 17;

  ControlPoint();
  ~ControlPoint() override;
  static const Vector<ControlPoint*>& All();
  // The entity as a control point, or null.
  static ControlPoint* Cast(EngineEntity* e);

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A record with a team outside 1..64, a progress past 255 steps or sectors past 3 is refused whole
  // (logged); the point keeps what it held.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool SkipInSnapshot(u32 skipped) const override { return !m_capturing && skipped < kIdleSkips; }

  // The capture step (dt seconds); a client copy plays only the tick.
  void UpdateCapture(f32 dt);
  void SetCaptureTimes(const f32* seconds, u32 count) { captureTimes.Set(seconds, count); }
  void SetDisabled(bool disabled) { m_disabled = disabled; }
  // Back to no sectors and no progress (the rules' round reset and tiebreak).
  void ResetCapture();

  // What the two calls do where they arrive (the server runs them too).
  void OnAlert();
  void OnSectorCaptured(i32 sectors);
  void Remove() override;
  // The team glow the rules give the base (0x00RRGGBB): its "active_fx" effect and its
  // "active_pointlight" light, each made again when gone.
  void ShowTeamColour(u32 rgb);
  EntityHandle ActiveEffect() const { return m_activeEffect; }
  EntityHandle PointLightHandle() const { return m_pointLight; }

  CaptureVolume volume;
  CaptureTimeTable captureTimes;
  f32 bombCaptureSeconds = 0.0f;  // "bomb_capture_time", [0, 60]; 0: no bomb rule
  f32 regenRate = 1.0f / 60.0f;   // progress lost a second while nobody attacks
  bool effectsDirty = true;

  i32 Team() const { return RelationshipGroup(); }
  f32 Progress() const { return m_progress; }
  i32 Sectors() const { return m_sectors; }
  i32 Attackers() const { return m_attackers; }
  f32 Remaining() const { return m_remaining; }
  bool Capturing() const { return m_capturing; }
  bool Disabled() const { return m_disabled; }

 private:
  // 1 / bomb time when an enemy bomb the rules track is inside; 0 otherwise.
  f32 BombRate() const;
  void PlayTick(const CountedSlots& attackers, bool defenders);
  void EmitAlert();
  void EmitSectorCaptured();

  f32 m_progress = 0.0f;
  i32 m_sectors = 0;
  i32 m_attackers = 0;
  f32 m_remaining = 0.0f;
  bool m_capturing = false;
  bool m_disabled = false;
  f64 m_nextTick = 0.0;
  i32 m_listIndex = -1;
  EntityHandle m_activeEffect = kNoEntityHandle;
  EntityHandle m_pointLight = kNoEntityHandle;

 public:
  using List = UnorderedObjectList<ControlPoint, &ControlPoint::m_listIndex>;
};
