// A bot's figures over a battle run, taken each server frame from its car while the battle is on:
// the distance driven over the ground, the shots (presses of its fire control), the time it stood
// stuck (no progress of kProgress metres for kStuckAfter seconds: the whole still time counts once it
// has lasted that long; time at grips with its target is no stillness), its hits (from the rules' sum of the damage it dealt) and the route queries
// of its controllers with their failures. Kills and deaths are the rules' own records.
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

  bool active = false;  // the slot held a bot's car at least once
  f64 distance = 0.0;   // metres over the ground
  u32 shots = 0;
  f64 stuckSeconds = 0.0;
  f64 aliveSeconds = 0.0;  // time with a live car while the battle was on
  // The watch: where the car last made progress, and when.
  bool watching = false;
  Vec3 last, anchor;
  f64 anchorTime = 0.0;
  bool stuckNow = false;
  bool firing = false;
  // Hits: the frames in which the damage the bot has dealt (the rules' sum) grew.
  u32 hits = 0;
  f32 dealt = 0.0f;
  // The route figures of the cars before the current one, and of the current one (its controller's
  // counts, which a new car starts again).
  u32 routesBefore = 0, failuresBefore = 0;
  u32 car = 0, routes = 0, failures = 0;

  // One frame of a live car at `at` (game time `now`, frame length `dt`), firing or not. `engaged`: the
  // car is at grips with its target (ramming or shoving it), which is fighting, not being stuck.
  void Step(const Vec3& at, f64 now, f64 dt, bool fire, bool engaged = false);
  // The rules' sum of the damage the bot has dealt so far.
  void Dealt(f32 total);
  // The controller's route counts of the car with handle `carHandle`.
  void Routes(u32 carHandle, u32 queries, u32 failed);
  u32 RouteQueries() const { return routesBefore + routes; }
  u32 RouteFailures() const { return failuresBefore + failures; }
  // The car is gone (dead, removed, not spawned yet): the watch starts again with the next car.
  void Lost();
};
