// `ConquerPoint`: a point taken once. While the cars inside all belong to one team they fill it
// together, each car holding its own share; when the shares add up to 1 the point is conquered and the
// rules credit each car's player with its share. An empty point starts again from nothing, a
// contested one stands still; a "tiebreaker" point is the rules' overtime point.
//
// The server runs the capture step; a client copy extrapolates while occupied, from the replicated
// slot mask, and never shows the point conquered before the server says so.
// Main thread only. Every live point is in the class list (`All`).
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Game/GameEntity/UnorderedObjectList.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Entity/BaseEntity.h"

class ConquerPoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kMinRadius = 0.1f;
  static constexpr f32 kAlmostCaptured = 0.75f;
  static constexpr f32 kClientCeiling = 0.9999f;  // a copy's extrapolation stops short of conquered
  static constexpr f32 kRoundedCeiling = 0.999f;  // a rounded 1 that the server did not conquer
  static constexpr u32 kIdleSkips = 4;
  static constexpr i32 kTickChannel = 0, kWorkChannel = 4, kAlertChannel = 41;

  struct Contributor {
    u32 entity = 0xFFFFFFFFu;  // entity handle
    f32 share = 0.0f;
  };

  ConquerPoint();
  ~ConquerPoint() override;
  static const Vector<ConquerPoint*>& All();

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A team outside 0..64 or a contributor count outside 0..32 is refused whole (logged).
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool SkipInSnapshot(u32 skipped) const override { return !m_occupied && skipped < kIdleSkips; }

  void UpdateCapture(f32 dt);
  void SetCaptureTimes(const f32* seconds, u32 count) { captureTimes.Set(seconds, count); }
  // The rules' reset: nothing captured, `disabled` and hidden alike.
  void ResetForRules(bool disabled);

  void OnCaptureStart(i32 team);
  void OnAlmostCaptured(i32 team);
  void OnCaptured(u32 slotMask);
  void Remove() override;

  CaptureVolume volume;
  CaptureTimeTable captureTimes;
  bool tiebreaker = false;  // "tiebreaker"

  i32 Team() const { return m_team; }
  f32 Progress() const { return m_progress; }
  bool Conquered() const { return m_progress >= 1.0f; }
  bool Occupied() const { return m_occupied; }
  bool Disabled() const { return m_disabled; }
  f32 Remaining() const { return m_remaining; }
  u32 SlotMask() const { return m_slotMask; }
  i32 ContributorCount() const { return m_contributorCount; }
  const InlineVector<Contributor, 32>& Contributors() const { return m_contributors; }

 private:
  bool Counts(i32 slot, const EngineEntity* entity) const;
  f32 SecondsFor(i32 contributors) const;
  void Conquer();
  void EmitEvents(i32 teamBefore, f32 progressBefore);

  InlineVector<Contributor, 32> m_contributors;
  i32 m_team = 0;
  i32 m_contributorCount = 0;
  u32 m_slotMask = 0;
  i32 m_slotCount = 0;
  f32 m_progress = 0.0f;
  bool m_occupied = false;
  bool m_disabled = false;
  f32 m_remaining = 0.0f;
  f64 m_nextTick = 0.0;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<ConquerPoint, &ConquerPoint::m_listIndex>;
};
