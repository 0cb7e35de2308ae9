/*
 * Builds camera view volumes in world space. Both builders lay out the view rectangle in camera
 * space, rotate its corners and the plane normals with the orientation's rows, and add the
 * position. The bounding box is taken from the finished corners, so it comes last. Corners keep
 * one fixed order throughout, on which the side planes of the perspective case rely.
 */
#include "Core/Utils/Geometry/Frustum.h"

#include <cmath>

namespace {

struct Basis {
  Vec3 r[3];
  explicit Basis(const Matrix4& m) : r{m.Axis(0), m.Axis(1), m.Axis(2)} {}
  Vec3 Map(const Vec3& v) const { return {Dot(r[0], v), Dot(r[1], v), Dot(r[2], v), 0.0f}; }
  // The rotated vector has a zero fourth lane, so the position's own fourth lane passes through.
  Vec4 Point(const Vec3& v, const Vec4& position) const { return Vec4(Map(v), 0.0f) + position; }
};

// A camera-space normal in the world, made unit (zero when it vanishes), with d = n·position + offset.
Vec4 MakePlane(const Basis& b, const Vec3& cameraNormal, const Vec4& position, f32 offset) {
  const Vec3 n = b.Map(cameraNormal);
  const f32 sq = n.LengthSq();
  // Catches normals shorter than about 1e-6 before the division below.
  if (sq <= 1e-12f) return Vec4();
  const Vec3 u = n * (1.0f / std::sqrt(sq));
  // The normal has unit length by now, so the offset is a true distance along it.
  return Vec4(u, Dot(u, position.Xyz()) + offset);
}

void NearFar(Frustum& f, const Basis& b, const Vec4& position, f32 nearDistance, f32 farDistance) {
  // This normal points back at the camera. With a near distance of 0.5, d is n·position - 0.5, so
  // a point is inside once it lies at least 0.5 ahead.
  f.planes[Frustum::kNear] = MakePlane(b, {0, 0, -1}, position, -nearDistance);
  f.planes[Frustum::kFar] = MakePlane(b, {0, 0, 1}, position, farDistance);
}

}  // namespace

void Frustum::BuildPerspective(Frustum& out, const Vec4& position, const Matrix4& orientation, f32 fovY, f32 aspect,
                               f32 nearDistance, f32 farDistance, f32 shiftX, f32 shiftY) {
  const Basis b(orientation);
  const f32 t = std::tan(fovY * 0.5f);
  // The view rectangle at distance z.
  auto rect = [&](f32 z, Vec3 c[4]) {
    // With a 90 degree field of view t is 1, so aspect 2 at z = 10 gives h 10 and w 20; a shiftX
    // of 0.1 then moves the x range from -20..20 to -22..18.
    const f32 h = t * z, w = t * aspect * z;
    const f32 x0 = -w * (1.0f + shiftX), x1 = w * (1.0f - shiftX);
    const f32 y0 = -h * (1.0f + shiftY), y1 = h * (1.0f - shiftY);
    c[0] = {x1, y1, z}, c[1] = {x0, y1, z}, c[2] = {x0, y0, z}, c[3] = {x1, y0, z};
  };
  Vec3 nearRect[4], farRect[4];
  rect(nearDistance, nearRect);
  rect(farDistance, farRect);

  NearFar(out, b, position, nearDistance, farDistance);
  // Each side through the eye and one edge of the near rectangle; the cross products vanish with it.
  out.planes[kLeft] = MakePlane(b, Cross(nearRect[2], nearRect[1]), position, 0.0f);
  // The operand order makes the normal point outward; swapping the two corners would turn the
  // plane inside out. The offset is 0 because the sides pass through the eye.
  out.planes[kRight] = MakePlane(b, Cross(nearRect[0], nearRect[3]), position, 0.0f);
  out.planes[kTop] = MakePlane(b, Cross(nearRect[1], nearRect[0]), position, 0.0f);
  out.planes[kBottom] = MakePlane(b, Cross(nearRect[3], nearRect[2]), position, 0.0f);
  out.eye = position;
  for (u32 i = 0; i < 4; ++i) {
    out.corners[i] = b.Point(farRect[i], position);
    out.corners[4 + i] = b.Point(nearRect[i], position);
  }
  ComputeBounds(out.bounds, out);
}

void Frustum::BuildOrthographic(Frustum& out, const Vec4& position, const Matrix4& orientation, f32 width, f32 height,
                                f32 nearDistance, f32 farDistance) {
  const Basis b(orientation);
  const f32 W = width * 0.5f, H = height * 0.5f;
  NearFar(out, b, position, nearDistance, farDistance);
  // The plane through a side's two far corners and the near point at 99% of the half sizes, facing out.
  const f32 depth = farDistance - nearDistance;
  out.planes[kLeft] = MakePlane(b, {-depth, 0, -0.01f * W}, position, W);
  out.planes[kRight] = MakePlane(b, {depth, 0, -0.01f * W}, position, W);
  out.planes[kTop] = MakePlane(b, {0, depth, -0.01f * H}, position, H);
  out.planes[kBottom] = MakePlane(b, {0, -depth, -0.01f * H}, position, H);
  // Mapping +z gives the view direction in the world. With the eye this far back, lines from it
  // through the volume are nearly parallel, as in the projection itself.
  out.eye = position - Vec4(b.Map({0, 0, 1}), 0.0f) * 10000000.0f;
  // Same corner order as the perspective rectangle, so the Corner names fit both builders.
  const Vec3 rect[4] = {{W, H, 0}, {-W, H, 0}, {-W, -H, 0}, {W, -H, 0}};
  for (u32 i = 0; i < 4; ++i) {
    out.corners[i] = b.Point({rect[i].x, rect[i].y, farDistance}, position);
    out.corners[4 + i] = b.Point({rect[i].x, rect[i].y, nearDistance}, position);
  }
  ComputeBounds(out.bounds, out);
}

void Frustum::ComputeBounds(FrustumBounds& out, const Frustum& frustum) {
  // The largest finite float: starting from inverted limits lets the first corner set both.
  // std::fmin and std::fmax prefer the number when the other operand is NaN, so a NaN lane does
  // not spread.
  const f32 big = 3.4028235e38f;
  out.min = {big, big, big, big};
  out.max = {-big, -big, -big, -big};
  for (const Vec4& c : frustum.corners) {
    out.min = {std::fmin(out.min.x, c.x), std::fmin(out.min.y, c.y), std::fmin(out.min.z, c.z),
               std::fmin(out.min.w, c.w)};
    out.max = {std::fmax(out.max.x, c.x), std::fmax(out.max.y, c.y), std::fmax(out.max.z, c.z),
               std::fmax(out.max.w, c.w)};
  }
}
