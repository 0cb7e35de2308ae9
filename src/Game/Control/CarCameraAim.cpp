// The car camera's lock-on and crosshair-target scan: after the view is placed, the lock keeps a
// predicted target under the crosshair (acquiring for `aimPredTargetLockTimeout`, losing for
// `aimPredTargetLostTimeout`), and the scan picks the enemy car whose screen box holds the crosshair
// for homing weapons. Line-of-sight answers are cached for the frame.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Car/Car.h"
#include "Game/Control/CarCamera.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

using namespace CarCameraMath;

namespace {
// The centre of the local bounds is scaled, then rotated, then moved, so it stays right for an
// entity whose origin is not in the middle of its box.
Vec3 WorldCentre(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  return t.position + t.rotation.Rotate((e.LocalBoundsMin() + e.LocalBoundsMax()) * 0.5f * t.scale);
}
// Dividing the sum of the three full sizes by 6 gives the mean half size: a box of 4 x 2 x 6 gives
// 12 / 6 = 2.
f32 MeanExtent(const EngineEntity& e) {
  const Vec3 d = e.LocalBoundsMax() - e.LocalBoundsMin();
  return (d.x + d.y + d.z) / 6.0f;
}
// The world's cars, in the car hook's order (none until the car layer installs it).
template <typename Fn>
void ForEachCar(EntityWorld* world, Fn&& fn) {
  if (!world || !Gameplay().forEachCar) return;
  // The lambda captures nothing and gets the callable back through the context pointer. That
  // pointer leads into this call's frame, so it must not be used after the hook returns. Pass a
  // temporary callable: for a named one Fn deduces to a reference and the cast does not compile.
  Gameplay().forEachCar(
      world,
      [](EngineEntity* car, void* context) {
        (*static_cast<Fn*>(context))(car);
        return true;
      },
      &fn);
}
void Extend(PixelRect& r, f32 px, f32 py) {
  // The right and bottom edges are taken before x and y move, since width and height are relative
  // to them. With x 10, width 20 and px 5, the edge 30 is kept and the width becomes 25.
  const f32 x1 = std::max(r.x + r.width, px), y1 = std::max(r.y + r.height, py);
  r.x = std::min(r.x, px);
  r.y = std::min(r.y, py);
  r.width = x1 - r.x;
  r.height = y1 - r.y;
}
}  // namespace

// Projects the eight corners of the local bounds, grown by `grow`, and takes the pixel rectangle
// around those in front of the view. Without `view` the main view is used. When no corner is in
// front it returns false and leaves `out` unwritten, so callers must test the result before
// reading the box.
bool CarCamera::ScreenBox(const EngineEntity& e, f32 grow, PixelRect& out, const Camera* view) const {
  const Camera& camera = view ? *view : m_views[0];
  const Transform& t = e.GetTransform();
  // The growth is shifted up by half its size: with grow 2 the bottom goes down by 1 and the top
  // up by 3.
  const Vec3 lo = e.LocalBoundsMin() - Vec3(grow, grow, grow) + Vec3(0.0f, grow * 0.5f, 0.0f);
  const Vec3 hi = e.LocalBoundsMax() + Vec3(grow, grow, grow) + Vec3(0.0f, grow * 0.5f, 0.0f);
  bool any = false;
  for (u32 i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of the index pick the low or high side on x, y and z, which visits each
    // corner once.
    const Vec3 local((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    const Vec3 p = camera.ProjectPoint(t.position + t.rotation.Rotate(local * t.scale), f32(m_viewportWidth),
                                       f32(m_viewportHeight), true);
    // Written as a negation so that a NaN depth is skipped too. A box that is partly behind the
    // view is measured by its remaining corners alone.
    if (!(p.z > 0.0f)) continue;
    if (!any) out = PixelRect{p.x, p.y, 0.0f, 0.0f};
    else Extend(out, p.x, p.y);
    any = true;
  }
  return any;
}

// Grows the box with distance so that far targets are easier to hold. `aimPredMaxScaleDistance` is
// the length of the ramp after the minimum distance, not its end: with minimum 50, length 200,
// scale 1.2 and mean half size 2, a target at 150 gets 0.5 * 0.2 * 2 = 0.2 units. A length of zero
// means no growth.
bool CarCamera::PredictedScreenRect(const EngineEntity& e, PixelRect& out) const {
  const f32 d = (WorldCentre(e) - m_views[0].position).Length();
  const f32 span = m_settings.aimPredMaxScaleDistance;
  const f32 u = (span != 0.0f ? std::clamp((d - m_settings.aimPredMinScaleDistance) / span, 0.0f, 1.0f) : 0.0f) *
                (m_settings.aimPredAabbMaxScale - 1.0f) * MeanExtent(e);
  return ScreenBox(e, u, out);
}

// The key is the entity handle alone and the line starts at the main view's position, so the lock,
// the scan and the friction pass can share an answer, even when friction projects its boxes
// through a trial view. Without a trace hook nothing is blocked.
bool CarCamera::IsVisibleCached(const EngineEntity& e) {
  for (u32 i = 0; i < m_state.visibilityCount; ++i)
    if (m_state.visibility[i].entity == e.Handle()) return m_state.visibility[i].visible;
  const CarCameraEnvironment& env = Environment();
  Vec3 hit;
  EntityHandle hitEntity = kNoEntityHandle;
  const bool blocked = env.traceLine && env.traceLine(m_views[0].position, WorldCentre(e), 15u, e.Handle(), hit, hitEntity);
  // Eight answers a frame are kept; more are asked afresh.
  if (m_state.visibilityCount < CarCameraViewState::kVisibilitySize)
    m_state.visibility[m_state.visibilityCount++] = {e.Handle(), !blocked};
  return !blocked;
}

// `lockTime` and `lockRect` keep their values here; a new winner in UpdateLockOn overwrites both.
void CarCamera::DropLock() {
  m_state.lockPoint = Vec3();
  m_state.lockTarget = kNoEntityHandle;
  m_state.lockAcquiring = m_state.lockLosing = false;
}

// Shared filter for the lock and the crosshair scan. `movementTest` also turns down cars for which
// the movement hook says no; entities that are not cars pass that test, as do all when the hook is
// empty. The IsA test has to come before the cast to Car.
bool CarCamera::LockCandidate(Car& car, EngineEntity& e, bool movementTest) const {
  if (&e == &car || e.IsRemoved() || (e.m_stateFlags & ENTITY_DEAD)) return false;
  if (movementTest && CarThink().anyMovementPartFlagged && e.IsA(Car::s_class) &&
      !CarThink().anyMovementPartFlagged(static_cast<Car&>(e)))
    return false;
  if (GetEntitiesRelationship(&car, &e) != 2) return false;
  if (e.m_sceneFlags & ENTITY_SCENE_HIDDEN) return false;
  return (e.m_layerMask & car.m_layerMask) != 0;
}

// First judges the held lock, then lets other cars compete with it by the squared pixel distance
// from the crosshair to their predicted point. `lockTime` is the deadline of both the acquiring
// and the losing phase, and the two flags tell which one it belongs to.
void CarCamera::UpdateLockOn(Car& car) {
  const CarCameraEnvironment& env = Environment();
  const i32 slot = m_state.lastViewedSlot, local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  // Each failed condition ends the lock at once, without the losing delay. `predictAimPoint` is
  // tested here, so the code below calls it without a check.
  if (CurrentCamera() != &m_views[0] || slot != local || !env.lockOnEnabled || !env.lockOnEnabled() ||
      !env.hasActiveWeapon || !env.hasActiveWeapon(car) || !env.predictAimPoint) {
    DropLock();
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  const bool special = env.specialTargeting && env.specialTargeting(car);
  const Vec3 dir = UnitOrZero(m_views[0].target - m_views[0].position);
  const Vec2 cross = m_screenAimPoint;
  const f32 w = f32(m_viewportWidth), h = f32(m_viewportHeight);
  f32 best = FLT_MAX;
  bool current = false;
  EngineEntity* locked = EntityIdTable::Get(m_state.lockTarget);
  // Stretches the box to the predicted aim point and beyond it by `share` of the box diagonal. It
  // returns false only when there is no prediction; a point that is not in front still returns
  // true but leaves `r` and `p` as they were.
  auto extendByPrediction = [&](EngineEntity& e, PixelRect& r, f32 share, Vec2& p) {
    Vec3 P;
    if (!env.predictAimPoint(car, e, P)) return false;
    const Vec3 q = m_views[0].ProjectPoint(P, w, h, true);
    if (q.z > 0.0f) {
      p = Vec2(q.x, q.y);
      // Centre and diagonal are measured before Extend changes the box. For a box of 60 x 80 the
      // diagonal is 100, so a share of 0.35 reaches 35 pixels past the point.
      const Vec2 c(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
      const f32 g = std::sqrt(r.width * r.width + r.height * r.height);
      Vec2 u(p.x - c.x, p.y - c.y);
      const f32 l = u.Length();
      // A point exactly on the centre has no direction; zero avoids a division by zero and extends
      // the box to the point itself.
      u = l > 0.0f ? Vec2(u.x / l, u.y / l) : Vec2(0.0f, 0.0f);
      Extend(r, p.x + u.x * g * share, p.y + u.y * g * share);
    }
    return true;
  };
  if (locked) {
    // A lock stands on a live target that can move, or on a visible enemy sharing a layer.
    const bool live = !locked->IsRemoved() && (locked->m_stateFlags & ENTITY_DEAD) == 0;
    const bool moves = !CarThink().anyMovementPartFlagged || !locked->IsA(Car::s_class) ||
                       CarThink().anyMovementPartFlagged(static_cast<Car&>(*locked));
    const bool qualifies = (live && moves) || (locked != &car && GetEntitiesRelationship(&car, locked) == 2 &&
                                               (locked->m_sceneFlags & ENTITY_SCENE_HIDDEN) == 0 &&
                                               (locked->m_layerMask & car.m_layerMask) != 0);
    Vec3 hit;
    EntityHandle hitEntity = kNoEntityHandle;
    // This trace goes around the visibility cache, so the held target takes up none of its
    // entries. Special targeting needs no clear line.
    const bool blocked = !special && env.traceLine &&
                         env.traceLine(m_views[0].position, WorldCentre(*locked), 15u, locked->Handle(), hit, hitEntity);
    if (!qualifies || blocked) {
      DropLock();
      locked = nullptr;
    } else {
      PixelRect r;
      Vec2 p(0.0f, 0.0f);
      const bool front = PredictedScreenRect(*locked, r);
      // The held target's box reaches further (0.35) than a newcomer's (0.2), so a lock is easier
      // to keep than to gain near the edge.
      const bool valid = front && extendByPrediction(*locked, r, 0.35f, p);
      m_state.lockRect = r;
      // A box without width or height counts as outside.
      const bool inside = r.width != 0.0f && r.height != 0.0f && r.Contains(cross.x, cross.y) && valid;
      if (inside) {
        // Coming back before the deadline cancels the loss. After the deadline the flag stays set,
        // and the expiry test below drops the lock although the crosshair is inside.
        if (m_state.lockLosing && now < m_state.lockTime) {
          m_state.lockLosing = false;
          m_state.lockTime = 0.0;
        }
        if (m_state.lockAcquiring && now >= m_state.lockTime) m_state.lockAcquiring = false;
      } else if (valid && !m_state.lockLosing && !m_state.lockAcquiring) {
        m_state.lockTime = now + m_settings.aimPredTargetLostTimeout;
        m_state.lockLosing = true;
      } else if (!(valid && m_state.lockLosing)) {
        DropLock();
        locked = nullptr;
      }
      if (locked && m_state.lockLosing && now >= m_state.lockTime) {
        DropLock();
        locked = nullptr;
      }
      // While a lock is being acquired no rival is looked at.
      if (locked && !m_state.lockLosing && m_state.lockAcquiring) return;
      // A settled lock sets the distance a rival must beat. One that is being lost sets none, so
      // `best` stays at its maximum and a qualifying rival can take over.
      if (locked && !m_state.lockLosing && !m_state.lockAcquiring) {
        current = true;
        const f32 dx = p.x - cross.x, dy = p.y - cross.y;
        best = dx * dx + dy * dy;
      }
    }
  }
  EngineEntity* winner = nullptr;
  ForEachCar(car.World(), [&](EngineEntity* e) {
    if (!e || e == locked || !LockCandidate(car, *e, true)) return;
    PixelRect r;
    if (!PredictedScreenRect(*e, r)) return;
    Vec2 p(0.0f, 0.0f);
    if (!extendByPrediction(*e, r, 0.2f, p)) return;
    if (!r.Contains(cross.x, cross.y)) return;
    const f32 dx = p.x - cross.x, dy = p.y - cross.y, d = dx * dx + dy * dy;
    // The car's own centre is the reference for "ahead", so an enemy standing between the camera
    // and the car is not picked.
    if (d > best || Dot(WorldCentre(*e) - WorldCentre(car), dir) < 0.0f) return;
    // Line of sight comes last, so that traces and cache entries go only to cars that passed the
    // cheaper tests.
    if (!special && !IsVisibleCached(*e)) return;
    if (d < best) {
      best = d;
      // Clearing the old deadline lets the winner through the time test after the loop. Clearing
      // `current` keeps the beaten lock from refreshing the aim point.
      m_state.lockTime = 0.0;
      m_state.lockRect = r;
      current = false;
      winner = e;
    }
  });
  if (winner && winner != locked && m_state.lockTime <= now) {
    m_state.lockAcquiring = true;
    m_state.lockTarget = winner->Handle();
    m_state.lockTime = now + m_settings.aimPredTargetLockTimeout;
  }
  // The aim point is refreshed only for a settled lock that no rival has beaten. If the prediction
  // fails, the last point stays.
  if (current && locked) {
    Vec3 P;
    if (env.predictAimPoint(car, *locked, P)) m_state.lockPoint = P;
  }
}

// Chooses afresh on each run, with no acquiring or losing delay. Unlike the lock, it measures from
// the crosshair to the middle of the box rather than to a predicted point, and it accepts cars
// that fail the movement test.
void CarCamera::ScanCrosshairTarget(Car& car) {
  const CarCameraEnvironment& env = Environment();
  const i32 slot = m_state.lastViewedSlot, local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  if (CurrentCamera() != &m_views[0] || slot != local) return;
  const bool special = env.specialTargeting && env.specialTargeting(car);
  m_state.crosshairTargetRect = PixelRect();
  if (!env.crosshairTargeting || !env.crosshairTargeting(car)) return;
  const Vec3 dir = UnitOrZero(m_views[0].target - m_views[0].position);
  const Vec2 cross = m_screenAimPoint;
  f32 best = FLT_MAX;
  EngineEntity* chosen = nullptr;
  ForEachCar(car.World(), [&](EngineEntity* e) {
    if (!e || !LockCandidate(car, *e, false)) return;
    const f32 d = (WorldCentre(*e) - m_views[0].position).Length();
    // The growth runs from distance 50 to 250 and ends at a fifth of the mean half size: at 250 or
    // more, a half size of 2.5 adds 0.5 units.
    const f32 u = std::clamp((d - 50.0f) / 200.0f, 0.0f, 1.0f) * (1.2f - 1.0f) * MeanExtent(*e);
    PixelRect r;
    if (!ScreenBox(*e, u, r) || !r.Contains(cross.x, cross.y)) return;
    const f32 cx = r.x + r.width * 0.5f - cross.x, cy = r.y + r.height * 0.5f - cross.y, dd = cx * cx + cy * cy;
    if (dd > best || Dot(WorldCentre(*e) - WorldCentre(car), dir) < 0.0f) return;
    if (!special && !IsVisibleCached(*e)) return;
    // On equal distances the first car visited is kept.
    if (dd < best) {
      best = dd;
      m_state.crosshairTargetRect = r;
      chosen = e;
    }
  });
  m_state.crosshairTarget = chosen ? chosen->Handle() : kNoEntityHandle;
}

// ---- gamepad aim assist: friction ----

void CarCamera::ResetAimAssist() {
  m_state.assistTarget = kNoEntityHandle;
  m_state.frictionActive = false;
  m_state.trackedCount = 0;
  const CVar* sx = CVar::Find(StringView("cam_carJoySensX"));
  const CVar* sy = CVar::Find(StringView("cam_carJoySensY"));
  m_gamepadLook = Vec2((sx ? sx->Float() : 2.0f) * 0.5f, (sy ? sy->Float() : 1.0f) * 0.5f);
}

// Uses the weapon coefficient when the nearest aimable part of a target car lies in a ring around
// the crosshair, and the plain one otherwise.
f32 CarCamera::FrictionCoefficientFor(const AimAssistPreset& preset, const Car& car, const EngineEntity& target) const {
  const CarCameraEnvironment& env = Environment();
  if (preset.frictionCoefToWeapon == 0.0f || !target.IsA(Car::s_class) || !env.usableWeapon || !env.aimableParts ||
      !env.usableWeapon(car))
    return preset.frictionCoef;
  constexpr u32 kParts = 16;
  Vec3 centres[kParts];
  // The count is cut to the array size, so a hook that reports more parts than fit cannot lead the
  // loop past the end.
  const u32 n = std::min(env.aimableParts(static_cast<const Car&>(target), centres, kParts), kParts);
  const Vec2 cross = m_screenAimPoint;
  f32 nearest = FLT_MAX;
  for (u32 i = 0; i < n; ++i) {
    const Vec3 p = m_views[0].ProjectPoint(centres[i], f32(m_viewportWidth), f32(m_viewportHeight), true);
    if (!(p.z > 0.0f)) continue;
    nearest = std::min(nearest, (p.x - cross.x) * (p.x - cross.x) + (p.y - cross.y) * (p.y - cross.y));
  }
  // The ring in pixels: with height 1080 and radius 0.1, g is 108 and h is 32, so a nearest part
  // more than 32 and up to 108 pixels away qualifies. One at 20 pixels gives the plain coefficient
  // even if another part lies in the ring.
  const f32 g = f32(m_viewportHeight) * preset.frictionRadiusToWeapon;
  const f32 h = std::min(g * 0.5f, 32.0f);
  return nearest != FLT_MAX && h * h < nearest && nearest <= g * g ? preset.frictionCoefToWeapon : preset.frictionCoef;
}

// Builds the view the camera would have with the given orientation, for testing a turn before it
// is made. On false `out` is not written, and the caller falls back to the main view.
bool CarCamera::AssistProbeView(Car& car, const CameraBasis& orientation, Camera& out) {
  // The view functions share state with the real camera, so these three values are saved here and
  // put back after the trial; otherwise a trial would disturb the real view's state.
  const f32 fraction = DynamicBackFraction();
  const f32 roll = m_state.fpvRoll;
  const CameraPose scope = m_state.sniper;
  SniperMode* sniper = FollowedSniperState();
  const Car::FirstPersonMount& mount = car.m_firstPersonMount;
  CameraPose view;
  if (!mount.on && m_state.sniperViewActive && sniper)
    ComputeSniperView(car, *sniper, &orientation, view);
  else if (mount.on && mount.view.mode == 0 && sniper)
    ComputeFirstPersonView(car, sniper, &orientation, view);
  else
    ComputeFollowView(car, &orientation, view);
  DynamicBackFraction() = fraction;
  m_state.fpvRoll = roll;
  m_state.sniper = scope;
  const auto finite = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  const Vec3 d = view.target - view.position;
  // Refuses a pose that is not finite, or whose target is so close to the eye that no direction
  // can be taken from it.
  if (!finite(view.position) || !finite(view.target) || !finite(view.up) || !std::isfinite(view.fov) ||
      std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}) < 0.001f)
    return false;
  // Starting from the main view carries over all that the pose does not set.
  out = m_views[0];
  out.SetPosition(view.position);
  out.SetTarget(view.target);
  out.SetUp(view.up);
  out.SetFov(view.fov);
  return true;
}

// Slows the stick's look scale near a target and picks the assist target. It returns the
// crosshair's distance to the target box as a share of the friction radius, and the distance
// falloff; AimTracking takes this pair, so this has to run first.
Vec2 CarCamera::AimFriction(Car& car, const CameraBasis* orientation) {
  const CarCameraEnvironment& env = Environment();
  const f64 now = g_FrameTimer.gameTime;
  const u32 preset = ActivePreset();
  if (preset % 4 == 0 || now < m_state.assistSuspendedUntil) return Vec2(0.0f, 0.0f);
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  const AimAssistPreset& p = m_settings.presets[preset];
  // The weapons' own ranges and falloffs are not offered yet: the preset's falloff stands.
  const f32 maxDist = p.assistFalloffStart + p.assistFalloffLength;
  // Off for a mouse player, while the rules' focus holds the view and while an artillery weapon aims.
  const bool focused = m_state.focusActive && env.focusTarget && env.focusTarget();
  const bool artillery = env.artilleryAiming && env.artilleryAiming(car);
  if (m_state.lastViewedSlot != local || m_inputSourceState != 2 || maxDist == 0.0f || focused || artillery) {
    ResetAimAssist();
    return Vec2(0.0f, 0.0f);
  }
  // The targets are seen through the view of the turn under test (the main camera when it cannot be placed).
  Camera probe;
  const Camera& view = orientation && AssistProbeView(car, *orientation, probe) ? probe : m_views[0];
  // The radius is a share of the viewport height: 0.1 of 1080 is 108 pixels. `best` starts at its
  // square, which shuts out boxes further away.
  const f32 radiusPx = f32(m_viewportHeight) * p.frictionRadius;
  f32 best = radiusPx * radiusPx;
  EngineEntity* winner = nullptr;
  m_state.frictionActive = false;
  const Vec2 cross = m_screenAimPoint;
  const Vec3 dir = UnitOrZero(view.target - view.position);
  const Vec3 carPos = car.GetTransform().position;
  const bool smart = p.intelligentTargetSwitch;
  for (u32 i = 0; i < m_state.trackedCount; ++i) m_state.tracked[i].seen = false;
  const Vec2 stick = m_state.stick;
  const f32 stickLength = std::sqrt(stick.x * stick.x + stick.y * stick.y);
  // The stick's y is turned round to agree with the pixel direction it is compared with below.
  const Vec2 s = stickLength > 0.0f ? Vec2(stick.x / stickLength, -stick.y / stickLength) : Vec2(0.0f, 0.0f);
  // The world's aim-assist targets (its aggro-target collection, in the collection's order).
  const auto* targets = AggroTargetComponentType::StorageOf(&car);
  const EngineEntity* lockTarget = EntityIdTable::Get(m_state.lockTarget);
  for (u32 ti = 0; targets && ti < targets->Count(); ++ti) {
    EngineEntity* e = targets->EntityAt(ti);
    if (!e || !e->IsA(BaseEntity::s_class) || !car.CanAimAssistTarget(e) ||
        (e->GetTransform().position - carPos).Length() > maxDist)
      continue;
    PixelRect r;
    if (!ScreenBox(*e, 0.0f, r, &view)) continue;
    // The lock-on target's predicted point belongs to its box, except for the strongest preset.
    if (e == lockTarget && preset % 4 != 3) {
      const Vec3 lp = view.ProjectPoint(m_state.lockPoint, f32(m_viewportWidth), f32(m_viewportHeight), true);
      if (lp.z > 0.0f) Extend(r, lp.x, lp.y);
    }
    // Distance to the nearest edge on each axis, zero inside. For a box from 100 to 150, a
    // crosshair at 170 gives 20 and one at 120 gives 0.
    const f32 dx = std::max({r.x - cross.x, 0.0f, cross.x - (r.x + r.width)});
    const f32 dy = std::max({r.y - cross.y, 0.0f, cross.y - (r.y + r.height)});
    const f32 d2 = dx * dx + dy * dy;
    if (d2 > best || Dot(WorldCentre(*e) - view.position, dir) < 0.0f || !IsVisibleCached(*e)) continue;
    // Boxes under the crosshair all measure 0, so the first one stays. The `!winner` part admits a
    // box that lies exactly on the radius.
    if (d2 < best || !winner) {
      best = d2;
      winner = e;
      m_state.frictionActive = true;
    }
    if (!smart) continue;
    // The considered entity's record: pushing the stick towards it raises its score.
    CarCameraViewState::TrackedCandidate* t = nullptr;
    for (u32 i = 0; i < m_state.trackedCount && !t; ++i)
      if (m_state.tracked[i].entity == e->Handle()) t = &m_state.tracked[i];
    if (!t) {
      // With the table full, the entity gets no score but can still win as the nearest.
      if (m_state.trackedCount == CarCameraViewState::kMaxTracked) continue;
      t = &m_state.tracked[m_state.trackedCount++];
      *t = CarCameraViewState::TrackedCandidate();
      t->entity = e->Handle();
    }
    t->rect = r;
    t->distanceSq = d2;
    t->seen = true;
    const Vec2 toRect(r.x + r.width * 0.5f - cross.x, r.y + r.height * 0.5f - cross.y);
    const f32 l = std::sqrt(toRect.x * toRect.x + toRect.y * toRect.y);
    const Vec2 u = l >= 1e-6f ? Vec2(toRect.x / l, toRect.y / l) : Vec2(0.0f, 0.0f);
    // The cosine between stick and target direction, from -1 to 1. With the stick at rest it is 0:
    // the selected record then gains 7 points a second, while another loses 4.2. Pushing straight
    // away from the selected one costs it only 3.5 a second, so the choice does not flip easily.
    f32 c = s.x * u.x + s.y * u.y;
    if (t->selected)
      c = c >= 0.0f ? c + 1.0f : c * 0.5f;
    else if (std::fabs(c) <= 0.001f)
      c = -0.6f;
    t->score = std::clamp(t->score + c * g_FrameTimer.realDelta * 7.0f, 0.0f, 20.0f);
  }
  if (smart) {
    // Records not seen in this pass go (order kept); the last record with the top score off its
    // cooldown is chosen, and one unselected by a switch waits 0.1 s.
    u32 kept = 0;
    for (u32 i = 0; i < m_state.trackedCount; ++i)
      if (m_state.tracked[i].seen) m_state.tracked[kept++] = m_state.tracked[i];
    m_state.trackedCount = kept;
    i32 choice = -1;
    f32 bestScore = 0.0f;
    for (u32 i = 0; i < kept; ++i) {
      const CarCameraViewState::TrackedCandidate& t = m_state.tracked[i];
      if (t.cooldownEnd <= now && t.score >= bestScore) {
        choice = static_cast<i32>(i);
        bestScore = t.score;
      }
    }
    for (u32 i = 0; i < kept; ++i) {
      CarCameraViewState::TrackedCandidate& t = m_state.tracked[i];
      // With all records on cooldown there is no choice, and a selected one keeps its mark.
      if (t.selected && static_cast<i32>(i) != choice && choice >= 0) {
        t.selected = false;
        t.cooldownEnd = now + 0.1;
      }
    }
    // The scored choice replaces the nearest box, and `best` must follow it, because the friction
    // strength is worked out from that distance.
    if (choice >= 0) {
      CarCameraViewState::TrackedCandidate& t = m_state.tracked[choice];
      t.selected = true;
      m_state.frictionActive = true;
      best = t.distanceSq;
      winner = EntityIdTable::Get(t.entity);
    }
  }
  const f32 rn = m_state.frictionActive && radiusPx > 0.0f ? std::sqrt(best / (radiusPx * radiusPx)) : 0.0f;
  f32 friction = 0.0f, falloff = 1.0f;
  if (winner) {
    const f32 k = FrictionCoefficientFor(p, car, *winner);
    // Full strength on the box, fading evenly to none at the radius: with k 0.6 and the crosshair
    // halfway out, the friction is 0.3.
    friction = rn <= 0.0f ? k : rn < 1.0f ? k * (1.0f - rn) : 0.0f;
    // With start 50 and length 100, a target 75 away gives 0.75. A zero length means no falloff,
    // and avoids dividing by it.
    if (p.assistFalloffLength != 0.0f)
      falloff = 1.0f - std::clamp(((m_views[0].position - winner->GetTransform().position).Length() - p.assistFalloffStart) /
                                      p.assistFalloffLength,
                                  0.0f, 1.0f);
  }
  if (friction * falloff != 0.0f) m_inputSourceTime = g_FrameTimer.realTime;
  // The assist target changes at most every 0.2 s; losing it clears it at once.
  if (!winner) {
    m_state.assistTarget = kNoEntityHandle;
  } else if (now >= m_state.assistTargetHoldUntil && winner->Handle() != m_state.assistTarget) {
    m_state.assistTarget = winner->Handle();
    m_state.assistTargetHoldUntil = now + 0.2;
  }
  const CVar* sx = CVar::Find(StringView("cam_carJoySensX"));
  const CVar* sy = CVar::Find(StringView("cam_carJoySensY"));
  // Friction 0.3 with falloff 0.75 leaves 0.775 of the normal look scale.
  const f32 share = 1.0f - friction * falloff;
  const f32 goalX = (sx ? sx->Float() : 2.0f) * 0.5f * share, goalY = (sy ? sy->Float() : 1.0f) * 0.5f * share;
  // The scale moves towards its goal by a limited step, so friction does not set in or let go with
  // a jerk: at a delta of 0.02 and a coefficient of 1, by at most 0.04 a call.
  const f32 maxStep = 2.0f * g_FrameTimer.realDelta * p.joySenseDeltaCoef;
  m_gamepadLook.x += std::clamp(goalX - m_gamepadLook.x, -maxStep, maxStep);
  m_gamepadLook.y += std::clamp(goalY - m_gamepadLook.y, -maxStep, maxStep);
  return Vec2(rn, falloff);
}

// Returns the yaw and pitch to add so that the aim follows the assist target's motion and the
// car's own. It relies on the target and friction flag that AimFriction left in the state.
Vec2 CarCamera::AimTracking(Car& car, Vec2 frictionResult) {
  const f64 now = g_FrameTimer.gameTime;
  const u32 preset = ActivePreset();
  if (preset % 4 == 0 || now < m_state.assistSuspendedUntil) return Vec2(0.0f, 0.0f);
  const AimAssistPreset& p = m_settings.presets[preset];
  EngineEntity* target = EntityIdTable::Get(m_state.assistTarget);
  if (p.movingFrictionCoef == 0.0f || !target || target == &car || EntityIdTable::Get(m_followedVehicle) != &car)
    return Vec2(0.0f, 0.0f);
  // 1. Motion below 0.1 units a second counts as none.
  Vec3 vc = car.GetLinearVelocity(), vt = target->GetLinearVelocity();
  if (vc.LengthSq() <= 0.010000001f) vc = Vec3();
  if (vt.LengthSq() <= 0.010000001f) vt = Vec3();
  if (vc.LengthSq() == 0.0f && vt.LengthSq() == 0.0f) return Vec2(0.0f, 0.0f);
  // 2.-4. The aim point moved by the weighted shares of both moves.
  const f32 dt = g_FrameTimer.gameDelta;
  const Vec3 mc = vc * dt, mt = vt * dt;
  const f32 rn = frictionResult.x, falloff = frictionResult.y;
  // The target's weight in the motion: full while friction is inactive, otherwise less towards the
  // edge of the radius and with distance.
  const f32 k = m_state.frictionActive ? (1.0f - rn) * p.movingFrictionCoef * falloff : p.movingFrictionCoef;
  const Camera& main = m_views[0];
  const Vec3 eye = main.position;
  const Vec3 dir = UnitOrZero(main.target - eye);
  const f32 dist = (target->GetTransform().position - eye).Length();
  const Vec3 predictedEye = eye + mc;
  Vec3 carMove, targetMove;
  // A weight of 0.25 takes three quarters of the car's move and a quarter of the target's. At zero
  // the point moves with the car alone, so the first direction equals the present one.
  if (k >= 1.0f) {
    targetMove = mt;
  } else if (k > 0.0f) {
    carMove = mc * (1.0f - k);
    targetMove = mt * k;
  } else {
    carMove = mc;
  }
  // The point lies on the present line of sight at the target's distance, not on the target, so
  // the player's own offset from it is kept.
  const Vec3 a = eye + dir * dist + carMove + targetMove;
  Vec3 d = UnitOrZero(a - predictedEye);
  f32 yaw = YawOf(d), pitch = PitchOf(d);
  // 6. The view placed for that orientation moves its eye: three refinements. The dynamic back
  // offset's smoothing is kept out of these trial views.
  const f32 fraction = DynamicBackFraction();
  SniperMode* sniper = FollowedSniperState();
  for (u32 i = 0; i < 3; ++i) {
    const CameraBasis basis = BasisFromRotation(RotationFromAngles(yaw, pitch));
    CameraPose view;
    if (m_state.sniperViewActive && sniper) {
      ComputeSniperView(car, *sniper, &basis, view);
    } else {
      ComputeThirdPersonView(car, &basis, view);
    }
    // A bad trial position ends the refinement, and the angles of the last good step stand.
    if (!std::isfinite(view.position.x) || !std::isfinite(view.position.y) || !std::isfinite(view.position.z)) break;
    d = UnitOrZero(a - view.position);
    yaw = YawOf(d);
    pitch = PitchOf(d);
  }
  DynamicBackFraction() = fraction;
  // 7. Only a turn of at most 45 degrees of yaw.
  const f32 dyaw = WrapAngle(yaw - m_yaw);
  if (std::fabs(dyaw) > 0.7853982f) return Vec2(0.0f, 0.0f);
  return Vec2(dyaw, pitch - m_pitch);
}
