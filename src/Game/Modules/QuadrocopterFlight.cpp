// The drone's behaviour states and its flight controller.
#include <algorithm>
#include <cmath>
#include <memory>

#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Memory/RecyclingAllocator.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Modules/Quadrocopter.h"
#include "Engine/Physics/VelocityMotor.h"

namespace {
// Drones come and go all battle: a route block of a destroyed drone serves the next one's routes. A
// 3D route passes a few dozen portals; a longer one grows past the block on the heap. As many kept as
// the 3D navigation serves movers at once (its 256 components).
constexpr u32 kDroneRouteRoom = 64;
constexpr u32 kKeptDroneRoutes = 256;
// This one recycler is shared by FollowPath, which takes a block for a drone's route, and
// KeepDroneRouteRoom, which stocks it ahead of time.
constinit RecyclingAllocator s_droneRoutes(kKeptDroneRoutes);
constexpr f32 kPi = 3.14159265f;
constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kSlotsPerRadian = 2.546479f;  // 16 / 2 pi
constexpr f32 kSlotAngle = 0.3926991f;      // 22.5 degrees
constexpr f32 kTurnPerSecond = kPi / 3.0f;  // 60 degrees a second
const Vec3 kUp(0.0f, 1.0f, 0.0f);

// True only when the handle still resolves and the entity is neither removed nor dead. The states
// test the owner with a bare table lookup instead, so a dead owner that still resolves counts as
// present.
bool Valid(EntityHandle h) {
  EngineEntity* e = EntityIdTable::Get(h);
  return e && !(e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
}

// The midpoint of the local bounds is scaled, rotated and then moved into the world, because an
// entity's origin need not lie in its middle.
Vec3 CentreOf(const EngineEntity* e) {
  const Transform& t = e->GetTransform();
  return t.position + t.rotation.Rotate((e->m_localBoundsMin + e->m_localBoundsMax) * 0.5f * t.scale);
}

// Yaw is in degrees, zero along -Z and growing toward -X: (0, 0, -1) gives 0 and (-1, 0, 0) gives
// 90. YawQuat uses the same convention, so the two must change together.
f32 YawOfDirection(const Vec3& d) { return std::atan2(-d.x, -d.z) / kDegToRad; }

Quat YawQuat(f32 yawDegrees) {
  const f32 h = yawDegrees * kPi / 360.0f;
  return Quat(0.0f, std::sin(h), 0.0f, std::cos(h));
}
}  // namespace

// Full height up to 7 units away, then a straight fall to zero at 25. With a fly height of 6, a
// distance of 16 gives 6 * (1 - 9/18) = 3.
f32 DroneHoverHeight(f32 flyHeight, f32 d) { return flyHeight * (1.0f - std::min(std::max(d - 7.0f, 0.0f), 18.0f) / 18.0f); }

// Slots are 22.5 degrees apart, counted from +Z toward +X, and the bearing is rounded up to the
// next slot in circling order. A bearing of 30 degrees is 1.33 slots and gives 2; 350 degrees is
// 15.56, rounds to 16 and wraps to 0. A drone straight above the centre has no bearing and gets 0,
// which also avoids dividing by zero.
u8 DroneCircleSlot(const Vec3& centre, const Vec3& drone) {
  const f32 dx = drone.x - centre.x, dz = drone.z - centre.z;
  if (std::fabs(dx) < 0.001f && std::fabs(dz) < 0.001f) return 0;
  const f32 len = std::sqrt(dx * dx + dz * dz);
  const f32 u = dx / len, v = dz / len;
  const f32 a = std::atan2(-u, v);
  const f32 slot = a > 0.0f ? std::ceil((2.0f * kPi - a) * kSlotsPerRadian) : std::ceil(-a * kSlotsPerRadian);
  return slot > 15.0f ? 0 : static_cast<u8>(slot);
}

f32 HeadingOf(const Quat& q) { return YawOfDirection(q.Rotate(Vec3(0.0f, 0.0f, -1.0f))); }

// Works from its input alone and changes no entity. Target point, yaw and circle slot come back in
// the output because the caller must store them for the next step; without a hover target, the
// first two pass through unchanged.
DroneFlightOutput ComputeDroneFlight(const DroneFlightInput& in, f32 dt) {
  DroneFlightOutput out;
  out.targetPoint = in.targetPoint;
  out.yaw = in.yaw;
  out.circleSlot = in.circleSlot;
  Vec3 hover;
  if (in.hasHover) {
    const f32 hx = in.position.x - in.followPosition.x, hz = in.position.z - in.followPosition.z;
    const f32 d = std::sqrt(hx * hx + hz * hz);
    hover = in.followPosition + kUp * DroneHoverHeight(in.flyHeight, d);
    Vec3 offset;
    if (in.circling) {
      auto offsetOf = [&in](u8 slot) {
        const f32 a = static_cast<f32>(slot) * kSlotAngle;
        return Vec3(std::sin(a) * in.circleRadius, 0.0f, std::cos(a) * in.circleRadius);
      };
      offset = offsetOf(out.circleSlot);
      const Vec3 at = hover + offset;
      const f32 ax = in.position.x - at.x, az = in.position.z - at.z;
      // Within 2 units horizontally of the slot (4 is the square), the drone moves on to the next
      // one, 15 wrapping to 0. The offset is computed again so that this same step already steers
      // for the new slot.
      if (ax * ax + az * az < 4.0f) {
        out.circleSlot = static_cast<u8>((out.circleSlot + 1) % 16);
        offset = offsetOf(out.circleSlot);
      }
    }
    out.targetPoint = hover + offset;
    out.yaw = in.followYaw;
  }
  const Vec3 o = out.targetPoint - in.position;
  const f32 gain = in.onPath ? 10.0f : 2.0f;
  // The offset is projected on the three given axes, so the velocity holds speeds along those
  // axes. The gain makes speed proportional to distance, five times stiffer on a route so the
  // drone keeps close to its points.
  Vec3 v = Vec3(Dot(o, in.axes[0]), Dot(o, in.axes[1]), Dot(o, in.axes[2])) * gain;
  // Circling keeps only the direction toward the slot. The speed comes from the distance to the
  // hover point in the middle, so the drone does not slow down as it nears each slot. The speed
  // limit below still applies.
  if (in.circling && in.hasHover && v.LengthSq() > 0.0f)
    v = v.Normalized() * ((hover - in.position).Length() * in.circleSpeedCoef);
  const f32 len = v.Length();
  // Scaling the whole vector keeps its direction: a speed of 20 under a limit of 8 is multiplied
  // by 0.4.
  if (len > in.speedLimit) v = len > 0.0f ? v * (in.speedLimit / len) : Vec3(0.0f, 0.0f, 0.0f);
  out.velocity = v;
  // The tilt leans against the velocity; a drone without a speed limit stands level.
  if (in.speedLimit > 0.0f) {
    out.tilt[0] = -v.x / in.speedLimit;
    out.tilt[1] = -v.z / in.speedLimit;
  }
  // Toward the wanted yaw along the shortest arc, at most 60 degrees a second.
  const Quat current = in.rotation.Normalized();
  const Quat wanted = YawQuat(out.yaw);
  // This is the turn that, applied after the current rotation, gives the wanted one. The wanted
  // rotation is pure yaw, so any pitch or roll is turned out as well.
  Quat rel = wanted * current.Conjugate();
  // A quaternion and its negation are the same rotation; choosing the one with w of at least zero
  // keeps the angle within 180 degrees. The clamp below keeps rounding from pushing acos out of
  // its domain.
  if (rel.w < 0.0f) rel = Quat(-rel.x, -rel.y, -rel.z, -rel.w);
  const f32 angle = 2.0f * std::acos(std::clamp(rel.w, -1.0f, 1.0f));
  // A step of 1/60 second allows one degree. A smaller remaining angle snaps to the wanted
  // rotation, so the turn cannot overshoot.
  const f32 limit = dt * kTurnPerSecond;
  if (dt <= 0.0f) {
    out.rotation = current;
  } else if (angle > limit) {
    const f32 s = std::sqrt(std::max(0.0f, 1.0f - rel.w * rel.w));
    const Vec3 axis = s > 1e-6f ? Vec3(rel.x / s, rel.y / s, rel.z / s) : kUp;
    out.rotation = (Quat::FromAxisAngle(axis, limit) * current).Normalized();
  } else {
    out.rotation = wanted;
  }
  return out;
}

// Connects the states to the controller: the states leave a target point, yaw or follow target,
// and this turns them into motion. The results are written back, so a drone with a follow target
// has its point and yaw replaced on each step.
void Quadrocopter::PhysicsUpdate(f32 dt) {
  DroneFlightInput in;
  in.position = GetTransform().position;
  in.rotation = GetTransform().rotation;
  in.targetPoint = m_targetPoint;
  in.yaw = m_yaw;
  if (EngineEntity* follow = m_followTarget.Resolve()) {
    in.hasHover = true;
    in.followPosition = follow->GetTransform().position;
    in.followYaw = HeadingOf(follow->GetTransform().rotation);
  }
  in.circling = m_behaviour == DRONE_CIRCLE_OWNER;
  in.circleSlot = m_circleSlot;
  // The circle radius is half the diagonal of the drone's own scaled bounds plus 3 units; the size
  // of the followed entity plays no part.
  in.circleRadius = 0.5f * ((m_localBoundsMax - m_localBoundsMin) * GetTransform().scale).Length() + 3.0f;
  in.flyHeight = m_flyHeight;
  in.circleSpeedCoef = m_circleSpeedCoef;
  in.speedLimit = m_speedLimit;
  // A route left in m_path selects the stiffer gain, which is why Attack clears the route whenever
  // it sets a direct target point.
  in.onPath = !m_path.Empty();
  if (m_motor) {
    btVector3 a, b, axis;
    m_motor->GetWorldDirections(a, b, axis);
    in.axes[0] = Vec3(a.x(), a.y(), a.z());
    in.axes[1] = Vec3(b.x(), b.y(), b.z());
    in.axes[2] = Vec3(axis.x(), axis.y(), axis.z());
  }
  const DroneFlightOutput out = ComputeDroneFlight(in, dt);
  m_targetPoint = out.targetPoint;
  m_yaw = out.yaw;
  m_circleSlot = out.circleSlot;
  static const u32 kTiltX = NameTable::Intern("tilt_x"), kTiltZ = NameTable::Intern("tilt_z");
  SetPoseParameter(kTiltX, out.tilt[0]);
  SetPoseParameter(kTiltZ, out.tilt[1]);
  if (m_flightBody) {
    const QuadrocopterServices& s = GetQuadrocopterServices();
    // A driveBody service, when set, takes the place of the drone's own DriveFlightBody.
    if (s.driveBody)
      s.driveBody(*this, out.velocity, out.rotation);
    else
      DriveFlightBody(out.velocity, out.rotation);
    return;
  }
  // No body wrapper: the controller's velocity is followed directly.
  m_velocity = out.velocity;
  Transform t = GetTransform();
  t.position = t.position + out.velocity * dt;
  t.rotation = out.rotation;
  SetTransform(t);
}

// The behaviour states; each writes the target point and yaw.
struct DroneStates {
  static Quadrocopter& D(void* o) { return *static_cast<Quadrocopter*>(o); }

  // The hub of the machine: the other states return here when their conditions fail, and it picks
  // the next state from the behaviour. It first drops the follow target and pins the target point
  // to the present position, so nothing from the previous state keeps steering. A behaviour whose
  // chief or owner is absent becomes DRONE_NONE.
  static i32 Root(void* o, i32*) {
    Quadrocopter& d = D(o);
    d.m_followTarget = TurretEntityRef{};
    d.m_targetPoint = d.GetTransform().position;
    // Attack leaves for ROOT while this flag is set, so it must be cleared here or the two states
    // would keep handing over to each other.
    d.m_enemyChanged = false;
    d.m_yaw = HeadingOf(d.GetTransform().rotation);
    d.m_stateTimer = 0.0;
    const bool ownerPresent = EntityIdTable::Get(d.GetOwnerHandle()) != nullptr;
    switch (d.m_behaviour) {
      case DRONE_DEFAULT:
        if (Valid(d.m_chief)) return d.m_machine.SetState(DRONE_FOLLOW_CHIEF);
        break;
      case DRONE_ACTIVE:
        // An owner is enough to attack without an enemy, since Attack then takes the owner as its
        // target.
        return d.m_machine.SetState(Valid(d.m_enemy) || ownerPresent ? DRONE_ATTACK : DRONE_EXPLORE);
      case DRONE_STATIC: return d.m_machine.SetState(DRONE_DEFEND);
      case DRONE_CIRCLE_OWNER:
        if (Valid(d.m_chief) && ownerPresent) return d.m_machine.SetState(DRONE_CIRCLE_CHIEF);
        break;
      default: return 0;
    }
    d.m_behaviour = DRONE_NONE;
    return StateMachine::kDone;
  }

  // Sets only the follow target; PhysicsUpdate derives the hover point and yaw from it. The chief
  // is checked on each run, so losing it leads back to ROOT.
  static i32 FollowChief(void* o, i32*) {
    Quadrocopter& d = D(o);
    if (!Valid(d.m_chief)) return d.m_machine.SetState(DRONE_ROOT);
    d.m_followTarget = TurretEntityRef::Of(EntityIdTable::Get(d.m_chief));
    return StateMachine::kYield;
  }

  static i32 ReturnToChief(void* o, i32* sub) {
    Quadrocopter& d = D(o);
    if (Valid(d.m_enemy) || !Valid(d.m_chief)) return d.m_machine.SetState(DRONE_ROOT);
    return FollowChief(o, sub);
  }

  // The chief must be valid, but the circle is flown around the owner. Sub-state 0 starts at the
  // slot next to the drone's present bearing, sparing it a flight across the circle, and sub-state
  // 1 holds while PhysicsUpdate advances the slot.
  static i32 CircleChief(void* o, i32* sub) {
    Quadrocopter& d = D(o);
    EngineEntity* owner = EntityIdTable::Get(d.GetOwnerHandle());
    if (!Valid(d.m_chief) || !owner) return d.m_machine.SetState(DRONE_ROOT);
    if (*sub == 0) {
      d.m_followTarget = TurretEntityRef::Of(owner);
      d.m_circleSlot = DroneCircleSlot(CentreOf(owner), d.GetTransform().position);
      ModuleEffects::Count(ModuleEffects::Effect::DronesCircling);
      return d.m_machine.SetSubState(1);
    }
    return *sub == 1 ? StateMachine::kYield : 0;
  }

  // Out of sight of its target, ATTACK flies the 3D route: the point before the last is the next
  // one to reach. False when no route point steers the drone (seen, no navigation, empty route).
  static bool FollowPath(Quadrocopter& d, EngineEntity& target, f32 r, f32 e) {
    const QuadrocopterServices& s = GetQuadrocopterServices();
    GameEntityServices* services = FindGameEntityServices(d.World());
    const f64 now = g_FrameTimer.gameTime;
    if (!s.findPath) return false;
    if (services) {
      const u32 bits = services->visibility.CheckVisible(d.Handle(), target.Handle(), 0.5f, now);
      // None of these bits set counts as seen, and the caller flies directly. Without the services
      // no check is made and the route is used.
      if ((bits & 0xF9u) == 0) return false;
    }
    if (now >= d.m_repathTime) {
      if (d.m_path.Capacity() == 0) d.m_path.TakeStorageFrom(&s_droneRoutes, kDroneRouteRoom);
      d.m_path.Clear();
      // Set before the search, so a failed search also waits a full second before the next try;
      // until then the empty route makes this return false.
      d.m_repathTime = now + 1.0;
      // The search starts lower by the flying height e, and the same height is added back to the
      // route point when it becomes the target.
      if (!s.findPath(d, d.GetTransform().position - kUp * e, target.GetTransform().position, d.Velocity(), d.m_path)) {
        d.m_path.Clear();
        return false;
      }
    }
    const Vec3 centre = CentreOf(&d);
    // The route runs backward, with the goal first. With goal, B, A stored, the drone steers for
    // B; once B is reached, A is popped and the goal is next. The last point is never popped here.
    while (d.m_path.Size() > 1) {
      const NavWaypoint& next = d.m_path[d.m_path.Size() - 2];
      const Vec3 point(next.position.x, next.position.y, next.position.z);
      const f32 flat = Vec3(point.x - centre.x, 0.0f, point.z - centre.z).Length();
      // Points with none of these flag bits count as reached within 3 units horizontally. The
      // others need 0.5 units and enough height: for a point at height 10 and e of 4, the drone's
      // centre must be above 13.
      const bool reached = (next.flags & 0x1Cu) == 0 ? flat < 3.0f : flat < 0.5f && point.y + e - centre.y < 1.0f;
      if (!reached) break;
      d.m_path.PopBack();
    }
    if (d.m_path.Empty()) return false;
    const NavWaypoint& steer = d.m_path.Penultimate();
    const Vec3 point(steer.position.x, steer.position.y, steer.position.z);
    d.m_targetPoint = point + kUp * (0.5f * r + e);
    d.m_yaw = YawOfDirection(CentreOf(&target) - d.m_targetPoint);
    return true;
  }

  // Sub-state 0 closes in on the target and sub-state 1 dodges around it. With no enemy the drone
  // either destroys itself or hovers by its owner, at a height that drops with distance.
  static i32 Attack(void* o, i32* sub) {
    Quadrocopter& d = D(o);
    EngineEntity* target = d.Enemy();
    EngineEntity* owner = EntityIdTable::Get(d.GetOwnerHandle());
    bool lowered = false;
    if (!target) {
      if (d.m_suicideWithoutTarget) {
        d.Suicide();
        return StateMachine::kDone;
      }
      target = owner;
      lowered = true;
    }
    if (d.m_enemyChanged || !target) return d.m_machine.SetState(DRONE_ROOT);
    const Vec3 c = CentreOf(target);
    const Vec3 p = d.GetTransform().position;
    Vec3 h(c.x - p.x, 0.0f, c.z - p.z);
    const f32 dist = h.Length();
    // Directly above the target there is no horizontal direction, so k stays zero instead of
    // dividing by zero.
    const Vec3 k = dist * dist > 1e-12f ? h * (1.0f / dist) : Vec3(0.0f, 0.0f, 0.0f);
    const f32 r = 0.5f * (target->m_localBoundsMax - target->m_localBoundsMin).Length();
    const f32 e = lowered ? DroneHoverHeight(d.m_flyHeight, dist) : d.m_flyHeight;
    const f64 now = g_FrameTimer.gameTime;
    if (*sub == 0) {
      if (dist < d.m_dodgeDist) return d.m_machine.SetSubState(1);
      if (FollowPath(d, *target, r, e)) return StateMachine::kYield;
      d.m_path.Clear();
      // The point lies above the target's centre and short of it by the smaller of half the dodge
      // distance and the target's bounding radius.
      d.m_targetPoint = c + kUp * (0.5f * r + e) - k * std::min(0.5f * d.m_dodgeDist, r);
      d.m_yaw = YawOfDirection(k);
      return StateMachine::kYield;
    }
    // Dodging ends only beyond 1.1 times the dodge distance (1.21 is the square). With 20, it
    // starts below 20 and ends past 22, so a drone at the border does not flip between the
    // sub-states.
    if (dist * dist > 1.21f * d.m_dodgeDist * d.m_dodgeDist) return d.m_machine.SetSubState(0);
    if (FollowPath(d, *target, r, e)) return StateMachine::kYield;
    // The present dodge point is held until its time runs out, and longer while m_solutionReady is
    // set.
    if (d.m_stateTimer > now || d.m_solutionReady) return StateMachine::kYield;
    const Vec3 base(p.x, c.y + e + 0.5f * r, p.z);
    Vec3 shift;
    // One raw value in five sends the drone over the target to the other side: from 12 units away
    // it moves 24, ending 12 beyond.
    if (SharedRandom::NextRaw() % 5 == 0) {
      shift = k * (2.0f * dist);
    } else {
      const f32 rr = SharedRandom::NextFloat();
      const Vec3 side(k.z, 0.0f, -k.x);
      // The sideways move is blended with one toward or away from the target, which keeps the
      // distance in a band. With a dodge distance of 20 and a coefficient of 0.25, the drone leans
      // inward from 15 units out and backs off when closer.
      const Vec3 t = dist >= (1.0f - d.m_dodgeShiftCoef) * d.m_dodgeDist ? k : k * -1.0f;
      shift = (side + (t - side) * rr) * (d.m_dodgeShiftCoef * d.m_dodgeDist);
    }
    d.m_targetPoint = base + shift;
    d.m_path.Clear();
    d.m_yaw = YawOfDirection(c - d.m_targetPoint);
    d.m_stateTimer = now + d.m_dodgeTime;
    return StateMachine::kYield;
  }

  static i32 Explore(void* o, i32* sub) {
    Quadrocopter& d = D(o);
    if (Valid(d.m_enemy)) return d.m_machine.SetState(DRONE_ROOT);
    const f64 now = g_FrameTimer.gameTime;
    if (*sub == 0) {
      const Vec3 p = d.GetTransform().position;
      // An owner car sends its drone where the car aims.
      Car* car = AsCar(EntityIdTable::Get(d.GetOwnerHandle()));
      Vec3 dir = car ? car->GetAimPoint(false) - car->GetTransform().position
                     : d.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
      dir.y = 0.0f;
      dir = dir.LengthSq() > 1e-12f ? dir.Normalized() : Vec3(0.0f, 0.0f, -1.0f);
      // Theta goes into the quaternion as the half angle, so the heading turns by twice its value.
      // A raw value of 0 gives -60 degrees and a turn of -120; 2^31 gives about zero, straight
      // ahead.
      const f32 theta = static_cast<f32>(SharedRandom::NextRaw()) * 4.876394e-10f - 1.0471976f;
      dir = Quat(0.0f, std::sin(theta), 0.0f, std::cos(theta)).Rotate(dir);
      const f32 length = 15.0f + static_cast<f32>(SharedRandom::NextRaw()) * 8.1490725e-9f;
      const Vec3 point = p + dir * length;
      Vec3 goal = point, hit;
      const QuadrocopterServices& s = GetQuadrocopterServices();
      if (s.trace && s.trace(d, p, point, 0x800C, &hit)) {
        // An obstacle at least 5 units away becomes the goal, raised by the fly height. A nearer
        // one sends the drone just as far the opposite way. With a clear line, the goal is set
        // above the ground found below the point, or stays at the drone's height if none is found.
        goal = (hit - p).Length() >= 5.0f ? hit + kUp * d.m_flyHeight : p - (point - p);
      } else if (s.trace && s.trace(d, point, point - kUp * 100.0f, 0x800C, &hit)) {
        goal = hit + kUp * d.m_flyHeight;
      }
      d.m_targetPoint = goal;
      d.m_yaw = YawOfDirection(goal - p);
      d.m_stateTimer = now + 2.5;
      return d.m_machine.SetSubState(1);
    }
    // A new point is picked on the next run once 2.5 seconds have passed, whether or not the drone
    // arrived.
    if (d.m_stateTimer <= now) d.m_machine.SetSubState(0);
    return StateMachine::kYield;
  }

  static i32 Defend(void* o, i32*) {
    Quadrocopter& d = D(o);
    const f64 now = g_FrameTimer.gameTime;
    // ROOT zeroes the timer, so the first run measures the ground at once, then every 2 seconds.
    // With no ground within 10 units the old target point stays. Taking the present heading as the
    // wanted yaw stops any turn.
    if (d.m_stateTimer <= now) {
      d.m_stateTimer = now + 2.0;
      const Vec3 p = d.GetTransform().position;
      Vec3 hit;
      const QuadrocopterServices& s = GetQuadrocopterServices();
      if (s.trace && s.trace(d, p, p - kUp * 10.0f, 0x800C, &hit)) d.m_targetPoint = hit + kUp * d.m_flyHeight;
      d.m_yaw = HeadingOf(d.GetTransform().rotation);
    }
    return StateMachine::kYield;
  }
};

void KeepDroneRouteRoom(u32 count) {
  static u32 s_made = 0;  // main thread
  // Past what the recycler keeps, blocks would only go back to the heap.
  count = std::min(count, kKeptDroneRoutes);
  // Only a count above the largest one so far does any work: after 32, a call with 10 returns
  // here, while 40 takes all 40 blocks at once, since fewer could be served from those already
  // kept.
  if (count <= s_made) return;
  // Routes that take their blocks together and go together leave that many with the recycler.
  std::unique_ptr<NavRoute[]> routes(new NavRoute[count]);
  for (u32 i = 0; i < count; ++i) routes[i].TakeStorageFrom(&s_droneRoutes, kDroneRouteRoom);
  routes.reset();
  s_made = count;
}

// Ties each state id to its handler. A state entered through SetState needs its entry here.
void DroneStatesFill(StateMachine& m) {
  m.AddState(DRONE_ROOT, &DroneStates::Root, "ROOT");
  m.AddState(DRONE_FOLLOW_CHIEF, &DroneStates::FollowChief, "FOLLOW_CHIEF");
  m.AddState(DRONE_ATTACK, &DroneStates::Attack, "ATTACK");
  m.AddState(DRONE_RETURN_TO_CHIEF, &DroneStates::ReturnToChief, "RETURN_TO_CHIEF");
  m.AddState(DRONE_EXPLORE, &DroneStates::Explore, "EXPLORE");
  m.AddState(DRONE_DEFEND, &DroneStates::Defend, "DEFEND");
  m.AddState(DRONE_CIRCLE_CHIEF, &DroneStates::CircleChief, "CIRCLE_CHIEF");
}
