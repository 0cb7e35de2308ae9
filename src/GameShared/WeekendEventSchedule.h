// The timed events the live game runs: each event has an id, a start and a finish in UTC and what
// holds while it runs (experience and resource multipliers, a festival, fusion events, battle passes,
// quest chains and periodic quest presets, craftsman hire discounts, important missions, temporary
// resources and collectables, texts for the event calendar). The queries answer which events run at a
// time; an event runs on [start, finish). Lists are walked in file order, so the first answer is the
// earliest in the file.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

struct WeekendEventHireCoef {
  SharedString craftsman;
  f32 coef = 1.0f;
};

// Bit 23 of a temporary resource mask: a name that is no resource type.
inline constexpr u32 kUnknownTempResourceBit = 23;
// The game module of an event whose name is no game module.
inline constexpr i32 kUnknownEventGameModule = 3;

struct WeekendEvent {
  i64 id = 0;
  i64 start = 0;           // ms since 1970 UTC
  i64 finish = 0;          // the first instant it no longer runs
  f32 expMul = 0.0f;       // 0: experience unchanged
  f32 resourceMul = 0.0f;  // 0: resources unchanged
  SharedString festival;
  SharedString fusion_event;
  SharedString collection_fusion_event;
  SharedString fusion_erase_event;
  SharedString battle_pass;
  SharedString mission_progress;
  i64 battle_pass_reward_expire_time = 0;  // 0: the passes' rewards do not expire
  Vector<WeekendEventHireCoef> hireCoef;
  Vector<String> calendarStrings;
  SharedString delayedQuestChain;  // an event with one is a quest event
  SharedString daily_quests;
  SharedString weekly_quests;
  SharedString clan_quests;
  Vector<SharedString> importantMission;
  u32 tempResources = 0;  // bit n: resource type n; bit 23: a name that is none
  Vector<SharedString> tempCollectables;
  i32 game_module = 0;  // 0 the main game, 1 classic, 2 extraction, 3 a name that is none
  String ui_game_modules_visibility;
  String ui_game_modules_visibility_exclude;
  u32 uiGameModuleMask = 1;  // bit m: the interface of game module m shows the event
  Vector<String> unknownUiGameModules;

  bool RunsAt(i64 timeMs) const { return start <= timeMs && timeMs < finish; }
  bool Overlaps(const WeekendEvent& o) const { return start < o.finish && o.start < finish; }
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// A mission marked important by a running event, with the latest start among the events naming it.
struct ImportantMission {
  SharedString mission;
  i64 time = 0;
};

class WeekendEventSchedule final : public PersistableData {
 public:
  Vector<WeekendEvent> schedule;

  // The live schedule; null before the storages are made.
  static const WeekendEventSchedule* Live();
  // The live schedule's events; none before the storages are made.
  static const Vector<WeekendEvent>& LiveEvents();

  const WeekendEvent* FindById(i64 id) const;
  void GetEventsAt(i64 timeMs, Vector<const WeekendEvent*>& out) const;
  // The largest multiplier above 0 among the events running at the time; 0 for none.
  f32 GetExpMul(i64 timeMs) const;
  f32 GetResourceMul(i64 timeMs) const;
  // The smallest coefficient below 1 a running event gives the craftsman, 1 for none; finishMs gets
  // that event's finish, or 0.
  f32 GetHireCoef(const SharedString& craftsman, i64 nowMs, i64* finishMs = nullptr) const;
  void GetActiveQuestEvents(i64 nowMs, Vector<const WeekendEvent*>& out) const;
  // Festivals of the running events of the module (kUnknownEventGameModule: of every event), sorted by
  // text without repeats.
  void GetActiveEventNames(i32 gameModule, i64 nowMs, Vector<SharedString>& out) const;
  // The first running event of the module with a battle pass.
  const WeekendEvent* FindActiveEvent(i32 gameModule, i64 nowMs) const;
  // The first running event of the main game with a mission-progress pass.
  const WeekendEvent* GetActiveMainEvent(i64 nowMs) const;
  const WeekendEvent* FindActiveFusionEvent(i64 nowMs) const;
  const WeekendEvent* FindActiveFusionEraseEvent(i64 nowMs) const;
  const WeekendEvent* FindActiveHireCoefEvent(i64 nowMs) const;
  const WeekendEvent* FindActiveCalendarEvent(i64 nowMs) const;
  // The first running event whose collection fusion event exists in the live collection fusion settings
  // and is of that collection; null for an empty name.
  const WeekendEvent* FindActiveCollectionFusionEvent(const SharedString& collection, i64 nowMs) const;
  const WeekendEvent* FindActiveFestivalEvent(const SharedString& festival, i64 nowMs) const;
  const WeekendEvent* FindActiveTempResourceEvent(u32 resourceType, i64 nowMs) const;
  // Battle passes of the module's events that have started (finished ones too), in file order.
  void GetStartedBattlePasses(i32 gameModule, i64 nowMs, Vector<SharedString>& out) const;
  // Whether a temporary resource earned in the event stays valid at the time: a chain of overlapping
  // events that all list the resource covers it.
  static bool IsTempResourceAlive(u32 resourceType, i64 eventId, const Vector<WeekendEvent>& events, i64 timeMs);
  // The missions the running events mark important, each with the latest start among them.
  void UpdateImportantMissions(i64 nowMs, Vector<ImportantMission>& out) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

 private:
  template <class Pred>
  const WeekendEvent* FirstRunning(i64 nowMs, Pred pred) const {
    for (const WeekendEvent& e : schedule)
      if (e.RunsAt(nowMs) && pred(e)) return &e;
    return nullptr;
  }
};
