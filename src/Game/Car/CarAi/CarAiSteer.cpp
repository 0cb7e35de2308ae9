// The bot controller's world-free arithmetic: speed cap, ground steering, clearance map, drive classes.
#include "Game/Car/CarAi/CarAiSteer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Assert.h"

namespace CarAiSteer {
namespace {
f32 Sign(f32 v) { return v < 0.0f ? -1.0f : 1.0f; }
}  // namespace

bool AvoidanceRestartsWatch(bool stuck, f32 turnDot, f64 now, f64& lastRestart) {
  if (stuck || turnDot >= 0.0f || now - lastRestart < kAvoidRestartGap) return false;
  lastRestart = now;
  return true;
}

void CapSpeed(f32& throttle, f32 wheelSpeed, f32 limit) {
  const f32 w = std::fabs(wheelSpeed) < 0.1f ? 0.0f : wheelSpeed;
  if (throttle * w < 0.0f) return;
  const f32 x = limit - std::fabs(w);
  f32 d;
  if (x < 0.0f)
    d = 0.0f;
  else if (x < 0.04166667f)
    d = 0.007874016f;
  else if (x >= 1.0f)
    d = 1.0f;
  else
    d = x;
  throttle = std::clamp(throttle, -d, d);
}

i8 BackOutWay(const GroundSteerInput& in, const GroundSteerState& st) {
  i8 way = st.push > 0.0f ? -1 : st.push < 0.0f ? 1 : (st.turnBack == 1 ? 1 : -1);
  const bool blocked = way > 0 ? in.endAhead : in.endBehind;
  const bool otherBlocked = way > 0 ? in.endBehind : in.endAhead;
  if (blocked && !otherBlocked) way = static_cast<i8>(-way);
  return way;
}

void GroundSteer(const GroundSteerInput& in, GroundSteerState& st, CarAiDriveControls& c) {
  // 1. The stuck detector, while a wheel or track touches the ground.
  if (in.groundContact) {
    // A watch at its full time (restarted here or by the caller) has counted no push yet.
    if (!st.stuck && st.stuckTimer >= kStuckRestart) st.push = 0.0f;
    // The command and the speed the watch compares, both along the way the car is asked to go. A car
    // of wheels or tracks goes where its throttle drives it, and only its forward speed counts (its
    // steering is no drive of its own: counted in, a full lock against the reversing throttle of a
    // back-round summed to nothing and blinded the watch while the car stood). A drive that moves in
    // any direction (legs, augers, hovers) is asked to go along its throttle and strafe together, and
    // its speed counts along that way: the three commands summed cancel out for a target some 27
    // degrees off its nose, and a hover pinned against a wall there never backed out.
    f32 cmd = c.throttle, moved = in.speed;
    if ((in.driveFlags & kDriveUniform) && (in.driveFlags & kDriveNonWheel)) {
      // A positive strafe moves the car towards -x, as the steering below asks.
      cmd = std::sqrt(c.throttle * c.throttle + c.strafe * c.strafe);
      moved = cmd > 0.0f ? (in.speed * c.throttle - in.sideSpeed * c.strafe) / cmd : 0.0f;
    } else if (in.driveFlags & kDriveNonWheel) {
      cmd += c.strafe;
    }
    // A car rolling against its command faster than the command's size is braking or being turned
    // round, and the watch leaves it alone. One that creeps against it slower than that stands and is
    // counted: a car pushing into another car or hanging on a ledge is rocked back a few centimetres a
    // second, and leaving those frames out would hold its timer for as long as the rocking lasts.
    const bool along = moved * cmd >= 0.0f;
    const bool fast = std::fabs(moved) > std::fabs(cmd);
    // A think whose drive left the car no throttle counts too while the car stands. The speed caps
    // read the wheels' speed, and the wheels of a car pushing into another car spin past the cap every
    // other think: its throttle was zeroed there, and its three seconds stretched to eight or nine.
    const bool standing = std::fabs(in.speed) < kStuckStandingSpeed && std::fabs(in.sideSpeed) < kStuckStandingSpeed;
    const f32 ax = in.x - st.anchorX, az = in.z - st.anchorZ;
    const bool progressed = !st.anchored || ax * ax + az * az >= kStuckProgress * kStuckProgress;
    if (st.stuck) {
      // A back-out lasts its time whatever the drive made of it: the edge brake or a speed cap that
      // zeroes the throttle, or another car shoving this one against it, froze the timer of a car
      // backing out, and it stood backing out with no throttle for the rest of the battle.
      st.stuckTimer -= in.dt;
    } else if (cmd != 0.0f ? along || !fast : standing) {
      if (along && fast && progressed) {
        st.stuckTimer = kStuckRestart;
        st.escapes = 0;
        st.anchored = true;
        st.anchorX = in.x;
        st.anchorZ = in.z;
        st.push = 0.0f;
      }
      st.stuckTimer -= in.dt;
      st.push += c.throttle * in.dt;
    }
    if (st.stuckTimer < 0.0f) {
      if (st.stuck) {
        // The way out counts from where the back-out ended.
        st.stuck = false;
        st.stuckTimer = kStuckRestart;
        st.anchored = true;
        st.anchorX = in.x;
        st.anchorZ = in.z;
        st.backOut = 0;
      } else {
        // The way out is chosen once, from what held the car: the turning round below changes its
        // state while the car backs out (a car pushing into a wall whose target swings behind it begins
        // to back round), and a back-out that followed it drove forwards into the wall it backed away from.
        st.stuck = true;
        st.stuckTimer = kStuckBackOut;
        if (st.escapes < 255) ++st.escapes;
        st.backOut = BackOutWay(in, st);
      }
      st.push = 0.0f;
    }
  } else {
    st.stuck = false;
    st.stuckTimer = kStuckRestart;
    st.escapes = 0;
    st.anchored = false;
    st.push = 0.0f;
  }
  if (!st.stuck) st.backOut = 0;
  if (st.stuck && st.backOut == 0) st.backOut = BackOutWay(in, st);
  // A back-out that did not move the car (one hanging on a ledge, its driven wheels in the air or its
  // belly on the edge) would be repeated for ever: every second escape in a row drives the other way,
  // at full throttle and full lock, to one side and next time to the other.
  const bool otherWay = st.stuck && st.escapes >= 2 && st.escapes % 2 == 0;
  const f32 otherLock = st.escapes % 4 == 2 ? 1.0f : -1.0f;
  // 3. Omnidirectional drives.
  if ((in.driveFlags & kDriveUniform) && (in.driveFlags & kDriveNonWheel)) {
    const f32 dir = st.stuck && !otherWay ? -1.0f : 1.0f;
    c.throttle = std::clamp(-in.localZ * dir, -1.0f, 1.0f);
    if (!in.reverseWithoutSteering) {
      c.strafe = std::clamp(-in.localX * dir, -1.0f, 1.0f);
      const f32 s = in.localZ > 0.0f ? (in.localX >= 0.0f ? -1.0f : 1.0f) : -std::clamp(in.localX, -1.0f, 1.0f);
      c.steer = s * Sign(c.throttle);
    }
    return;
  }
  // 4. The heading error; a two-way car driving backwards measures it from its rear.
  f32 a = in.headingAngle;
  if (in.bothWays && !in.moveForward) a = (180.0f - std::fabs(a)) * Sign(a);
  const f32 absA = std::fabs(a);
  // 5. Turning around. Backing round is for open ground: with the mesh's edge close behind, backing
  // round at full throttle takes the car off it or hangs its rear wheels over the floor's edge, so the
  // car turns forwards instead, and one backing round drives off once the edge comes close.
  if (st.turnBack == 0) {
    if (!in.bothWays && !in.rearBlocked && ((in.speed < kSpeed30Kmh && absA > 100.0f) || absA > 135.0f))
      st.turnBack = 1;
  } else if (st.turnBack == 1) {
    if (absA < 45.0f || in.rearBlocked) st.turnBack = 2;
  } else if (st.turnBack == 2) {
    if (in.speed > -1.0f) st.turnBack = 0;
  } else {
    CORE_CHECK(false);
  }
  // The way a backing-out car drives (the other way on its alternate escapes).
  const f32 out = otherWay ? -static_cast<f32>(st.backOut) : static_cast<f32>(st.backOut);
  if (st.turnBack == 1) {
    // Backing round. The uniform drives that turn on the spot (legs, augers, hovers, kind 0) steered
    // above; the one uniform drive that comes here is plain wheels, which with no throttle only hold the
    // car where it stands (the steering rocks it, and the stuck watch never counts a car rolling back),
    // so wheels back round with the throttle like any other car.
    if (!st.stuck) {
      c.throttle = -1.0f;
      if (!in.reverseWithoutSteering) c.steer = Sign(a) * (in.speed > 0.0f ? 1.0f : -1.0f);
      return;
    }
    // Backing out while backing round: forwards with the wheels turned towards the target, or straight
    // back from what the car faces.
    c.throttle = out;
    if (!in.reverseWithoutSteering) {
      if (otherWay)
        c.steer = otherLock * Sign(a);
      else
        c.steer = out > 0.0f ? Sign(a) * (in.speed < 0.0f ? -1.0f : 1.0f) : 0.0f;
    }
    return;
  }
  if (st.turnBack == 2) {
    c.throttle = st.stuck ? out : 1.0f;
    c.steer = st.stuck && otherWay ? otherLock * Sign(a) : 0.0f;
    return;
  }
  // 6. Normal driving; a backing-out car's throttle goes its back-out's way.
  const f32 dir = !st.stuck ? 1.0f : (in.bothWays && !in.moveForward ? -out : out);
  f32 s = std::clamp(a * 0.025f, -1.0f, 1.0f);
  f32 t = std::clamp(1.3f - std::fabs(s), 0.5f, 1.0f);
  f32 throttleDir = dir, steerSign;
  if (!in.bothWays && dir * in.speed < 0.0f) {
    steerSign = -dir;
    s = 0.0f;
    t = 1.0f;
  } else {
    steerSign = dir * in.speed >= 0.0f ? dir : -dir;
  }
  if (in.bothWays && !in.moveForward) {
    throttleDir = -dir;
    steerSign = -dir * in.speed > 0.0f ? dir : -dir;
  }
  c.throttle = t * throttleDir;
  c.steer = steerSign * s * (((in.driveFlags & kDriveUniform) && st.stuck) ? 0.1f : 1.0f);
  if (otherWay) {
    c.throttle = out;
    c.steer = otherLock * Sign(a);
  }
}

f32 EdgeBrakeReaction(f32 drive, f32 smoothing, f32 frame) {
  const f32 t = std::max(smoothing, 0.0f);
  return 2.0f * std::max(frame, 0.0f) + t * (std::clamp(drive, 0.0f, 1.0f) + 0.5f);
}

f32 EdgeStoppingReach(f32 travelSpeed, f32 halfLength, f32 reaction) {
  const f32 v = std::fabs(travelSpeed);
  return halfLength + v * reaction + v * v / (2.0f * kEdgeBrakeDeceleration);
}

f32 EdgeBrake(f32 throttle, f32 forwardSpeed, f32 travelSpeed, f32 freeWay, f32 reach) {
  if (travelSpeed < kEdgeBrakeMinSpeed || freeWay >= reach) return throttle;
  return CounterThrottle(forwardSpeed);
}

f32 CounterThrottle(f32 forwardSpeed) {
  if (std::fabs(forwardSpeed) < 0.5f) return 0.0f;
  return forwardSpeed > 0.0f ? -1.0f : 1.0f;
}

ClearanceMap::ClearanceMap() {
  for (f32& s : sector) s = FLT_MAX;
}

void ClearanceMap::AddObstacle(f32 lo, f32 hi, f32 dist) {
  const i32 first = static_cast<i32>(std::floor(16.0f + kSectorsPerRadian * lo));
  const i32 end = static_cast<i32>(std::ceil(16.0f + kSectorsPerRadian * hi));
  if (first < 0) return;
  for (i32 k = first; k < end; ++k) {
    f32& v = sector[static_cast<u32>(k) % kSectors];
    v = std::min(v, dist);
  }
}

void ClearanceMap::AddEdgeHit(u32 s, f32 t, f32 r) {
  sector[s % kSectors] = t * r;
  for (u32 j = 1; j <= 7; ++j) {
    for (i32 side = -1; side <= 1; side += 2) {
      const u32 a = (s + kSectors + static_cast<u32>(side * static_cast<i32>(j))) % kSectors;
      const u32 b = (a + kSectors - static_cast<u32>(side)) % kSectors;
      f32 va = sector[a] == FLT_MAX ? r : sector[a];
      const f32 vb = sector[b] == FLT_MAX ? r : sector[b];
      va = std::min(va, (va + vb) * 0.5f);
      sector[a] = va;
    }
  }
}

i32 ClearanceMap::Choose(f32 x, bool strict, const Vec3& c, const Vec3& previous, bool* found) const {
  auto free = [&](u32 k) { return strict ? sector[k] > x : sector[k] >= x; };
  if (found) *found = true;
  if (free(16)) return 0;
  i32 pos = 0, neg = 0;
  for (i32 i = 1; i <= 15 && (!pos || !neg); ++i) {
    if (!pos && free(static_cast<u32>(16 + i))) pos = i;
    if (!neg && free(static_cast<u32>(16 - i))) neg = i;
  }
  if (pos && neg) {
    const Vec3 p = RotateY(c, pos * kSectorDegrees), n = RotateY(c, -neg * kSectorDegrees);
    const f32 dp = p.x * previous.x + p.z * previous.z, dn = n.x * previous.x + n.z * previous.z;
    return dp > dn ? pos : -neg;
  }
  if (pos) return pos;
  if (neg) return -neg;
  if (found) *found = false;
  return 0;
}

bool EnterObstacleBox(ClearanceMap& map, const Vec3& carPos, const Vec3& c, const Vec3& centre, const Vec3& half,
                      const Quat& rotation) {
  const Vec3 toCentre(centre.x - carPos.x, 0.0f, centre.z - carPos.z);
  const Vec3 P = toCentre.Normalized();
  f32 lowY = FLT_MAX, highY = -FLT_MAX, lo = 3.14159265f, hi = -3.14159265f;
  // The box's three half axes in world space, once: the corners are their signed sums.
  const Vec3 ax = rotation.Rotate(Vec3(half.x, 0.0f, 0.0f)), ay = rotation.Rotate(Vec3(0.0f, half.y, 0.0f)),
             az = rotation.Rotate(Vec3(0.0f, 0.0f, half.z));
  const Vec3 base = centre - carPos;
  for (u32 i = 0; i < 8; ++i) {
    const Vec3 w = base + ((i & 1) ? ax : ax * -1.0f) + ((i & 2) ? ay : ay * -1.0f) + ((i & 4) ? az : az * -1.0f);
    lowY = std::min(lowY, w.y);
    highY = std::max(highY, w.y);
    const Vec3 n = Vec3(w.x, 0.0f, w.z).Normalized();
    const f32 th = SignedAngle(n, P);
    lo = std::min(lo, th);
    hi = std::max(hi, th);
  }
  if (lowY > 12.0f || highY < -12.0f) return false;
  const f32 thetaP = SignedAngle(P, c);
  map.AddObstacle(thetaP + lo, thetaP + hi, (centre - carPos).Length());
  return true;
}

f32 SignedAngle(const Vec3& d, const Vec3& ref) {
  const f32 a = std::acos(std::clamp(d.x * ref.x + d.z * ref.z, -1.0f, 1.0f));
  return d.x * ref.z - ref.x * d.z < 0.0f ? -a : a;
}

Vec3 RotateY(const Vec3& v, f32 degrees) {
  // A rotation by a about +Y: x' = x cos a + z sin a, z' = -x sin a + z cos a.
  const f32 r = degrees * 0.017453292f;
  const f32 cs = std::cos(r), sn = std::sin(r);
  return Vec3(v.x * cs + v.z * sn, v.y, -v.x * sn + v.z * cs);
}

u8 ClassifyDrive(const DriveCounts& n, u8 previous) {
  const bool movers = n.kindZero || n.wheels > 0 || n.augers > 0 || n.legs || n.unsupported || n.kindNine || n.propellers > 0;
  u8 f = static_cast<u8>(previous & 0xE0);
  if (movers) f |= kDriveHasMovers;
  if ((previous & kDriveHadMovers) || movers) f |= kDriveHadMovers;
  const bool kindZeroOnly = n.kindZero && n.wheels == 0 && n.augers == 0 && !n.legs && !n.unsupported && !n.kindNine;
  if (kindZeroOnly) f |= kDriveKindZeroOnly;
  const bool others = n.augers > 0 || n.kindZero || n.legs || n.unsupported || n.kindNine;
  bool uniform = false;
  if (n.wheels >= 2 && !others) uniform = true;
  if (n.augers >= 2 && n.wheels == 0 && !n.kindZero && !n.legs && !n.unsupported && !n.kindNine) uniform = true;
  if (kindZeroOnly) uniform = true;
  if (n.legs && n.wheels == 0 && n.augers == 0 && !n.kindZero && !n.unsupported && !n.kindNine) uniform = true;
  if (n.kindNine && n.wheels == 0 && n.augers == 0 && !n.kindZero && !n.unsupported) uniform = true;
  if (uniform) f |= kDriveUniform;
  if ((n.legs || n.augers > 0 || n.kindZero || n.kindNine) && n.wheels == 0 && !n.unsupported) f |= kDriveNonWheel;
  return f;
}
}  // namespace CarAiSteer
