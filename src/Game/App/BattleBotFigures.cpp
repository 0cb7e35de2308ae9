#include "Game/App/BattleBotFigures.h"

#include <cmath>

namespace {
f32 Flat(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
}  // namespace

void BattleBotFigures::Step(const Vec3& at, f64 now, f64 dt, bool fire, bool engaged) {
  active = true;
  if (fire && !firing) ++shots;
  firing = fire;
  if (!watching || Flat(at, last) > kTeleport) {
    // A new car (or one moved far at once): nothing driven yet, the watch starts here.
    watching = true;
    last = anchor = at;
    anchorTime = now;
    stuckNow = false;
    return;
  }
  aliveSeconds += dt;
  distance += Flat(at, last);
  last = at;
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
  firing = false;
}

void BattleBotFigures::Dealt(f32 total) {
  if (total > dealt) ++hits;
  dealt = total;
}

void BattleBotFigures::Routes(u32 carHandle, u32 queries, u32 failed) {
  if (carHandle != car) {
    routesBefore += routes;
    failuresBefore += failures;
    car = carHandle;
  }
  routes = queries;
  failures = failed;
}
