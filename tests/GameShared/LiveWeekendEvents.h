// Weekend events put straight into the live schedule (the storages must exist), for the tests of code
// that asks which events run.
#pragma once
#include "GameShared/DataStorage.h"
#include "GameShared/WeekendEventSchedule.h"

namespace settingstest {

inline WeekendEvent& AddLiveWeekendEvent(i64 start, i64 finish) {
  DataStorageDesc* desc = DataStorage::FindByKey("weekend_schedule");
  CORE_CHECK(desc && desc->instance);
  WeekendEvent& e = static_cast<WeekendEventSchedule*>(desc->instance)->schedule.EmplaceBack();
  e.start = start;
  e.finish = finish;
  return e;
}

}  // namespace settingstest
