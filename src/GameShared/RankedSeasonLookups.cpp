/*
 * Finds the league of a player's state in one season, and records season results in the same
 * player's history. The lookup reads states and takes the league from GameDefinitions; the update
 * changes history alone, so neither call depends on the other.
 */
#include "GameShared/RankedSeasonLookups.h"

#include "GameShared/GameDefinitions.h"

u32 PlayerRankedSeasons::GetRankedEventSeasonLeague(const SharedString& event, i32 season) const {
  u32 league = kNoLeague;
  for (const RankedEventSeasonStates& e : states) {
    if (e.event != event) continue;
    for (const RankedSeasonState& s : e.states) {
      if (s.season != season) continue;
      // A state written before the second value existed keeps its rating in the first.
      const i32 second = s.values[1] == 0 && s.values[2] == 0 ? s.values[0] : s.values[1];
      // A state with values {1200, 0, 0, 0} passes 0, 1200 and 0.
      if (!GameDefinitions::Get().RankedEventLeague(event, s.values[2], second, s.values[3], league)) return kNoLeague;
      return league;
    }
  }
  return kNoLeague;
}

void PlayerRankedSeasons::SetRankedEventHistory(const SharedString& event, i32 season, i32 totalRating,
                                                i32 actualRating, i32 cumulativeRating) {
  RankedEventSeasonHistory* entry = nullptr;
  for (RankedEventSeasonHistory& h : history)
    if (h.event == event) entry = &h;
  if (!entry) {
    entry = &history.EmplaceBack();
    entry->event = event;
  }
  // The record's fields run total, cumulative, actual, while the parameters run total, actual,
  // cumulative; the order here must follow the struct.
  const RankedSeasonResult record{season, totalRating, cumulativeRating, actualRating};
  for (RankedSeasonResult& r : entry->records)
    if (r.season == season) {
      r = record;
      return;
    }
  entry->records.PushBack(record);
}
