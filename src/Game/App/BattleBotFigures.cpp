#include "Game/App/BattleBotFigures.h"

#include <cmath>
#include <cstdio>

namespace {
f32 Flat(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
}  // namespace

void BattleBotFigures::Step(const Vec3& at, f64 now, f64 dt, bool engaged) {
  active = true;
  if (!watching || Flat(at, last) > kTeleport) {
    // A new car (or one moved far at once): nothing driven yet, the watch starts here.
    watching = true;
    last = anchor = at;
    anchorTime = now;
    stuckNow = false;
    return;
  }
  aliveSeconds += dt;
  const f32 step = Flat(at, last);
  distance += step;
  last = at;
  if (engaged && step < kStanding * dt) restSeconds += dt;
  if (engaged || Flat(at, anchor) >= kProgress) {
    anchor = at;
    anchorTime = now;
    stuckNow = false;
    return;
  }
  const f64 still = now - anchorTime;
  if (still < kStuckAfter) return;
  // The still time counts from its start once it has lasted long enough.
  stuckSeconds += stuckNow ? dt : still;
  stuckNow = true;
}

void BattleBotFigures::Lost() {
  watching = false;
  stuckNow = false;
}

void BattleBotFigures::Counts(u32 carHandle, u32 queries, u32 failed, u32 fired) {
  if (carHandle != car) {
    routesBefore += routes;
    failuresBefore += failures;
    shotsBefore += shots;
    car = carHandle;
    routes = failures = shots = 0;
  }
  // A count never goes back within one car (a weapon part shot off takes its count with it).
  routes = queries;
  failures = failed;
  shots = fired > shots ? fired : shots;
}

void BattleBotFigures::InState(i32 state, f64 dt) {
  if (state >= 0 && static_cast<u32>(state) < kStates) stateSeconds[state] += dt;
}

void BattleBotFigures::FormatStates(char* out, u32 size, const char* (*name)(i32)) const {
  if (size == 0) return;
  out[0] = 0;
  u32 used = 0;
  for (u32 i = 0; i < kStates; ++i) {
    // Shown to a tenth of a second: less is not worth a field.
    if (stateSeconds[i] < 0.05) continue;
    char entry[64];
    const int n = std::snprintf(entry, sizeof entry, "%s%s:%.1f", used ? "," : "", name(static_cast<i32>(i)), stateSeconds[i]);
    if (n <= 0 || used + static_cast<u32>(n) >= size) break;
    for (int k = 0; k <= n; ++k) out[used + static_cast<u32>(k)] = entry[k];
    used += static_cast<u32>(n);
  }
  if (used == 0 && size > 1) {
    out[0] = '-';
    out[1] = 0;
  }
}
