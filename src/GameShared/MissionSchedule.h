// Missions switched on and off by the calendar: intervals that may repeat with a period, per mission
// schedules of enable and disable intervals, the default mission of each vehicle kind and the windows
// in which a mission is shown although it is not scheduled.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ServerObject/UserRoles.h"

inline constexpr i64 kNever = 9223372036854775807;

// Whole minutes of a compact duration text ("1h30m"); an empty text is 0, a text that does not parse
// is logged and 0.
i32 ParseTimeSpanMinutes(const char* text);

// All in minutes since 1970 UTC; 0 is not set.
struct MissionTimeInterval {
  i32 start = 0;
  i32 end = 0;       // 0: never over
  i32 duration = 0;  // length of each window
  i32 period = 0;    // distance between window starts; 0: one window

  struct Window {
    i64 nextStart = 0;  // milliseconds; 0 while a window is open, kNever for never
    i64 windowEnd = 0;  // milliseconds, kNever for never
  };
  // In effect at now exactly when nextStart <= now < windowEnd.
  Window GetWindow(i64 nowMs) const;

  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct MissionSchedule {
  SharedString name;
  Vector<MissionTimeInterval> enableIntervals;
  Vector<MissionTimeInterval> disableIntervals;
  Vector<TimeInterval> outOfScheduleVisibilityIntervals;
  bool Check(String& errors) const;
};

struct DefaultMissionSchedule {
  SharedString name;
  Vector<MissionTimeInterval> enableIntervals;
};

class MissionScheduleContainer final : public PersistableData {
 public:
  Vector<MissionSchedule> schedules;
  SharedString defaultCarMission;
  SharedString defaultHelicopterMission;
  SharedString defaultLegsMission;
  Vector<DefaultMissionSchedule> defaultCarMissionSchedule;
  Vector<DefaultMissionSchedule> defaultHelicopterMissionSchedule;
  Vector<DefaultMissionSchedule> defaultLegsMissionSchedule;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
