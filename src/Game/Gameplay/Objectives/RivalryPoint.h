// `RivalryPoint`: a point every team mines for itself. A team alone inside fills the bar; each full bar
// adds a sector to that team's own count, and the first team to collect "capture_sectors" sectors
// takes the point, which then closes. Another team alone inside restarts the bar for itself; cars of
// two teams at once freeze the point as it stood.
//
// The server runs the capture step; a client copy only extrapolates the bar from the replicated count.
// Main thread only. Every live point is in the class list (`All`).
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class RivalryPoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr i32 kTeams = 65;  // relationship groups 0..64
  static constexpr u32 kIdleSkips = 4;
  static constexpr i32 kTickChannel = 0, kWorkChannel = 4, kAlertChannel = 41;

  RivalryPoint();
  ~RivalryPoint() override;
  static const Vector<RivalryPoint*>& All();
  static RivalryPoint* Cast(EngineEntity* e);

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A capturing team or a sector-table group above 64, or more than 65 table rows, is refused whole
  // (logged); the point keeps what it held.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool SkipInSnapshot(u32 skipped) const override { return (m_contested || m_count == 0) && skipped < kIdleSkips; }
  void Remove() override;

  void UpdateCapture(f32 dt);
  // Seconds by car count become rates as at spawn (1 / t, 0 for t <= 0).
  void SetCaptureTimes(const f32* seconds, u32 count);
  // The rules' round steps: closed and hidden (everything collected cleared on the server), or open and
  // shown the same way.
  void ResetForRules(bool closed);

  // Remote call handlers (the server runs them too).
  void OnCaptureStart(i32 team);
  void OnSectorCaptured(i32 team, i32 sectors);

  CaptureVolume volume;
  InlineVector<f32, 32> rates;  // progress per second by car count
  f32 regenRate = 0.0f;
  i32 sectorsToWin = 1;

  i32 CapturingTeam() const { return m_capturingTeam; }
  f32 Progress() const { return m_progress; }
  i32 Count() const { return m_count; }
  bool Contested() const { return m_contested; }
  bool Closed() const { return m_closed; }
  bool Disabled() const { return m_disabled; }
  f32 Remaining() const { return m_remaining; }
  i32 Sectors(i32 team) const { return team >= 0 && team < kTeams ? m_sectors[team] : 0; }
  // The bits one team's sector count takes on the wire.
  u32 SectorBits() const;

 private:
  f32 Rate(i32 cars) const;
  void PlayTick();
  bool LocalCarTakesPart(i32 team, bool mustBeFriend) const;

  i32 m_sectors[kTeams] = {};
  i32 m_capturingTeam = -1;
  f32 m_progress = 0.0f;
  i32 m_count = 0;
  bool m_contested = false;
  bool m_closed = false;
  f32 m_remaining = 0.0f;
  bool m_disabled = false;
  f64 m_nextTick = 0.0;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<RivalryPoint, &RivalryPoint::m_listIndex>;
};
