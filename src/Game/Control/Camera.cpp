/*
 * Moves and aims a camera held as eye, target and up vector, projects world points through it and
 * tests boxes against its view volume. No basis is stored: forward, right and true up are worked
 * out from those three vectors on each use, so an operation that needs the old basis must read it
 * before changing them. The projection, ray and frustum code share that basis and the stored
 * half-angle tangent, which must therefore agree with the field of view. The current camera is a
 * plain pointer that is not owned here.
 */
#include "Game/Control/Camera.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Math/Finite.h"

namespace {
Camera* s_current = nullptr;

constexpr f32 kTiny = 1e-12f;
constexpr f32 kEyeAheadDistance = 5.0f;

Vec3 Flat(const Vec3& v) { return Vec3(v.x, v.y, v.z); }

// An axis of the camera's frame in world space.
Vec3 FrameAxis(const Camera& c, const Vec3& axis) {
  return c.Right() * axis.x + c.TrueUp() * axis.y + c.Forward() * axis.z;
}

// An axis of no length gives the identity, so the caller's rotation leaves its vectors unturned
// instead of using an undefined axis.
Quat AxisRotation(const Vec3& worldAxis, f32 angle) {
  const Vec3 a = worldAxis.Normalized();
  return a.LengthSq() <= kTiny ? Quat::Identity() : Quat::FromAxisAngle(a, angle);
}
}  // namespace

// The target stays where it is, so moving the eye alone also changes the viewing direction.
void Camera::SetPosition(const Vec3& p) {
  CORE_CHECK(IsFinite(p));
  position = Flat(p);
  dirty = true;
}

// The distance is checked against the eye as it is now, so when both change, set the position
// first. A target on top of the eye would leave no forward direction.
void Camera::SetTarget(const Vec3& p) {
  CORE_CHECK(IsFinite(p));
  const Vec3 d = p - position;
  CORE_CHECK(std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f);
  target = Flat(p);
  dirty = true;
}

void Camera::SetUp(const Vec3& v) {
  up = Flat(v).Normalized();
  dirty = true;
}

// Projection, rays and frustum read only the tangent, so writing `fov` directly would not change
// the picture. For π/4 the tangent is tan(π/8), about 0.41421, which matches the member's default.
void Camera::SetFov(f32 verticalRadians) {
  fov = verticalRadians;
  tanHalfFov = std::tan(verticalRadians * 0.5f);
  dirty = true;
}

void Camera::Copy(const Camera& from) {
  *this = from;
  // The source may be clean, but this camera has just changed, so the flag is set after the
  // assignment has overwritten it.
  dirty = true;
}

Vec3 MoveLocal(Camera& camera, const Vec3& offset) {
  // Worked out once before either point moves; adding the same step to both keeps direction and
  // distance.
  const Vec3 step = camera.Right() * offset.x + camera.TrueUp() * offset.y + camera.Forward() * offset.z;
  camera.position += step;
  camera.target += step;
  camera.dirty = true;
  return camera.position;
}

void Dolly(Camera& camera, const Vec3& offset) {
  const Vec3 step = camera.Right() * offset.x + camera.TrueUp() * offset.y + camera.Forward() * offset.z;
  const Vec3 eye = camera.position + step;
  camera.dirty = true;
  // With the target 10 ahead, a step of 4 leaves 6 and is taken, while a step of 6 leaves 4 and is
  // dropped. A step of 25 overshoots by 15, less than 25, and is dropped too.
  if ((camera.target - eye).LengthSq() < step.LengthSq()) return;
  camera.position = eye;
}

void OrbitAroundTarget(Camera& camera, const Vec3& axis, f32 angle) {
  // The axis is turned into world space before eye and up change, as it depends on both. Up is
  // rotated along with the arm, so the view does not roll against the orbit.
  const Quat q = AxisRotation(FrameAxis(camera, axis), angle);
  const Vec3 arm = camera.position - camera.target;
  camera.position = camera.target + q.Rotate(arm);
  camera.up = q.Rotate(camera.up).Normalized();
  camera.dirty = true;
}

void RotateAroundEye(Camera& camera, const Vec3& axis, f32 angle) {
  const Quat q = AxisRotation(FrameAxis(camera, axis), angle);
  // Uses the direction only, so the previous target distance is lost even when the angle is zero.
  const Vec3 ahead = camera.Forward() * kEyeAheadDistance;
  camera.target = camera.position + q.Rotate(ahead);
  camera.up = q.Rotate(camera.up).Normalized();
  camera.dirty = true;
}

void RotateBasis(Camera& camera, const Vec3& axis, f32 angle) {
  const Quat q = AxisRotation(axis, angle);
  camera.position = camera.target + q.Rotate(camera.position - camera.target);
  camera.up = q.Rotate(camera.up).Normalized();
  camera.dirty = true;
}

void SetRotation(Camera& camera, const Quat& r) {
  const f32 sq = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
  // A quaternion that is not of unit length would scale the rotated vectors.
  CORE_CHECK(std::fabs(sq - 1.0f) < 1e-4f);
  camera.up = r.Rotate(Vec3(0.0f, 1.0f, 0.0f)).Normalized();
  camera.target = camera.position + r.Rotate(Vec3(0.0f, 0.0f, 1.0f));
  camera.dirty = true;
}

void LookAlong(Camera& camera, const Vec3& position, const Vec3& direction, const Vec3& upHint) {
  CORE_CHECK(IsFinite(position) && IsFinite(direction) && IsFinite(upHint));
  const Vec3 d = direction.Normalized();
  CORE_CHECK(d.LengthSq() > kTiny);
  Vec3 up = upHint.Normalized();
  // Parallel to the direction, the hint gives no basis: the world's forward (or right) axis does.
  if (std::fabs(Dot(d, up)) > 0.9999f) up = std::fabs(d.z) < 0.9999f ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(1.0f, 0.0f, 0.0f);
  camera.position = Flat(position);
  // The target ends up one unit ahead, whatever the length of `direction`.
  camera.target = camera.position + d;
  camera.up = up;
  camera.dirty = true;
}

Camera::~Camera() {
  if (s_current == this) s_current = nullptr;
}

Camera* CurrentCamera() { return s_current; }
void SetCurrentCamera(Camera* camera) { s_current = camera; }

// ==== projection ====

namespace {
// The smallest depth the perspective divide uses: a point in the eye's plane projects far out on its
// side instead of to infinity.
constexpr f32 kMinProjectedDepth = 1e-6f;
// Below this |dx| the centre ray counts as vertical.
constexpr f32 kVerticalRaySlope = 0.001f;
}  // namespace

// In perspective the offset is divided by the half extent of the view at the point's depth. At
// depth 10 with a tangent of 0.414, a point 4.14 above the axis gets y = 1, which is window row 0,
// because window y runs downwards.
Vec3 Camera::ProjectPoint(const Vec3& world, f32 width, f32 height, bool windowCoordinates) const {
  const Vec3 rel = world - position;
  const Vec3 f = Forward(), r = Right(), u = TrueUp();
  const f32 depth = Dot(rel, f);
  f32 ndcX = 0.0f, ndcY = 0.0f;
  if (orthographic) {
    // An extent that is not positive would make the division meaningless; the coordinate then
    // stays 0, the centre.
    if (orthoWidth > 0.0f) ndcX = Dot(rel, r) / (0.5f * orthoWidth);
    if (orthoHeight > 0.0f) ndcY = Dot(rel, u) / (0.5f * orthoHeight);
  } else {
    // The sign is kept, so a point just behind the eye still comes out mirrored. The returned z is
    // the unclamped depth.
    const f32 z = std::fabs(depth) < kMinProjectedDepth ? std::copysign(kMinProjectedDepth, depth) : depth;
    const f32 halfHeight = z * tanHalfFov;
    ndcX = Dot(rel, r) / (halfHeight * aspect);
    ndcY = Dot(rel, u) / halfHeight;
  }
  if (!windowCoordinates) return Vec3(ndcX, ndcY, depth);
  return Vec3((ndcX + 1.0f) * 0.5f * width, (1.0f - ndcY) * 0.5f * height, depth);
}

Vec2 Camera::ProjectPointClamped(const Vec3& world, const Vec2& topLeft, const Vec2& bottomRight, f32 width,
                                 f32 height) const {
  CORE_CHECK(topLeft.x >= 0.0f && topLeft.y >= 0.0f && topLeft.x <= bottomRight.x && topLeft.y <= bottomRight.y);
  const Vec3 p = ProjectPoint(world, width, height, true);
  if (p.z > 0.0f && topLeft.x < p.x && p.x < bottomRight.x && topLeft.y < p.y && p.y < bottomRight.y)
    return Vec2(p.x, p.y);
  const f32 cx = 0.5f * (topLeft.x + bottomRight.x), cy = 0.5f * (topLeft.y + bottomRight.y);
  const f32 w = bottomRight.x - topLeft.x, h = bottomRight.y - topLeft.y;
  f32 dx = p.x - cx, dy = p.y - cy;
  const f32 lengthSq = dx * dx + dy * dy;
  if (lengthSq > kTiny && std::isfinite(lengthSq)) {
    const f32 inv = 1.0f / std::sqrt(lengthSq);
    dx *= inv;
    dy *= inv;
  } else {
    dx = dy = 0.0f;
  }
  // Comparing the ray's slope with the rectangle's picks the edge it leaves by. For a rectangle
  // from (0, 0) to (200, 100), a point at (200, 250) lies (100, 200) from the centre: slope 2
  // exceeds 0.5, so it leaves through the bottom at (125, 100). A point at (300, 50) has slope 0
  // and leaves at (200, 50).
  if (std::fabs(dx) >= kVerticalRaySlope && std::fabs(dy / dx) <= h / w) {
    const f32 slope = dy / dx;
    return dx > 0.0f ? Vec2(bottomRight.x, cy + slope * (0.5f * w)) : Vec2(topLeft.x, cy - slope * (0.5f * w));
  }
  // A ray without length leaves through the bottom edge, at the centre column.
  const f32 inverseSlope = dy != 0.0f ? dx / dy : 0.0f;
  return dy >= 0.0f ? Vec2(cx + inverseSlope * (0.5f * h), bottomRight.y) : Vec2(cx - inverseSlope * (0.5f * h), topLeft.y);
}

Vec3 Camera::GetRayDirection(f32 ndcX, f32 ndcY) const {
  const Vec3 f = Forward();
  if (orthographic) return f;
  // The reverse of the perspective divide, taken at depth 1, where the half extents are the
  // tangent and the tangent times the aspect.
  const Vec3 d = f + Right() * (ndcX * tanHalfFov * aspect) + TrueUp() * (ndcY * tanHalfFov);
  const f32 lengthSq = d.LengthSq();
  return lengthSq > kTiny && std::isfinite(lengthSq) ? d * (1.0f / std::sqrt(lengthSq)) : Vec3();
}

namespace {
// The frustum's corners, near plane first: (-x, -y), (+x, -y), (-x, +y), (+x, +y) at each distance.
void FrustumCorners(const Camera& c, Vec3 out[8]) {
  const Vec3 f = c.Forward(), r = c.Right(), u = c.TrueUp();
  for (u32 i = 0; i < 8; ++i) {
    const f32 d = i < 4 ? c.nearDistance : c.farDistance;
    // The orthographic extent is the same at both distances; the perspective one grows with the
    // distance.
    const f32 hy = c.orthographic ? 0.5f * c.orthoHeight : d * c.tanHalfFov;
    const f32 hx = c.orthographic ? 0.5f * c.orthoWidth : hy * c.aspect;
    const f32 sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
    out[i] = c.position + f * d + r * (sx * hx) + u * (sy * hy);
  }
}
// The box is wholly on the negative side of the plane through `p` with normal `n`.
bool BoxOutside(const Vec3& min, const Vec3& max, const Vec3& p, const Vec3& n) {
  // The box corner farthest along the normal.
  const Vec3 far(n.x >= 0.0f ? max.x : min.x, n.y >= 0.0f ? max.y : min.y, n.z >= 0.0f ? max.z : min.z);
  // If even this corner is behind the plane, the whole box is. A box that just touches the plane
  // is not outside.
  return Dot(far - p, n) < 0.0f;
}
}  // namespace

// Two quick rejections, not an exact intersection: a box near a frustum edge can pass both and
// still be out of view. The bounds test drops large boxes that straddle some plane far from the
// frustum, which the plane tests alone would keep.
bool BoxInCameraView(const Camera& c, const Vec3& min, const Vec3& max) {
  Vec3 k[8];
  FrustumCorners(c, k);
  Vec3 lo = k[0], hi = k[0];
  for (const Vec3& p : k) {
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  if (max.x < lo.x || max.y < lo.y || max.z < lo.z || min.x > hi.x || min.y > hi.y || min.z > hi.z) return false;
  const Vec3 f = c.Forward();
  // Inward normals: near, far, left, right, bottom, top (the sides through the corners they hold).
  const Vec3 left = Cross(k[6] - k[2], k[0] - k[2]), right = Cross(k[1] - k[3], k[7] - k[3]);
  const Vec3 bottom = Cross(k[0] - k[1], k[5] - k[1]), top = Cross(k[7] - k[3], k[2] - k[3]);
  // Each plane is paired with a corner that lies on it. The side normals are not of unit length,
  // which is enough because only the sign of the distance is used.
  const struct {
    Vec3 p, n;
  } planes[6] = {{k[0], f}, {k[4], f * -1.0f}, {k[0], left}, {k[1], right}, {k[0], bottom}, {k[2], top}};
  for (const auto& pl : planes)
    if (BoxOutside(min, max, pl.p, pl.n)) return false;
  return true;
}

