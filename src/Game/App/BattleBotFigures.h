// A bot's figures over a battle run, taken each server frame from its car while the battle is on:
// the distance driven over the ground, the time it stood stuck (no progress of kProgress metres for
// kStuckAfter seconds: the whole still time counts once it has lasted that long; time at grips with
// its target, holding the capture point or base it takes, or not meant to move is no stillness), and what its cars' controllers and weapons counted: route queries with
// their failures and the shots fired, each car's counts kept once the next car comes. Hits (shots that
// dealt damage), kills and deaths are counted per slot elsewhere, as for the players.
//
// A move of more than kTeleport metres in one frame is a respawn or a teleport, not driving: it
// starts the progress watch again. Plain values, no allocation; main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct BattleBotFigures {
  static constexpr f32 kProgress = 2.0f;
  static constexpr f64 kStuckAfter = 5.0;
  static constexpr f32 kTeleport = 10.0f;
  static constexpr f32 kStanding = 1.0f;  // m/s

  bool active = false;  // the slot held a bot's car at least once
  f64 distance = 0.0;   // metres over the ground
  f64 stuckSeconds = 0.0;
  f64 aliveSeconds = 0.0;  // time with a live car while the battle was on
  // Of that, the time it stood on purpose (`engaged`, and slower than kStanding over the ground).
  f64 restSeconds = 0.0;
  // The time its car lay overturned or hung waiting for a jack (its own or a teammate's), which no
  // driving can end; the longest such wait.
  f64 jackWaitSeconds = 0.0, longestJackWait = 0.0, jackWaitStart = -1.0;
  // The watch: where the car last made progress, and when.
  bool watching = false;
  Vec3 last, anchor;
  f64 anchorTime = 0.0;
  bool stuckNow = false;
  // The counts of the cars before the current one, and of the current one (a new car's controller
  // and weapons count from 0 again).
  u32 routesBefore = 0, failuresBefore = 0, shotsBefore = 0;
  u32 car = 0, routes = 0, failures = 0, shots = 0;
  // The time its controllers spent in each behaviour state (ids 0 to kStates - 1), over all its cars.
  static constexpr u32 kStates = 25;
  f64 stateSeconds[kStates] = {};

  // One frame of a live car at `at` (game time `now`, frame length `dt`). `engaged`: the car is at
  // grips with its target (ramming or shoving it), stands in the capture point or base it holds, or its
  // controller does not mean to move it (held at a start line, waiting, turning or holding in place),
  // which is fighting, holding or waiting, not being stuck.
  void Step(const Vec3& at, f64 now, f64 dt, bool engaged = false);
  // The counts of the car with handle `carHandle`: its controller's route queries and failures, and
  // the shots its weapons have fired.
  void Counts(u32 carHandle, u32 queries, u32 failed, u32 fired);
  u32 RouteQueries() const { return routesBefore + routes; }
  u32 RouteFailures() const { return failuresBefore + failures; }
  u32 Shots() const { return shotsBefore + shots; }
  // One frame of `dt` seconds in behaviour state `state`; an idle controller (-1) or an unknown id
  // counts nowhere.
  void InState(i32 state, f64 dt);
  // The states with time, in id order, as "NAME:seconds" joined by ",", each name from `name`; "-" when
  // none has any. Cut at a whole entry when `size` is too small.
  void FormatStates(char* out, u32 size, const char* (*name)(i32)) const;
  // The car is gone (dead, removed, not spawned yet): the watch starts again with the next car.
  void Lost();
};
