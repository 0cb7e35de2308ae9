// The floating car camera: the view lags with the car's acceleration, the field of view widens with
// speed and acceleration, hits and blasts shake it. The offsets come from short histories of fixed
// simulation steps; the shake is two damped springs driven by impulses kept in the camera's own storage.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Control/CarCamera.h"

using namespace CarCameraMath;

namespace {
// Reads a variable of either kind, so an integer switch can be tested like a float one. A missing
// variable takes the caller's fallback: floating defaults to on, shake to off.
f32 Var(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  if (v->Type() == CVAR_FLOAT) return v->Float();
  return static_cast<f32>(v->Int());
}
bool ShakeOn() { return Var("CarCamera.EnableShake", 0.0f) != 0.0f; }
// Below the threshold nothing; above it the threshold is taken off towards zero.
f32 DeadZone(f32 v, f32 threshold) {
  if (std::fabs(v) < threshold) return 0.0f;
  return v > 0.0f ? v - threshold : v + threshold;
}
f32 Average(const f32* v, u32 n) {
  f32 s = 0.0f;
  for (u32 i = 0; i < n; ++i) s += v[i];
  return n ? s / static_cast<f32>(n) : 0.0f;
}
// One time for the whole program, not one per camera, so several cameras would share the debug
// impulse interval.
f64& LastDebugImpulseTime() {
  static f64 t = 0.0;
  return t;
}
Car* CarOfSlot(i32 slot) {
  const CarCameraEnvironment& env = CarCamera::Environment();
  EngineEntity* e = env.slotEntity && slot >= 0 ? env.slotEntity(slot) : nullptr;
  return e && e->IsA(Car::s_class) ? static_cast<Car*>(e) : nullptr;
}
}  // namespace

bool CarCamera::Floating() const {
  const CarCameraEnvironment& env = Environment();
  // The rules can force floating on while the variable is 0, but an active focus overrides both.
  return (Var("cam_carFloating", 1.0f) != 0.0f || (env.rulesForceFloating && env.rulesForceFloating())) &&
         !m_state.focusActive;
}

// Returns the offset in the car's own axes: x forward, y up, z to the side. It also has a side
// effect: a strong enough acceleration adds a shake impulse, so calling it twice in one step would
// shake twice.
Vec3 CarCamera::FloatingOffsetTarget(Car& car) {
  const Quat& r = car.GetTransform().rotation;
  const Vec3 F = r.Rotate(Vec3(0.0f, 0.0f, -1.0f)), U = r.Rotate(Vec3(0.0f, 1.0f, 0.0f)), S = r.Rotate(Vec3(1.0f, 0.0f, 0.0f));
  const Vec3 a = car.m_acceleration;
  f32 f = Dot(-a, F), u = Dot(-a, U), s = Dot(-a, S);
  const f32 la = a.Length();
  const CarCameraSettings& c = m_settings;
  // The last condition also keeps the division below from having a zero or negative range.
  if (la > c.hitShakeMinImpulse && !m_state.sniperViewActive && c.hitShakeMaxImpulse > c.hitShakeMinImpulse) {
    const f32 k = std::clamp((la - c.hitShakeMinImpulse) / (c.hitShakeMaxImpulse - c.hitShakeMinImpulse), 0.0f, 1.0f) *
                  c.hitShakeImpulseCoef;
    const Vec3 n = a.Normalized();
    AddShake(Vec3(n.x, -n.y, n.z), k, c.hitShakeDuration);
  }
  if (!c.AccelLinear) f *= f, u *= u, s *= s;
  f = DeadZone(f, c.AccelThresholdForward);
  u = DeadZone(u, c.AccelThresholdUp);
  s = DeadZone(s, c.AccelThresholdSide);
  return Vec3(f * c.AccelEffectForward, u * c.AccelEffectUp, s * c.AccelEffectSide);
}

f32 CarCamera::VelocityFovEffect(Car& car) const {
  f32 v = Dot(car.GetLinearVelocity(), car.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  if (!m_settings.VelFovLinear) v *= v;
  v = DeadZone(v, m_settings.VelFovThreshold) * m_settings.VelFovEffect;
  return std::clamp(v, -m_settings.VelFovZone, m_settings.VelFovZone);
}

f32 CarCamera::AccelerationFovEffect(const Car& car) const {
  const f32 a = Dot(car.m_acceleration, car.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  const f32 v = DeadZone(a, m_settings.AccelFovThreshold) * m_settings.AccelFovEffect;
  return std::clamp(v, -m_settings.AccelFovZone, m_settings.AccelFovZone);
}

void CarCamera::FixedStepUpdate() {
  const CarCameraEnvironment& env = Environment();
  // Without a hook for the viewed player the slot is -1, which finds no car, and the step changes
  // nothing.
  Car* car = CarOfSlot(env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1);
  if (!car) return;
  const f32 speed = car->GetLinearVelocity().Length();
  bool firing = false;
  for (i32 g = 0; g < 8 && !firing; ++g) firing = car->IsGroupFiring(g);
  // A car that is almost standing and firing uses the shooting history length; otherwise the
  // normal one applies.
  const u32 capacity = speed < 1.0f && firing ? m_shootLength : m_vectorLength;
  // The offset sample with its speed jitter (three draws: z, y, x).
  Vec3 sample = FloatingOffsetTarget(*car);
  // Grows with the cube of the speed and is full at about 33.3; at half that speed it is one
  // eighth.
  const f32 j = std::clamp(speed * speed * speed * 2.6999995e-05f, 0.0f, 1.0f) * m_settings.SpeedShaking *
                std::min(car->GetTransform().scale.y, 1.0f);
  // No numbers are drawn from the shared generator while the jitter is zero, so this condition
  // also decides how far its sequence advances.
  if (j != 0.0f) {
    sample.z += j * SharedRandom::NextSigned();
    sample.y += j * SharedRandom::NextSigned();
    sample.x += j * SharedRandom::NextSigned();
  }
  m_vectorHistory.Push(sample, capacity);
  m_state.floatOffsetPrev = m_state.floatOffsetCur;
  if (m_vectorHistory.count < 2) {
    m_state.floatOffsetPrev = m_state.floatOffsetCur = sample;
  } else {
    f32 avg[3];
    for (u32 k = 0; k < 3; ++k) avg[k] = RingAverage(m_vectorHistory.samples, m_vectorHistory.count, k);
    const Quat& r = car->GetTransform().rotation;
    const Vec3 F = r.Rotate(Vec3(0.0f, 0.0f, -1.0f)), S = r.Rotate(Vec3(1.0f, 0.0f, 0.0f)), U = r.Rotate(Vec3(0.0f, 1.0f, 0.0f));
    const Vec3 p = m_state.floatOffsetPrev;
    // The averages are in car axes and the kept offset in world axes, so it is projected on each
    // axis first. Index 1 is up and 2 is side, matching FloatingOffsetTarget.
    m_state.floatOffsetCur = p + F * ((avg[0] - Dot(p, F)) * m_settings.AccelReactionForward) +
                             S * ((avg[2] - Dot(p, S)) * m_settings.AccelReactionSide) +
                             U * ((avg[1] - Dot(p, U)) * m_settings.AccelReactionUp);
  }
  if (m_state.floatOffsetCur.Length() > m_settings.AccelZone)
    m_state.floatOffsetCur = UnitOrZero(m_state.floatOffsetCur) * m_settings.AccelZone;
  // The two field-of-view effects.
  auto effect = [&](CameraHistory<f32>& ring, f32 value, f32& prev, f32& cur, f32 reaction) {
    // Pushed before averaging, so the newest value already counts. These rings keep the normal
    // length even while firing.
    ring.Push(value, m_vectorLength);
    prev = cur;
    if (ring.count < 2)
      prev = cur = value;
    else
      cur = prev + (Average(ring.samples, ring.count) - prev) * reaction;
  };
  effect(m_floatHistoryA, VelocityFovEffect(*car), m_state.velFovPrev, m_state.velFovCur, m_settings.VelFovReaction);
  effect(m_floatHistoryB, AccelerationFovEffect(*car), m_state.accelFovPrev, m_state.accelFovCur,
         m_settings.AccelFovReaction);
}

void CarCamera::AddShake(const Vec3& d, f32 strength, f32 duration) {
  // When the list is full the new impulse is dropped and the running ones stay.
  if (!ShakeOn() || m_state.impulseCount >= CarCameraViewState::kMaxImpulses) return;
  const Camera& main = m_views[0];
  const Vec3 F = UnitOrZero(main.target - main.position);
  const Vec3 S = UnitOrZero(Cross(main.up, F));  // points to the left
  const Vec3 U = Cross(F, S);
  // Stored along the main view's axes at the moment of the hit (left, up, forward), so the shake
  // turns with the view afterwards.
  const Vec3 impulse = Vec3(Dot(d, S), Dot(d, U), Dot(d, F)) * strength;
  CarCameraViewState::ShakeImpulse& i = m_state.impulses[m_state.impulseCount++];
  // Both parts start equal, but only the first fades: the total force goes from twice the impulse
  // to 1.5 times at half the duration and once at its end, then stops when the impulse is removed.
  i.decaying = i.constant = impulse;
  i.duration = duration;
  i.start = g_FrameTimer.gameTime;
}

void CarCamera::AddExplosionShake(const Vec3& point, f32 strength, f32 radius, f32 duration) {
  if (!ShakeOn()) return;
  const Vec3 d = point - m_views[0].position;
  const f32 distance = d.Length();
  // The lower limit avoids dividing by zero when the blast is at the camera.
  if (distance <= 1.1920929e-7f || distance >= radius) return;
  // Linear falloff: strength 100 and radius 20 give 75 at distance 5.
  AddShake(d * (1.0f / distance), strength * std::clamp((radius - distance) / radius, 0.0f, 1.0f), duration);
}

void CarCamera::UpdateShake() {
  // Cleared first, so each early return below leaves the view unshaken.
  m_state.shakeOffset = Vec3();
  // A snap drops the springs' motion and pending impulses, so no old shake carries over.
  if (m_snap) {
    for (CarCameraViewState::Spring& s : m_state.springs) s = CarCameraViewState::Spring();
    m_state.impulseCount = 0;
    return;
  }
  if (!Floating() || !ShakeOn()) return;
  const f64 now = g_FrameTimer.gameTime;
  const CarCameraSettings& c = m_settings;
  if (c.shakeDbgImpulseFreq != 0.0f && now - LastDebugImpulseTime() > c.shakeDbgImpulseFreq) {
    // The time is taken even if the list is full, so the next attempt waits a whole interval.
    LastDebugImpulseTime() = now;
    if (m_state.impulseCount < CarCameraViewState::kMaxImpulses) {
      const f32 z = SharedRandom::NextSigned(), y = SharedRandom::NextSigned(), x = SharedRandom::NextSigned();
      Vec3 d(x, y, z);
      d = d.Length() < 1e-6f ? Vec3() : d.Normalized();
      AddShake(d, c.shakeDbgImpulsePow, c.shakeDbgImpulseDur);
    }
  }
  if (c.shakeA1 <= 0.0f && c.shakeA2 <= 0.0f) return;
  const f32 dt = g_FrameTimer.gameDelta;
  const f32 k[2] = {c.shakeK1, c.shakeK2}, damping[2] = {c.shakeD1, c.shakeD2};
  // The springs are integrated explicitly, which diverges for stiff springs at large steps. A
  // frame of 0.016 seconds is cut into steps of 0.00016.
  const f32 step = dt / 100.0f;
  for (u32 sp = 0; sp < 2; ++sp) {
    CarCameraViewState::Spring& s = m_state.springs[sp];
    for (u32 n = 0; n < 100; ++n) {
      const f64 t = now - dt + static_cast<f64>(n) * step;
      // Position uses the old velocity and velocity the acceleration of the previous step, which
      // is kept in the spring across frames.
      s.position = s.position + s.velocity * step;
      s.velocity = s.velocity + s.acceleration * step;
      Vec3 force = -s.position * k[sp] - s.velocity * damping[sp];
      for (u32 i = 0; i < m_state.impulseCount; ++i) {
        const CarCameraViewState::ShakeImpulse& im = m_state.impulses[i];
        const f32 fade =
            im.duration > 0.0f ? std::clamp(static_cast<f32>((im.duration + im.start - t) / im.duration), 0.0f, 1.0f) : 0.0f;
        force = force + im.decaying * fade + im.constant;
      }
      s.acceleration = force;
    }
  }
  // Spent impulses go, the order kept.
  u32 kept = 0;
  // Runs after the stepping, so an impulse that ended during this frame has still acted in it.
  for (u32 i = 0; i < m_state.impulseCount; ++i)
    if (!(m_state.impulses[i].start + m_state.impulses[i].duration < now)) m_state.impulses[kept++] = m_state.impulses[i];
  m_state.impulseCount = kept;
  const Camera& main = m_views[0];
  const Vec3 B = -UnitOrZero(main.target - main.position);
  // Looking almost straight up or down, the cross product with the vertical would nearly vanish;
  // the x axis then stands in.
  const Vec3 worldUp = std::fabs(B.y) > 0.99f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
  const Vec3 R = UnitOrZero(Cross(worldUp, B));
  const Vec3 U = Cross(B, R);
  // x runs right and z backwards here, the reverse of the left and forward in AddShake; change the
  // two together.
  auto W = [&](const Vec3& p) { return R * p.x + U * p.y + B * p.z; };
  m_state.shakeOffset = W(m_state.springs[0].position) * c.shakeA1 + W(m_state.springs[1].position) * c.shakeA2;
  m_state.shakeOffset.w = 0.0f;
}
