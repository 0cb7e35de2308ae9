/*
 * Picks the camera that renders the game, hands a saved photo pose back to the game camera, turns
 * car speed into a lens effect and keeps a moved photo camera inside its limits.
 * `LensDistortionFactor` only computes a number, while `ApplyLensDistortion` writes console
 * variables, and only when a value differs. The one piece of state held here is the installed
 * vendor pointer.
 */
#include "Game/Control/MainViewCamera.h"

#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Math/Finite.h"

namespace {
PhotoModeVendor* s_vendor = nullptr;

// A write through the change notification: a refused value is put back.
void WriteInt(const char* name, i32 value) {
  CVar* v = CVar::Find(StringView(name));
  if (!v || v->Int() == value) return;
  v->SetInt(value);
}

// Clamps before comparing, so a request beyond the range that is already stored at its limit
// triggers no new write: with a range of 0 to 1, 1.5 becomes 1 and equals a stored 1. A variable
// whose minimum is not below its maximum counts as unlimited.
void WriteFloat(const char* name, f32 value) {
  CVar* v = CVar::Find(StringView(name));
  if (!v) return;
  const f32 lo = v->Minimum().f, hi = v->Maximum().f;
  if (lo < hi) value = value < lo ? lo : (value > hi ? hi : value);
  if (v->Float() == value) return;
  v->SetFloat(value);
}
}  // namespace

PhotoModeVendor* PhotoModeVendor::Get() { return s_vendor; }
void PhotoModeVendor::Install(PhotoModeVendor* vendor) { s_vendor = vendor; }

Camera* MainViewCamera::SelectGameCamera(const GameCameraChoice& c) {
  // A missing animated camera lets the choice fall through to the next rule instead of returning
  // null.
  if ((c.cinematicCameraCommandStarted || c.cinematicManagerCamera) && c.animatedCamera) return c.animatedCamera;
  if (c.editorCamera) return c.editorCamera;
  if (c.rulesWantAnimated && c.animatedCamera) return c.animatedCamera;
  if (c.rulesCamera) return c.rulesCamera;
  return c.carCamera;
}

void MainViewCamera::RestoreFromPhoto(Camera& game, const Camera& saved) {
  game.position = saved.position;
  game.target = saved.target;
  game.up = saved.up;
  game.orthoWidth = saved.orthoWidth;
  game.orthoHeight = saved.orthoHeight;
  // The tangent times the aspect is the horizontal half view. Saved 0.5 at aspect 2 gives 1.0; a
  // game aspect of 1.6 then needs 0.625, about 64 degrees vertically.
  const f32 tanH = saved.tanHalfFov * saved.aspect;
  const f32 aspect = game.aspect > 0.0f ? game.aspect : saved.aspect;
  game.tanHalfFov = tanH / aspect;
  game.fov = 2.0f * std::atan(tanH / aspect);
  game.dirty = true;
}

f32 MainViewCamera::LensDistortionFactor(f32 speed, f32 maxFactor, f32 startKmh) {
  const f32 start = startKmh * 0.2777778f;
  const f32 span = 66.66667f - start;
  if (!(span > 0.0f)) return 0.0f;  // a start at or past 240 km/h has no ramp
  const f32 over = speed - start;
  return maxFactor * (over > 0.0f ? over : 0.0f) / span;
}

void MainViewCamera::ApplyLensDistortion(bool active, f32 factor) {
  if (!active) factor = 0.0f;
  WriteInt("PostEffects.LensDistortion", active && factor != 0.0f ? 1 : 0);
  WriteFloat("PostEffects.LensDistortion.Factor", factor);
}

// Each step works on the result of the one before, and the sweep comes last so that it tests the
// already limited position. A near distance of 0.1 gives a sphere radius of 0.65.
Vec3 PhotoModeCamera::Limit(const Vec3& start, const Vec3& old, const Vec3& moved, const PhotoLimits& limits,
                            f32 nearDistance, GroundTrace trace, SphereSweep sweep, void* user) {
  Vec3 p = moved;
  if (limits.maxFlyDistance > 0.0f) {
    const Vec3 d = p - start;
    const f32 length = d.Length();
    if (length > limits.maxFlyDistance) p = start + d * (limits.maxFlyDistance / length);
  }
  if (limits.maxHeight > 0.0f && trace) {
    f32 hit = 0.0f;
    if (trace(user, p, hit)) {
      if (p.y > hit + limits.maxHeight) p.y = hit + limits.maxHeight;
    } else {
      // Without ground the height stays as it was, while the sideways move still counts.
      p.y = old.y;
    }
  }
  if (limits.haveLevelBounds) {
    const f32 hx = 0.9f * limits.halfX, hz = 0.9f * limits.halfZ;
    p.x = p.x < -hx ? -hx : (p.x > hx ? hx : p.x);
    p.z = p.z < -hz ? -hz : (p.z > hz ? hz : p.z);
    if (p.y < limits.minHeight) p.y = limits.minHeight;
  }
  if (sweep) p = sweep(user, old, p, nearDistance * 1.5f + 0.5f);
  return IsFinite(p) ? p : old;
}
