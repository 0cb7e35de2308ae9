// The bot controller's route maintenance (entity goals, point consumption, rebuilds on the ground
// mesh), its drive control (speed caps, ground steering, flying attitude, turning and facing goals) and
// the ground obstacle avoidance.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/PathObject.h"

namespace caraidrive {
constexpr u32 kPathNodeFlag = 0x01;
constexpr f32 kRadToDeg = 57.295776f;
// How much a free-way ray refused for an end off the mesh is shortened: a little less than the 10 m
// the navigation's ray cast searches around its end for a polygon.
constexpr f32 kOffMeshRayStep = 9.0f;
// The ground probe past the mesh's end: the margin past the agent's radius, the probes' spacing, from
// how high above the car's floor, how deep below it ground still counts (deeper is a fall), how high
// above it a wall begins, and the groups it finds (the landscape's and the level's blocks).
constexpr f32 kPastMeshProbe = 2.5f;
constexpr f32 kProbeStep = 1.0f;
constexpr f32 kProbeAbove = 8.0f;
constexpr f32 kDropDepth = 1.0f;
constexpr f32 kWallRise = 1.0f;
constexpr u32 kGroundProbeMask = 0x800Eu | (1u << 10);

Vec3 BoxCentreOf(const EngineEntity& e) {
  return e.GetTransform().TransformPoint((e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f);
}
f32 DiagonalOf(const EngineEntity& e) { return ((e.m_localBoundsMax - e.m_localBoundsMin) * e.GetTransform().scale).Length(); }
Vec3 HalfExtentsOf(const EngineEntity& e) {
  const Vec3 s = e.GetTransform().scale;
  const Vec3 d = (e.m_localBoundsMax - e.m_localBoundsMin) * 0.5f;
  return Vec3(std::fabs(s.x) * d.x, std::fabs(s.y) * d.y, std::fabs(s.z) * d.z);
}
f32 HorizontalHalfDiagonal(const EngineEntity& e) {
  const Vec3 h = HalfExtentsOf(e);
  return std::sqrt(h.x * h.x + h.z * h.z);
}
f32 HorizontalDistSq(const Vec4& a, const Vec4& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}
Vec3 HorizontalUnit(const Vec3& v) {
  const f32 sq = v.x * v.x + v.z * v.z;
  if (sq <= 1e-12f) return Vec3();
  const f32 inv = 1.0f / std::sqrt(sq);
  return Vec3(v.x * inv, 0.0f, v.z * inv);
}
// Where a car's centre stands against the ground mesh: `nearest` gets the mesh's nearest point and
// `away` the horizontal unit direction from it out to the centre, zero while the centre lies over the
// mesh (within a few centimetres of its rim). False with no mesh within a few metres: the mesh keeps the
// widest agent's radius off walls and edges, and a car farther off than that is past the floor.
bool AwayFromMesh(NavigationSystem& nav, ENavMeshType type, const Vec3& centre, Vec3& nearest, Vec3& away) {
  Vec4 p;
  if (!nav.FindNearestPlace(type, Vec4(centre, 0.0f), Vec4(8.0f, 4.0f, 8.0f, 0.0f), &p, nullptr)) return false;
  nearest = p.Xyz();
  const Vec3 off(centre.x - p.x, 0.0f, centre.z - p.z);
  away = off.LengthSq() < 0.05f * 0.05f ? Vec3() : HorizontalUnit(off);
  return true;
}
PathObject* PathOf(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && e->IsA(PathObject::s_class) ? static_cast<PathObject*>(e) : nullptr;
}
// The path node nearest to a point; -1 for a path without nodes.
i32 NearestNode(const PathObject& path, const Vec3& point) {
  const Vector<PathPoint>& points = path.Path().Points();
  i32 best = -1;
  f32 bestSq = FLT_MAX;
  for (u32 i = 0; i < points.Size(); ++i) {
    const f32 d = (points[i].world - point).LengthSq();
    if (d < bestSq) {
      bestSq = d;
      best = static_cast<i32>(i);
    }
  }
  return best;
}
// Whether a point lies in the car's box grown by (1, 7, 1) m, oriented with the car.
bool InsideReachBox(const Car& car, const Vec4& point) {
  const Transform& t = car.GetTransform();
  const Vec3 centre = BoxCentreOf(car);
  const Vec3 local = t.rotation.InverseRotate(point.Xyz() - centre);
  const Vec3 h = HalfExtentsOf(car) + Vec3(1.0f, 7.0f, 1.0f);
  return std::fabs(local.x) <= h.x && std::fabs(local.y) <= h.y && std::fabs(local.z) <= h.z;
}
// Whether a point stands on the reachable part of the ground mesh: a polygon within 1.5 m across and
// 4 m up or down.
bool OnMesh(NavigationSystem& nav, ENavMeshType type, const Vec4& point) {
  return nav.FindNearestPlace(type, point, Vec4(1.5f, 4.0f, 1.5f, 0.0f), nullptr, nullptr);
}
// How close to the car's centre the ground mesh's end must lie along a back-out's way to turn the
// back-out round: the mesh keeps its agent radius (4 m or more) off walls and drops, so only a car whose
// centre is that close to its end, or past it, has its nose or tail at what lies beyond.
constexpr f32 kBackOutReach = 1.0f;
}  // namespace caraidrive

using namespace caraidrive;

f32 CarAi::HeadingAngleTo(const Vec4& point) const {
  if (!car) return 0.0f;
  const Vec3 d = point.Xyz() - car->GetTransform().position;
  if (d.LengthSq() < 0.01f) return 0.0f;
  const Vec3 l = car->GetTransform().rotation.InverseRotate(d);
  return std::atan2(-l.x, -l.z) * kRadToDeg;
}

f32 CarAi::ChooseSideStep(const Vec4& point) {
  if (!car) return 0.0f;
  const f32 d = SharedRandom::NextFloat() < 0.5f ? 25.0f : -25.0f;
  const Vec3 S = Cross(Forward().Xyz(), Vec3(0.0f, 1.0f, 0.0f));
  const CarAiFlightService& f = CarAiFlight();
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  const bool flight = IsFlying() && f.ready && f.ready(*car) && f.raycast;
  if (!flight && !(nav && nav->Layer(type).Built())) return 0.0f;
  const f32 r = DiagonalOf(*car) * 0.5f;
  auto blocked = [&](f32 step) {
    const Vec3 to = point.Xyz() + S * step;
    if (flight) return f.raycast(*car, point.Xyz(), to, r);
    f32 t = 0.0f;
    return nav->NavRaycast(type, point, Vec4(to, 0.0f), &t);
  };
  if (!blocked(d)) return d;
  if (!blocked(-d)) return -d;
  return 0.0f;
}

void CarAi::UpdateGoalPosition(bool& needRebuild) {
  if (goal.kind != GOAL_PURSUIT_ENTITY && goal.kind != GOAL_FOLLOW_ENTITY && goal.kind != GOAL_LEAD_ENTITY) return;
  EngineEntity* e = EntityIdTable::Get(goal.entity);
  if (!e) return;
  Vec3 p = BoxCentreOf(*e);
  const Vec3 fwd = HorizontalUnit(e->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  if (goal.kind == GOAL_FOLLOW_ENTITY) p = p - fwd * (1.5f * (HorizontalHalfDiagonal(*car) + HorizontalHalfDiagonal(*e)));
  if (goal.kind == GOAL_LEAD_ENTITY) p = p + fwd * (4.0f * HorizontalHalfDiagonal(*e));
  goal.position = Vec4(p, 0.0f);
  if (route.Empty()) return;
  const f64 now = g_FrameTimer.gameTime;
  const f32 h = std::sqrt(HorizontalDistSq(Position(), goal.position));
  const f64 period = h > 100.0f ? 2.5 : h >= 20.0f ? 0.6 : 0.2;
  if (now - goalRefreshTime <= period) return;
  goalRefreshTime = now;
  const f32 half = DiagonalOf(*e) * 0.5f;
  if (HorizontalDistSq(route[0].position, goal.position) > half * half) needRebuild = true;
}

void CarAi::UpdateRoute() {
  const f64 now = g_FrameTimer.gameTime;
  // A goal without a route (a new goal, a cleared route) is built now.
  bool rebuild = route.Empty();
  UpdateGoalPosition(rebuild);
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  const bool mesh = nav && nav->Layer(type).Built();
  const Vec3 centre = BoxCentreOf(*car);
  const Vec3 up = car->GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  const Vec4 bottom(centre - up * HalfExtentsOf(*car).y, 0.0f);
  bool finished = false;
  // 2. Consume points.
  if (!route.Empty() && !rebuild) {
    if (!mesh) {
      const Vec3 h = HalfExtentsOf(*car);
      const f32 reach = 2.25f * (h.x * h.x + h.z * h.z);
      if (HorizontalDistSq(route.Back().position, Vec4(centre, 0)) < reach) {
        route.PopBack();
        finished = route.Empty();
      } else if (route.Size() >= 2 && HorizontalDistSq(route.Penultimate().position, Vec4(centre, 0)) <
                                          HorizontalDistSq(route.Back().position, Vec4(centre, 0))) {
        route.PopBack();
      }
    } else {
      nav->ShiftRouteAcrossWideLink(bottom, route);
      while (!route.Empty()) {
        if (InsideReachBox(*car, route.Back().position)) {
          routeRebuildTime = now + 2.0;
          route.PopBack();
          finished = route.Empty();
          break;
        }
        if (car->m_airborne) break;
        f32 t = 0.0f;
        if (nav->NavRaycast(type, bottom, route.Back().position, &t)) {
          if (now >= routeRebuildTime) {
            routeRebuildTime = now + 2.0;
            rebuild = true;
          }
          break;
        }
        if (route.Size() >= 2 && !(route.Back().flags & NavRoute::kFlagEnd)) {
          const Vec4 next = route.Penultimate().position;
          t = 0.0f;
          if (HorizontalDistSq(next, bottom) <= 2025.0f && !nav->NavRaycast(type, bottom, next, &t)) {
            route.PopBack();
            continue;
          }
        }
        break;
      }
    }
  }
  // 3. Cycled paths refill; a changed mesh brings the next rebuild forward; two-way paths flip.
  if (goal.kind == GOAL_PATH_CYCLED && route.Size() < 2) {
    rebuild = true;
  } else {
    if (!rebuild && !route.Empty() && now < routeRebuildTime && mesh && nav->Revision(type) != routeNavMeshStamp) {
      routeNavMeshStamp = nav->Revision(type);
      routeRebuildTime = now + 0.1 * (routeRebuildTime - now);
    }
    if (goal.kind == GOAL_PATH && moveDirAllowed && MoveForward() != (wantForward != 0)) {
      SetMoveForward(wantForward != 0);
      rebuild = true;
    }
  }
  // 4. Arrival.
  if (!rebuild) {
    if (!finished) return;
    const bool entityGoal = goal.kind >= GOAL_PATH_CYCLED && goal.kind <= GOAL_LEAD_ENTITY;
    if (entityGoal && EntityIdTable::Get(goal.entity)) return;
    if (goal.byScript && CarAiServices().scriptedRouteDone) CarAiServices().scriptedRouteDone(car->Handle());
    ClearGoal();
    aiFlags |= 0x08;
    brakeUntil = now + 5.0;
    return;
  }
  // 5. Rebuild.
  const Vec3 fwd = Forward().Xyz();
  const Vec4 heading(fwd * std::clamp(speed, 0.0f, CarAiSteer::kHeadingSpeedCap), 0.0f);
  if (goal.kind == GOAL_PATH || goal.kind == GOAL_PATH_CYCLED) {
    PathObject* path = PathOf(goal.entity);
    const u32 n = path ? path->Path().Count() : 0;
    if (n == 0) {
      // A path without nodes has nothing to drive along.
      ClearGoal();
      return;
    }
    const Vector<PathPoint>& nodes = path->Path().Points();
    if (goal.kind == GOAL_PATH) {
      route.Clear();
      const i32 i = NearestNode(*path, car->GetTransform().position);
      const bool forward = !moveDirAllowed || MoveForward();
      if (forward) {
        route.Add(Vec4(nodes[n - 1].world, 0.0f), NavRoute::kFlagEnd | kPathNodeFlag, 0);
        for (i32 k = static_cast<i32>(n) - 2; k > i; --k) route.Add(Vec4(nodes[static_cast<u32>(k)].world, 0.0f), kPathNodeFlag, 0);
      } else {
        route.Add(Vec4(nodes[0].world, 0.0f), NavRoute::kFlagEnd | kPathNodeFlag, 0);
        for (i32 k = 1; k < i; ++k) route.Add(Vec4(nodes[static_cast<u32>(k)].world, 0.0f), kPathNodeFlag, 0);
      }
      f32 t = 0.0f;
      if (mesh && !route.Empty() && nav->NavRaycast(type, Vec4(centre, 0), route.Back().position, &t)) {
        NavRoute lead;
        if (nav->BuildRoute(type, Vec4(centre, 0), route.Back().position, lead, Vec4(), false, true)) {
          routeNavMeshStamp = nav->Revision(type);
          for (u32 k = 0; k < lead.Size(); ++k) route.Add(lead[k].position, lead[k].flags & ~NavRoute::kFlagEnd, lead[k].link);
        }
      }
    } else {
      while (!route.Empty() && !(route.Back().flags & kPathNodeFlag)) route.PopBack();
      const Vec3 from = route.Empty() ? car->GetTransform().position : route.Back().position.Xyz();
      const u32 i = static_cast<u32>(NearestNode(*path, from));
      const u32 s = (i + n - 1) % n;
      route.Clear();
      for (u32 k = s, pushed = 0; pushed < n; k = (k + n - 1) % n, ++pushed) {
        route.Add(Vec4(nodes[k].world, 0.0f), kPathNodeFlag, 0);
        if (k == i) break;
      }
      f32 t = 0.0f;
      if (mesh && nav->NavRaycast(type, Vec4(centre, 0), route.Back().position, &t)) {
        NavRoute lead;
        if (nav->BuildRoute(type, Vec4(centre, 0), route.Back().position, lead, heading, false, true)) {
          routeNavMeshStamp = nav->Revision(type);
          for (u32 k = 0; k < lead.Size(); ++k) route.Add(lead[k].position, lead[k].flags & ~NavRoute::kFlagEnd, lead[k].link);
        } else {
          const Vec4 a(centre, 0.0f), b = route.Back().position;
          CORE_LOG(LOG_ERROR, "UpdateRoute[GOAL_PATH_CYCLED]: Failed to build path from '%.3f %.3f %.3f' to '%.3f %.3f %.3f'.",
                   a.x, a.y, a.z, b.x, b.y, b.z);
        }
      }
    }
    return;
  }
  route.Clear();
  bool ok = false;
  if (mesh) {
    if (goal.radius > 0.0f) {
      Vec4 p;
      if (nav->FindRandomPointAround(type, goal.position, goal.radius, p, false)) goal.position = p;
      goal.radius = 0.0f;
    }
    ok = nav->BuildRoute(type, Vec4(centre, 0), goal.position, route, heading, goal.kind == GOAL_PURSUIT_ENTITY, true);
    ++routeQueries;
    if (!ok && OnMesh(*nav, type, Vec4(centre, 0)) && OnMesh(*nav, type, goal.position)) ++routeFailures;
    if (!ok) {
      route.Clear();
      const f32 d = std::sqrt(HorizontalDistSq(goal.position, Vec4(centre, 0)));
      const Vec3 dir = HorizontalUnit(goal.position.Xyz() - centre);
      ok = nav->BuildAnyRoute(type, Vec4(centre, 0), Vec4(dir, 0.0f), d * 0.25f, d * 0.5f, d, route, 0.0f, nullptr);
    }
    if (ok) routeNavMeshStamp = nav->Revision(type);
    if (ok && route.Size() >= 2) route.PopBack();
  }
  if (!ok || route.Empty()) {
    route.Clear();
    route.Add(goal.position, NavRoute::kFlagEnd, 0);
  }
}

namespace caraidrive {
void ZeroDrive(CarAiControl& c) { c.throttle = c.steer = c.strafe = c.lifting = 0.0f; }

// The flying car's attitude towards a point (no 3D mesh: blocked, reach = half the diagonal).
void FlySteer(CarAi& ai, const Vec4& target) {
  Car& car = *ai.car;
  CarAiControl& c = ai.control;
  const Vec3 pos = car.GetTransform().position;
  const Vec3 P = (target.Xyz() - pos).Normalized();
  Vec3 R = HorizontalUnit(target.Xyz() - pos);
  const Vec3 v = car.GetLinearVelocity();
  const f32 V = std::sqrt(v.x * v.x + v.z * v.z);
  const Vec3 vhat = v.Normalized();
  const Vec3 J = HorizontalUnit(v);
  const Quat& q = car.GetTransform().rotation;
  const Vec3 fwd = q.Rotate(Vec3(0, 0, -1)), upAxis = q.Rotate(Vec3(0, 1, 0));
  const Vec3 S = Cross(fwd, upAxis);
  const CarAiFlightService& f = CarAiFlight();
  const bool ready = f.ready && f.ready(car);
  const f32 W = ready && f.minSectorHalfSize ? f.minSectorHalfSize(car) : DiagonalOf(car) * 0.5f;
  const bool blocked = ready ? !(f.isPointInside && f.isPointInside(car, pos)) : true;
  bool turned = false;
  if (W <= V) {
    if (std::fabs(P.y) < 0.5f && !blocked && f.isPointInside && !f.isPointInside(car, pos + J * V)) {
      R = J * -1.0f;
      turned = true;
    }
    if (!turned) {
      // Mirror J about R: a correction against drift.
      const f32 dot = std::min(std::fabs(Dot(R, J)), 1.0f);
      if (dot < 1.0f) R = (R * (2.0f * Dot(R, J)) - J).Normalized();
    }
  }
  c.flightYaw = std::atan2(-R.x, -R.z) * kRadToDeg;
  c.flightPitch = std::clamp(std::asin(std::clamp(P.y, -1.0f, 1.0f)) * kRadToDeg - 5.0f, -45.0f, 10.0f);
  c.throttle = Dot(R, fwd);
  const f32 h = std::sqrt(HorizontalDistSq(ai.route.Back().position, Vec4(pos, 0)));
  if (Dot(R, J) >= 0.0f && V >= h) c.throttle = -c.throttle;
  if (blocked && !ai.inWarningVolume) c.throttle = std::clamp(c.throttle, -0.2f, 0.2f);
  const f32 rs = Dot(R, S), vs = Dot(vhat, S);
  c.steer = ((rs > 0.0f) == (vs > 0.0f) && (rs < 0.0f) == (vs < 0.0f)) || (rs >= 0.0f && vs >= 0.0f) || (rs <= 0.0f && vs <= 0.0f) ? 0.0f : -rs;
  c.strafe = 0.0f;
  c.lifting = P.y;
  if (std::fabs(vhat.y) >= std::fabs(P.y))
    c.lifting = vhat.y > 0.0f ? -(std::fabs(vhat.y) - std::fabs(P.y)) : vhat.y < 0.0f ? (std::fabs(vhat.y) - std::fabs(P.y)) : 0.0f;
  c.throttle = std::clamp(c.throttle, -1.0f, 1.0f);
  c.steer = std::clamp(c.steer, -1.0f, 1.0f);
  c.lifting = std::clamp(c.lifting, -1.0f, 1.0f);
}
}  // namespace caraidrive

void CarAi::UpdateRoute3d() {
  const CarAiFlightService& f = CarAiFlight();
  const Vec3 pc = BoxCentreOf(*car);
  const f32 r = DiagonalOf(*car) * 0.5f;
  bool needRebuild = goal.kind == GOAL_NONE;
  UpdateGoalPosition(needRebuild);
  void* agent = FlightAgent();
  // 2. Without an agent or a ready mesh: straight at the goal point.
  if (!agent || !(f.ready && f.ready(*car))) {
    if (route.Empty()) route.Add(goal.position, NavRoute::kFlagEnd, 0);
    if ((route.Back().position.Xyz() - pc).LengthSq() <= r * r) {
      route.PopBack();
      if (route.Empty() && !(goal.kind >= GOAL_PATH_CYCLED && goal.kind <= GOAL_LEAD_ENTITY && EntityIdTable::Get(goal.entity))) {
        if (goal.byScript && CarAiServices().scriptedRouteDone) CarAiServices().scriptedRouteDone(car->Handle());
        ClearGoal();
        aiFlags |= 0x08;
      }
    }
    return;
  }
  // 3-4. Rebuild wanted. A search that found nothing is not asked again for 2 s (each one may run to
  // its step cap), unless the goal moved.
  const f64 now = g_FrameTimer.gameTime;
  bool rebuild = route.Empty() ? needRebuild || (!(f.hasLiveRequest && f.hasLiveRequest(agent)) && now >= flightSearchRetryTime)
                               : needRebuild;
  if (!route.Empty() && f.isPointInside && f.isPointInside(*car, pc) && f.raycast &&
      f.raycast(*car, pc, route.Back().position.Xyz(), r))
    rebuild = true;
  // 5. Consume points.
  bool finished = false;
  const bool cycledShort = goal.kind == GOAL_PATH_CYCLED && route.Size() < 2;
  if (cycledShort) rebuild = true;
  if (!rebuild) {
    while (!route.Empty()) {
      if ((route.Back().position.Xyz() - pc).LengthSq() <= r * r) {
        route.PopBack();
        finished = route.Empty();
        break;
      }
      if (f.raycast && !f.raycast(*car, pc, route.Back().position.Xyz(), r) && route.Size() >= 2 &&
          !(route.Back().flags & NavRoute::kFlagEnd)) {
        const Vec3 next = route.Penultimate().position.Xyz();
        if ((next - pc).LengthSq() <= 22500.0f && !f.raycast(*car, pc, next, r)) {
          route.PopBack();
          continue;
        }
      }
      break;
    }
  }
  // 6. Arrival.
  if (finished) {
    if (goal.kind >= GOAL_PATH_CYCLED && goal.kind <= GOAL_LEAD_ENTITY && EntityIdTable::Get(goal.entity)) return;
    if (goal.byScript && CarAiServices().scriptedRouteDone) CarAiServices().scriptedRouteDone(car->Handle());
    ClearGoal();
    aiFlags |= 0x08;
    return;
  }
  if (!rebuild) return;
  // 7. Rebuild.
  route.Clear();
  if (goal.kind == GOAL_PATH || goal.kind == GOAL_PATH_CYCLED) {
    PathObject* path = PathOf(goal.entity);
    const u32 n = path ? path->Path().Count() : 0;
    if (n == 0) {
      ClearGoal();
      return;
    }
    const Vector<PathPoint>& nodes = path->Path().Points();
    const i32 i = NearestNode(*path, car->GetTransform().position);
    if (goal.kind == GOAL_PATH) {
      route.Add(Vec4(nodes[n - 1].world, 0.0f), NavRoute::kFlagEnd | kPathNodeFlag, 0);
      for (i32 k = static_cast<i32>(n) - 2; k > i; --k) route.Add(Vec4(nodes[static_cast<u32>(k)].world, 0.0f), kPathNodeFlag, 0);
    } else {
      const u32 ui = static_cast<u32>(i), st = (ui + n - 1) % n;
      for (u32 k = st, pushed = 0; pushed < n; k = (k + n - 1) % n, ++pushed) {
        route.Add(Vec4(nodes[k].world, 0.0f), kPathNodeFlag, 0);
        if (k == ui) break;
      }
    }
    return;
  }
  if (goal.radius > 0.0f) {
    const f32 a = (SharedRandom::NextFloat() * 2.0f - 1.0f) * 3.14159265f;
    Vec3 p;
    if (f.findRandomPos && f.findRandomPos(*car, p, goal.position.Xyz(), Vec3(std::sin(a), 0.0f, std::cos(a)), goal.radius, goal.radius))
      goal.position = Vec4(p, 0.0f);
    goal.radius = 0.0f;
  }
  if (f.searchNow) f.searchNow(agent, goal.position.Xyz(), route);
  if (goal.byScript && f.isPointInside && !f.isPointInside(*car, goal.position.Xyz())) {
    if (route.Empty())
      route.Add(goal.position, NavRoute::kFlagEnd, 0);
    else
      route.At(0).position = goal.position;
  }
  if (goal.kind != GOAL_NONE && route.Empty() && f.sameSector && f.sameSector(*car, pc, goal.position.Xyz())) {
    Vec3 p;
    if (f.findClosestPoint && f.findClosestPoint(*car, goal.position.Xyz(), p) && (p - pc).LengthSq() > r * r) {
      route.Add(Vec4(p, 0.0f), NavRoute::kFlagEnd, 0);
      return;
    }
  }
  if (route.Empty()) flightSearchRetryTime = now + kFlightSearchRetrySeconds;
  if (route.Size() > 1) route.PopBack();
}

void CarAi::DriveUpdate() {
  const f64 now = g_FrameTimer.gameTime;
  const bool flying = IsFlying();
  if (goal.kind != GOAL_NONE) {
    if (flying)
      UpdateRoute3d();
    else
      UpdateRoute();
  }
  goalOffMesh = 0;
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  if ((goal.kind == GOAL_PURSUIT_ENTITY || goal.kind == GOAL_TURN_TO_ENTITY) && !flying && nav && nav->Layer(type).Built()) {
    if (EngineEntity* e = EntityIdTable::Get(goal.entity))
      goalOffMesh = nav->FindNearestPlace(type, Vec4(e->GetTransform().position, 0), Vec4(50, 1000, 50, 0), nullptr, nullptr) ? 0 : 1;
  }
  if (speed == 0.0f) brakeUntil = 0.0;
  control.handbreak = now < brakeUntil ? 1 : 0;
  if (goal.kind == GOAL_NONE || !(driveFlags & kDriveHasMovers)) {
    ZeroDrive(control);
    return;
  }
  const Quat& q = car->GetTransform().rotation;
  const Vec3 pos = car->GetTransform().position;
  const Vec3 fwd = q.Rotate(Vec3(0, 0, -1));
  const Vec3 S = Cross(fwd, Vec3(0, 1, 0));
  if (goal.kind == GOAL_TURN_TO_ENTITY || goal.kind == GOAL_TURN_TO_POINT) {
    route.Clear();
    if (goal.kind == GOAL_TURN_TO_ENTITY)
      if (EngineEntity* e = EntityIdTable::Get(goal.entity)) goal.position = Vec4(e->GetTransform().position, 0);
    const Vec3 off = goal.position.Xyz() - pos;
    if (off.LengthSq() < 1.0f) {
      ZeroDrive(control);
      return;
    }
    if (flying) {
      const Vec3 F = off.Normalized();
      ZeroDrive(control);
      control.flightPitch = std::clamp(std::asin(std::clamp(F.y, -1.0f, 1.0f)) * kRadToDeg, -10.0f, 10.0f);
      control.flightYaw = std::atan2(-F.x, -F.z) * kRadToDeg;
      const Vec3 v = car->GetLinearVelocity();
      if (v.LengthSq() > 1.0f) {
        const Vec3 vh = v.Normalized();
        control.throttle = std::clamp(-Dot(vh, fwd), -1.0f, 1.0f);
        control.lifting = std::clamp(-vh.y, -1.0f, 1.0f);
        control.steer = std::clamp(Dot(vh, S), -1.0f, 1.0f);
      }
      return;
    }
    const Vec3 L = q.InverseRotate(CarAiSteer::RotateY(HorizontalUnit(off), goal.faceAngle));
    if (!(driveFlags & kDriveUniform)) {
      const f32 s = speed < 0.0f ? -1.0f : 1.0f;
      control.steer = L.z > 0.0f ? (L.x >= 0.0f ? -s : s) : -std::clamp(3.0f * L.x, -1.0f, 1.0f) * s;
      const f32 near = speed < 0.0f ? 144.0f : 64.0f;
      if (std::fabs(control.steer) > 0.1f)
        control.throttle = 0.5f * ((L.z > 0.0f || off.LengthSq() < near) ? -1.0f : 1.0f);
      else
        control.throttle = std::clamp(-speed, -1.0f, 1.0f);
    } else {
      control.steer = L.z > 0.0f ? (L.x >= 0.0f ? -1.0f : 1.0f) : -std::clamp(2.0f * L.x, -1.0f, 1.0f);
      control.throttle = 0.0f;
      control.strafe = 0.0f;
    }
    return;
  }
  if (goal.kind == GOAL_HOLD_AND_FACE) {
    route.Clear();
    EngineEntity* e = EntityIdTable::Get(goal.entity);
    const Vec3 off = goal.position.Xyz() - pos;
    if (!e || off.LengthSq() > goal.radius * goal.radius) {
      ZeroDrive(control);
      return;
    }
    const f32 k = goal.radius >= 0.0f ? -0.5f : 0.5f;
    const Vec3 toEntity = e->GetTransform().position - pos;
    if (flying) {
      const Vec3 N = toEntity.Normalized();
      control.throttle = control.strafe = control.lifting = 0.0f;
      control.flightPitch = std::clamp(std::asin(std::clamp(N.y, -1.0f, 1.0f)) * kRadToDeg, -10.0f, 10.0f);
      control.flightYaw = std::atan2(-N.x, -N.z) * kRadToDeg;
      control.steer = k;
      const Vec3 v = car->GetLinearVelocity();
      if (v.LengthSq() > 1.0f) {
        const Vec3 vh = v.Normalized();
        control.throttle = std::clamp(-Dot(vh, fwd), -1.0f, 1.0f);
        control.lifting = std::clamp(-vh.y, -1.0f, 1.0f);
      }
      return;
    }
    control.strafe = k;
    const Vec3 K = CarAiSteer::RotateY(q.InverseRotate(HorizontalUnit(toEntity)), goal.faceAngle);
    const Vec3 stepDir = goal.radius >= 0.0f ? S : S * -1.0f;
    const f32 L = Dot(car->GetLinearVelocity(), stepDir) >= 0.0f ? 1.0f : -1.0f;
    control.steer = K.z > 0.0f ? (K.x >= 0.0f ? -L : L) : -std::clamp(3.0f * K.x, -1.0f, 1.0f) * L;
    return;
  }
  if (goal.kind == GOAL_FACE_ENTITY) {
    route.Clear();
    EngineEntity* e = EntityIdTable::Get(goal.entity);
    if (!e || Vec4::NearEqual(Vec4(pos, 0), goal.position, 0.001f)) {
      ZeroDrive(control);
      return;
    }
    if (!flying) return;
    const Vec3 K = (e->GetTransform().position - pos).Normalized();
    const Vec3 Q = (goal.position.Xyz() - pos).Normalized();
    control.flightPitch = std::clamp(std::asin(std::clamp(K.y, -1.0f, 1.0f)) * kRadToDeg, -10.0f, 10.0f);
    control.flightYaw = std::atan2(-K.x, -K.z) * kRadToDeg;
    control.strafe = 0.0f;
    control.throttle = std::clamp(Dot(Q, fwd), -1.0f, 1.0f);
    control.lifting = std::clamp(Dot(Q, q.Rotate(Vec3(0, 1, 0))), -1.0f, 1.0f);
    control.steer = std::clamp(-Dot(Q, S), -1.0f, 1.0f);
    return;
  }
  // From here on the goal is a place to travel to (or an entity to chase, follow or lead).
  meansToMove = 1;
  if (route.Empty()) {
    if (flying) {
      control.throttle = control.steer = control.lifting = control.flightPitch = 0.0f;
    }
    return;
  }
  f32 limit = speedLimit;
  const Vec4 next = route.Back().position;
  const f32 dist = (next.Xyz() - pos).Length();
  if (flying) {
    steerTarget = Vec4(pos, 0.0f) + ComputeFlightAvoidance(next, dist);
    FlySteer(*this, steerTarget);
  } else {
    u8 friendAhead = 0;
    steerTarget = Vec4(pos, 0.0f) + ComputeGroundAvoidance(next, dist, friendAhead);
    control.horn = 0;
    if (friendAhead) {
      limit = limit < 0.0f ? CarAiSteer::kSpeed20Kmh : std::min(limit, CarAiSteer::kSpeed20Kmh);
      control.horn = speedLimit > CarAiSteer::kSpeed20Kmh && speed < CarAiSteer::kSpeed21Kmh ? 1 : 0;
    }
    CarAiSteer::GroundSteerInput in;
    const Vec3 l = q.InverseRotate(HorizontalUnit(steerTarget.Xyz() - pos));
    const Vec3 lh = HorizontalUnit(l);
    in.localX = lh.x;
    in.localZ = lh.z;
    in.headingAngle = HeadingAngleTo(steerTarget);
    in.speed = speed;
    in.sideSpeed = q.InverseRotate(car->GetLinearVelocity()).x;
    in.dt = g_FrameTimer.gameDelta;
    in.groundContact = !car->m_airborne;
    in.driveFlags = driveFlags;
    in.reverseWithoutSteering = reverseWithoutSteering != 0;
    in.bothWays = moveDirAllowed && !canTurnBack;
    in.moveForward = MoveForward();
    in.rearBlocked = RearBlocked(in.headingAngle);
    in.x = pos.x;
    in.z = pos.z;
    // Where the mesh ends decides a back-out's way, so it is looked up only when one may begin.
    if (stuck ? stuckBackOut == 0 : stuckTimer < in.dt + 0.25f) {
      const Vec3 along = HorizontalUnit(fwd);
      in.endAhead = MeshEndsAlong(along, kBackOutReach);
      in.endBehind = MeshEndsAlong(along * -1.0f, kBackOutReach);
    }
    CarAiSteer::GroundSteerState st{stuck != 0,    stuckTimer,    turnBack,  stuckEscapes, stuckAnchor.w != 0.0f,
                                    stuckAnchor.x, stuckAnchor.z, stuckPush, stuckBackOut};
    CarAiDriveControls c{control.throttle, control.steer, control.strafe, control.lifting};
    CarAiSteer::GroundSteer(in, st, c);
    control.throttle = c.throttle;
    control.steer = c.steer;
    control.strafe = c.strafe;
    stuck = st.stuck ? 1 : 0;
    stuckTimer = st.stuckTimer;
    turnBack = st.turnBack;
    stuckEscapes = st.escapes;
    stuckAnchor = Vec4(st.anchorX, 0.0f, st.anchorZ, st.anchored ? 1.0f : 0.0f);
    stuckPush = st.push;
    stuckBackOut = st.backOut;
    // Nothing in the steering sees where the floor ends beyond the avoidance's short edge rays: a car
    // rolling towards the mesh's end faster than it can stop there brakes, whichever way it rolls. A
    // slower one is held only once its centre has left the mesh and it rolls further off: a car turning
    // at full lock there, or sliding after a push, creeps over the floor's edge at walking pace.
    if (in.groundContact) {
      const Vec3 v = car->GetLinearVelocity();
      const f32 travel = std::sqrt(v.x * v.x + v.z * v.z);
      if (travel >= CarAiSteer::kEdgeBrakeMinSpeed) {
        // The drive's own smoothing decides how long a counter-throttle takes to bite.
        const IVehiclePhysics* vehicle = car->Vehicle();
        const f32 drive = vehicle ? (speed < 0.0f ? -vehicle->smoothedThrottle : vehicle->smoothedThrottle) : 1.0f;
        const f32 reaction =
            CarAiSteer::EdgeBrakeReaction(drive, Car_Physics_SmoothControl_Time.Float(), g_FrameTimer.gameDelta);
        const f32 reach = CarAiSteer::EdgeStoppingReach(travel, 0.5f * DiagonalOf(*car), reaction);
        const f32 way = FreeWayAlongTravel(reach);
        if (way < reach && !GroundGoesOnPast(BoxCentreOf(*car) + HorizontalUnit(v) * way, HorizontalUnit(v)))
          control.throttle = CarAiSteer::EdgeBrake(control.throttle, speed, travel, way, reach);
      } else if (travel >= CarAiSteer::kEdgeCreepMinSpeed && TravelLeavesMesh() &&
                 !GroundGoesOnPast(BoxCentreOf(*car), HorizontalUnit(v))) {
        control.throttle = CarAiSteer::CounterThrottle(speed);
      }
    }
  }
  const f32 wheel = car->GetDriveSpeed();
  if (goal.slow) CarAiSteer::CapSpeed(control.throttle, wheel, CarAiSteer::kSpeed35Kmh);
  if (goal.stopAtEnd && route.Size() == 1)
    CarAiSteer::CapSpeed(control.throttle, wheel, std::max(0.0f, dist - std::fabs(wheel)) * CarAiSteer::kSpeed1Kmh);
  if (goal.kind == GOAL_FOLLOW_ENTITY) {
    const f32 h = std::sqrt(HorizontalDistSq(Vec4(pos, 0), goal.position));
    if (h < 5.0f) {
      ZeroDrive(control);
      meansToMove = 0;
      stuck = 0;
      stuckTimer = 3.0f;
    } else if (h < 25.0f) {
      control.throttle *= (h - 4.0f) / 21.0f;
    }
  }
  if (limit == 0.0f) {
    control.throttle = control.steer = control.strafe = 0.0f;
    control.handbreak = 1;
    meansToMove = 0;
    stuck = 0;
    stuckTimer = 3.0f;
  } else if (limit > 0.0f) {
    const Vec3 v = car->GetLinearVelocity();
    f32 m = v.Length();
    if (m < 0.1f) m = 0.0f;
    if (m > limit + CarAiSteer::kSpeed1Kmh) control.throttle = Dot(v, fwd) >= 0.0f ? -1.0f : 1.0f;
    CarAiSteer::CapSpeed(control.throttle, wheel, limit);
  }
}

bool CarAi::RearBlocked(f32 headingAngle) const {
  // Asked only where it can matter: backing round, or about to begin it (the target over 100 degrees
  // off); a car that drives both ways never backs round.
  if (!car || (moveDirAllowed && !canTurnBack)) return false;
  if (turnBack != 1 && !(turnBack == 0 && std::fabs(headingAngle) > 100.0f)) return false;
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  if (!nav || !nav->Layer(type).Built()) return false;
  // The car's rear end plus the distance it rolls back in a second: a car backing round at full
  // throttle needs about that to stop under forward throttle. A back-round is begun only with room for
  // one worth the name on top: a car with the edge just beyond that began, backed a metre, was stopped
  // by this check, drove off, found its rear clear again and began anew, rocking on the spot for as
  // long as its target stayed behind it.
  const Vec3 fwd = HorizontalUnit(Forward().Xyz());
  const f32 room = turnBack == 0 ? CarAiSteer::kBackRoundRoom : 0.0f;
  const f32 reach = 0.5f * DiagonalOf(*car) + std::max(0.0f, -speed) + room;
  Vec3 start = BoxCentreOf(*car), nearest, away;
  if (!caraidrive::AwayFromMesh(*nav, type, start, nearest, away)) return true;
  if (away.LengthSq() > 0.0f) {
    // The centre has left the mesh. A ray from there reads blocked unless it gets back onto the mesh
    // within the car's short reach, so a car deep in that margin facing the floor's edge turned
    // forwards at full lock and crept over the edge. Its rear counts as free when it points back onto
    // the mesh, measured from the mesh's nearest point. With its rear along the mesh's end it stays
    // blocked, and rightly: backing round swings a car away from its target's side, out over the edge
    // when the target lies inward, where turning forwards takes it inward.
    if (Dot(fwd, away) <= CarAiSteer::kOffMeshCos) return true;
    start = nearest - away * 0.1f;
  }
  f32 t = 0.0f;
  return nav->NavRaycast(type, Vec4(start, 0.0f), Vec4(start - fwd * reach, 0.0f), &t);
}

bool CarAi::MeshEndsAlong(const Vec3& dir, f32 reach) const {
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  if (!car || !nav || !nav->Layer(type).Built()) return false;
  Vec3 start = BoxCentreOf(*car), nearest, away;
  if (!caraidrive::AwayFromMesh(*nav, type, start, nearest, away)) return true;
  if (away.LengthSq() > 0.0f) {
    // The last metres before a wall or a floor's edge lie off the mesh. A way along the mesh's end is
    // measured from its nearest point, so a car beside a wall finds the way along it open and the wall
    // it faces closed.
    if (Dot(dir, away) > CarAiSteer::kOffMeshCos) return true;
    start = nearest - away * 0.1f;
  }
  f32 t = 0.0f;
  return nav->NavRaycast(type, Vec4(start, 0.0f), Vec4(start + dir * reach, 0.0f), &t);
}

bool CarAi::GroundGoesOnPast(const Vec3& meshEnd, const Vec3& along) const {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  NavigationSystem* nav = NavigationSystem::Get();
  if (!query.physicsWorld || !nav) return false;
  // The mesh stops a margin of about its agent's radius short of a wall and of a drop alike. Walking on
  // past its end (twice the margin, for a car that meets the end at an angle), a wall's top or a raised
  // block is what the car hits first and no edge to brake for; the floor missing or far below is.
  const f32 margin = nav->Layer(static_cast<ENavMeshType>(navMeshType)).AgentRadius() + caraidrive::kPastMeshProbe;
  const f32 floor = car->GetTransform().position.y;
  for (f32 d = caraidrive::kProbeStep; d <= 2.0f * margin; d += caraidrive::kProbeStep) {
    const Vec3 at = meshEnd + along * d;
    TraceHit hit;
    Physics::TraceLine(hit, query, Vec3(at.x, floor + caraidrive::kProbeAbove, at.z),
                       Vec3(at.x, floor - caraidrive::kDropDepth, at.z), nullptr, caraidrive::kGroundProbeMask,
                       car->m_layerMask);
    if (!hit.owner && !(hit.fraction < 1.0f)) return false;
    if (hit.point.y > floor + caraidrive::kWallRise) return true;
  }
  return true;
}

f32 CarAi::FreeWayAlongTravel(f32 reach) const {
  if (!car) return reach;
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  if (!nav || !nav->Layer(type).Built()) return reach;
  const Vec3 along = HorizontalUnit(car->GetLinearVelocity());
  if (along.LengthSq() == 0.0f) return reach;
  const Vec3 centre = BoxCentreOf(*car);
  // A ray whose end finds no polygon within the cast's end search (10 m each way) is refused without
  // a hit fraction; counted as no way, it had the brake fire as soon as the reach passed that far off
  // the mesh. The mesh then ends more than 10 m short of that end, so a ray a little shorter still
  // passes where it leaves the mesh and reports the way up to there.
  for (f32 length = reach; length > 0.0f; length -= caraidrive::kOffMeshRayStep) {
    f32 t = -1.0f;
    if (!nav->NavRaycast(type, Vec4(centre, 0.0f), Vec4(centre + along * length, 0.0f), &t)) return length;
    if (t >= 0.0f) return std::clamp(t, 0.0f, 1.0f) * length;
  }
  return 0.0f;
}

bool CarAi::TravelLeavesMesh() const {
  if (!car) return false;
  NavigationSystem* nav = NavigationSystem::Get();
  const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
  if (!nav || !nav->Layer(type).Built()) return false;
  const Vec3 along = HorizontalUnit(car->GetLinearVelocity());
  if (along.LengthSq() == 0.0f) return false;
  Vec3 nearest, away;
  if (!caraidrive::AwayFromMesh(*nav, type, BoxCentreOf(*car), nearest, away)) return false;
  return Dot(along, away) > CarAiSteer::kOffMeshCos;
}

bool CarAi::IsSolidObstacle(EngineEntity* entity) const {
  if (!entity) return false;
  const bool excluded = entity->IsA(BaseEntity::s_class) && static_cast<BaseEntity*>(entity)->IsStealthed();
  if (!excluded) return true;
  return car && GetEntitiesRelationship(car, entity) == static_cast<u8>(Game::ERelationshipKind::Friend);
}

namespace caraidrive {
// An obstacle's oriented box: the entry's own box placed with its entity's transform.
struct ObstacleBox {
  Vec3 centre, half;
  Quat rotation;
};
ObstacleBox BoxOfEntry(const DynamicObstacleComponent& entry) {
  const Transform& t = entry.entity->GetTransform();
  const Vec3 d = (entry.boxMax - entry.boxMin) * 0.5f;
  return {t.TransformPoint((entry.boxMin + entry.boxMax) * 0.5f),
          Vec3(std::fabs(t.scale.x) * d.x, std::fabs(t.scale.y) * d.y, std::fabs(t.scale.z) * d.z), t.rotation};
}

// The two oriented boxes meet (separating-axis test; touching boxes meet).
bool BoxesOverlap(const ObstacleBox& a, const ObstacleBox& b) {
  const Vec3 ax[3] = {a.rotation.Rotate(Vec3(1, 0, 0)), a.rotation.Rotate(Vec3(0, 1, 0)), a.rotation.Rotate(Vec3(0, 0, 1))};
  const Vec3 bx[3] = {b.rotation.Rotate(Vec3(1, 0, 0)), b.rotation.Rotate(Vec3(0, 1, 0)), b.rotation.Rotate(Vec3(0, 0, 1))};
  const f32 ea[3] = {a.half.x, a.half.y, a.half.z}, eb[3] = {b.half.x, b.half.y, b.half.z};
  const Vec3 t = b.centre - a.centre;
  auto separated = [&](const Vec3& axis) {
    if (axis.LengthSq() < 1e-8f) return false;
    f32 ra = 0.0f, rb = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
      ra += ea[i] * std::fabs(Dot(ax[i], axis));
      rb += eb[i] * std::fabs(Dot(bx[i], axis));
    }
    return std::fabs(Dot(t, axis)) > ra + rb;
  };
  for (u32 i = 0; i < 3; ++i)
    if (separated(ax[i]) || separated(bx[i])) return false;
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 3; ++j)
      if (separated(Cross(ax[i], bx[j]))) return false;
  return true;
}

Vec3 UnitOrZero(const Vec3& v) {
  const f32 sq = v.LengthSq();
  return sq <= 1e-12f ? Vec3() : v * (1.0f / std::sqrt(sq));
}

// Filter steps shared by both variants: a live base entity other than the car, solid for the bot, on a
// shared layer; `enemyExempt` adds the rule that rammers and area leavers do not avoid enemies.
bool PassesObstacleFilter(const CarAi& ai, EngineEntity* other, bool enemyExempt) {
  const Car& car = *ai.car;
  if (!other || other == &car || other->IsRemoved() || !other->IsA(BaseEntity::s_class)) return false;
  if (!ai.IsSolidObstacle(other)) return false;
  if ((car.m_layerMask & other->m_layerMask) == 0) return false;
  if (enemyExempt && GetEntitiesRelationship(&car, other) == static_cast<u8>(Game::ERelationshipKind::Enemy) &&
      (ai.enemiesAreNoObstacles || EntityIdTable::Get(ai.leaveAreaTarget)))
    return false;
  return true;
}

// The world's obstacle entries, in their store's order.
template <class Visit>
void ForEachObstacle(const Car& car, Visit&& visit) {
  const auto* storage = DynamicObstacleComponentType::StorageOf(&car);
  if (!storage) return;
  for (const DynamicObstacleComponent& entry : storage->Records())
    if (entry.entity) visit(entry);
}

// The choice of the free direction, the push out of overlapped obstacles and the stuck-timer rule,
// shared by both variants.
Vec3 Push(const Vec3& dir, const Vec3& push) {
  if (push.x == 0.0f && push.y == 0.0f && push.z == 0.0f) return dir;
  return UnitOrZero(dir - UnitOrZero(push) * 0.33f);
}
}  // namespace caraidrive

Vec4 CarAi::ComputeGroundAvoidance(const Vec4& waypoint, f32 distance, u8& friendAhead) {
  const Vec3 pos = car->GetTransform().position;
  const Vec3 c = HorizontalUnit(waypoint.Xyz() - pos);
  if (distance < 1.0f || (std::fabs(c.x) < 0.001f && std::fabs(c.y) < 0.001f && std::fabs(c.z) < 0.001f))
    return Vec4(c, 0.0f);
  const Quat& q = car->GetTransform().rotation;
  const ObstacleBox own{BoxCentreOf(*car), HalfExtentsOf(*car), q};
  const f32 D = DiagonalOf(*car), r = D * 0.5f;
  CarAiSteer::ClearanceMap map;
  Vec3 push;
  const i32 mode = goal.ignoreObstacles;
  if (mode == 2) {
    // Convoy watch: only a friend in the way counts, and nothing enters the map.
    const bool forward = !moveDirAllowed || canTurnBack || MoveForward();
    ForEachObstacle(*car, [&](const DynamicObstacleComponent& entry) {
      EngineEntity* other = entry.entity;
      if (!PassesObstacleFilter(*this, other, false)) return;
      if (GetEntitiesRelationship(car, other) != static_cast<u8>(Game::ERelationshipKind::Friend)) return;
      const Vec3 v = BoxCentreOf(*other) - pos;
      f32 alpha = 0.0f;
      if (v.LengthSq() >= 0.01f) {
        const Vec3 l = q.InverseRotate(v.Normalized());
        alpha = std::fabs(std::atan2(-l.x, -l.z)) * kRadToDeg;
      }
      const bool inWay = forward ? alpha < 30.0f : alpha > 150.0f;
      const f32 reach = (DiagonalOf(*other) + D) * 0.5f + 5.0f;
      if (inWay && (BoxCentreOf(*other) - own.centre).LengthSq() < reach * reach) friendAhead = 1;
    });
  } else if (mode == 0) {
    ForEachObstacle(*car, [&](const DynamicObstacleComponent& entry) {
      EngineEntity* other = entry.entity;
      if (!PassesObstacleFilter(*this, other, true)) return;
      if ((other->GetTransform().position - pos).LengthSq() > distance * distance) return;
      const ObstacleBox box = BoxOfEntry(entry);
      if (BoxesOverlap(own, box)) push = push + HorizontalUnit(box.centre - pos);
      CarAiSteer::EnterObstacleBox(map, pos, c, box.centre, box.half, box.rotation);
    });
    // The mesh edges, unless the car stands at the mouth of a ground link, where the edge rays would
    // shut the narrow way in.
    const CarAiRulesService& rules = CarAiServices();
    const bool atLinkMouth = rules.nearLinkMouth && rules.nearLinkMouth(own.centre, r);
    NavigationSystem* nav = NavigationSystem::Get();
    if (!atLinkMouth && nav && nav->Layer(NAVMESH_MEDIUM).Built()) {
      for (u32 i = 0; i < 4; ++i) {
        const Vec3 dir = CarAiSteer::RotateY(c * -1.0f, 90.0f * static_cast<f32>(i));
        f32 t = 0.0f;
        if (nav->NavRaycast(NAVMESH_MEDIUM, Vec4(own.centre, 0), Vec4(own.centre + dir * r, 0), &t))
          map.AddEdgeHit(8 * i, t, r);
      }
    }
  }
  bool found = false;
  const i32 k = map.Choose(distance, false, c, avoidDirection.Xyz(), &found);
  Vec3 dir = k == 0 ? c : CarAiSteer::RotateY(c, static_cast<f32>(k) * CarAiSteer::ClearanceMap::kSectorDegrees);
  dir = Push(dir, push);
  if (CarAiSteer::AvoidanceRestartsWatch(stuck != 0, Dot(dir, avoidDirection.Xyz()), g_FrameTimer.gameTime,
                                         avoidRestartTime))
    stuckTimer = CarAiSteer::kStuckRestart;
  avoidDirection = Vec4(dir, 0.0f);
  return avoidDirection;
}

Vec4 CarAi::ComputeFlightAvoidance(const Vec4& waypoint, f32 distance) {
  const Vec3 pos = car->GetTransform().position;
  const Vec3 b = UnitOrZero(waypoint.Xyz() - pos);
  if (distance < 1.0f) return Vec4(b, 0.0f);
  const Vec3 c = HorizontalUnit(b);
  const f32 R = std::min(distance, 50.0f);
  const Quat& q = car->GetTransform().rotation;
  const Vec3 ownHalf = HalfExtentsOf(*car);
  const ObstacleBox own{BoxCentreOf(*car), ownHalf, q};
  const CarAiFlightService& f = CarAiFlight();
  const f32 F = f.ready && f.ready(*car) && f.minSectorHalfSize ? 2.0f * f.minSectorHalfSize(*car) : DiagonalOf(*car) * 0.5f;
  f32 above = FLT_MAX, below = FLT_MAX;
  CarAiSteer::ClearanceMap map;
  Vec3 push;
  if (goal.ignoreObstacles != 1) {
    ForEachObstacle(*car, [&](const DynamicObstacleComponent& entry) {
      EngineEntity* other = entry.entity;
      if (!PassesObstacleFilter(*this, other, true)) return;
      const Vec3 ownCentre = BoxCentreOf(*other);
      if ((ownCentre - pos).LengthSq() > R * R) return;
      // Where it will be a quarter second on, grown by that travel and by the car's own half width.
      ObstacleBox box = BoxOfEntry(entry);
      const Vec3 s = other->GetLinearVelocity() * 0.25f;
      box.centre = box.centre + s;
      box.half = box.half + Vec3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)) * 0.5f + Vec3(ownHalf.x, ownHalf.x, ownHalf.x);
      if (BoxesOverlap(own, box)) push = push + HorizontalUnit(box.centre - pos);
      // The box's lowest and highest corners for the room above and below.
      const Vec3 ax = box.rotation.Rotate(Vec3(box.half.x, 0, 0)), ay = box.rotation.Rotate(Vec3(0, box.half.y, 0)),
                 az = box.rotation.Rotate(Vec3(0, 0, box.half.z));
      const f32 reachY = std::fabs(ax.y) + std::fabs(ay.y) + std::fabs(az.y);
      const f32 dy = box.centre.y - pos.y;
      const f32 lowY = dy - reachY, highY = dy + reachY;
      const f32 side = ownHalf.x + HalfExtentsOf(*other).x;
      if (HorizontalDistSq(Vec4(pos, 0), Vec4(ownCentre, 0)) < side * side &&
          std::fabs(dy) < ownHalf.Length() + HalfExtentsOf(*other).Length()) {
        if (dy >= 0.0f)
          above = std::min(above, std::fabs(lowY));
        else
          below = std::min(below, std::fabs(highY));
      }
      CarAiSteer::EnterObstacleBox(map, pos, c, box.centre, box.half, box.rotation);
    });
  }
  bool found = false;
  const i32 k = map.Choose(R, true, c, avoidDirection.Xyz(), &found);
  Vec3 dir = b;
  if (found && k != 0) {
    const Vec3 h = CarAiSteer::RotateY(Vec3(b.x, 0.0f, b.z), static_cast<f32>(k) * CarAiSteer::ClearanceMap::kSectorDegrees);
    dir = Vec3(h.x, b.y, h.z);
  } else if (!found) {
    if (above <= F)
      dir = below > F ? Vec3(0, -1, 0) : Vec3(b.x, 0.0f, b.z);
    else
      dir = below <= F ? Vec3(0, 1, 0) : (b.y >= 0.0f ? Vec3(0, 1, 0) : Vec3(0, -1, 0));
  }
  // Room overhead or underneath decides the vertical part of whatever was chosen.
  if (b.y >= 0.0f && above <= F)
    dir.y = below > F ? -1.0f : 0.0f;
  else if (b.y < 0.0f && below <= F)
    dir.y = above > F ? 1.0f : 0.0f;
  dir = Push(dir, push);
  if (!stuck && Dot(dir, avoidDirection.Xyz()) < 0.0f) stuckTimer = 3.0f;
  avoidDirection = Vec4(dir, 0.0f);
  return avoidDirection;
}
