// A player's ranked event seasons as the user object keeps them: per event the state of each season
// and the history of season results, with the league lookup and the history update.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

inline constexpr u32 kNoLeague = 0xFFFFFFFFu;

struct RankedSeasonState {
  i32 season = 0;
  i32 values[4] = {};
};

struct RankedEventSeasonStates {
  SharedString event;
  Vector<RankedSeasonState> states;
};

struct RankedSeasonResult {
  i32 season = 0;
  i32 totalRating = 0;
  i32 cumulativeRating = 0;
  i32 actualRating = 0;
};

struct RankedEventSeasonHistory {
  SharedString event;
  Vector<RankedSeasonResult> records;
};

struct PlayerRankedSeasons {
  Vector<RankedEventSeasonStates> states;
  Vector<RankedEventSeasonHistory> history;

  // The league the event computes for the player's state of that season; kNoLeague without an event
  // of that name or a state of that season.
  u32 GetRankedEventSeasonLeague(const SharedString& event, i32 season) const;
  // Replaces the season's record, or appends one (making the event's entry when missing).
  void SetRankedEventHistory(const SharedString& event, i32 season, i32 totalRating, i32 actualRating,
                             i32 cumulativeRating);
};
